/*
 * Gives command handlers their argument checks, their rules for existing outputs and their closing
 * report. A handler validates its arguments first, flushes its stream before back-end work, and
 * finally maps the result code to an exit status. Messages meet in one function that adds the
 * program and command names, so the checks print their own complaint and the caller only has to
 * return.
 */
#include "cli/command_support.h"

#include "common/number_parse.h"
#include "common/shown_text.h"

#include <sys/stat.h>

namespace varnolt::cli {

void say(const Invocation& inv, const std::string& message) {
    // Only the message passes through shown_text(), so text taken from the command line belongs in
    // it.
    inv.err << kProgramName << ": " << inv.spec.name << ": " << shown_text(message) << '\n';
}

void print_synopsis(std::ostream& err, const CommandSpec& spec) {
    err << "usage: " << kProgramName << ' ' << spec.name << ' ' << spec.arguments << '\n';
}

int usage_error(const Invocation& inv, const std::string& message) {
    say(inv, message);
    print_synopsis(inv.err, inv.spec);
    return kExitUsage;
}

bool number_argument(const Invocation& inv, const std::string& text, const char* name, uint32_t max,
                     uint32_t& value) {
    switch (parse_field_number(text, max, value)) {
    case NumberStatus::Ok:
        return true;
    case NumberStatus::Empty:
        say(inv, std::string(name) + " is empty");
        return false;
    case NumberStatus::OutOfRange:
        say(inv, std::string(name) + " is out of range: \"" + text + "\" (at most " +
                     std::to_string(max) + ")");
        return false;
    // Malformed leaves the switch for the message below, which also covers a status without a case
    // of its own.
    case NumberStatus::Malformed:
        break;
    }
    say(inv, std::string(name) + " is not a number: \"" + text + "\"");
    return false;
}

bool path_argument(const Invocation& inv, const std::string& text, const char* name) {
    if (!text.empty())
        return true;
    say(inv, std::string(name) + " is an empty path");
    return false;
}

bool path_arguments(const Invocation& inv,
                    std::initializer_list<std::pair<size_t, const char*>> list) {
    for (const auto& [index, name] : list) {
        // An index past the end is an optional argument left out and passes; the first empty path
        // stops the loop, so one complaint is printed.
        if (index < inv.args.size() && !path_argument(inv, inv.args[index], name))
            return false;
    }
    return true;
}

bool may_replace(const Invocation& inv, const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing, where stat would fail
    // and make the path look free. With --force the path is not examined at all.
    if (inv.flag(kForceOption.name) || ::lstat(path.c_str(), &st) != 0)
        return true;
    say(inv, path + " already exists; nothing written (--force replaces it)");
    return false;
}

Existing existing_outputs(const Invocation& inv) {
    return inv.flag(kForceOption.name) ? Existing::Replace : Existing::Keep;
}

bool lost_to_existing(const Invocation& inv, const std::string& path) {
    // The outcome's reason ("File exists") says no more than this line.
    return !may_replace(inv, path);
}

// The reason, when there is one, is printed on its own line ahead of the line with the code.
int status_result(const Invocation& inv, int code, const Reason& reason, const char* message,
                  const std::string& done, bool refused) {
    if (code == 0) {
        say(inv, done);
        return kExitOk;
    }
    if (!reason.empty())
        say(inv, reason.text());
    std::string line = "failed with code " + std::to_string(code);
    const char* text = message;
    // The general words stand in only when the caller has no text; another code without a message
    // is reported by number alone.
    if (text == nullptr && code == -1)
        text = "a file could not be read or written, memory ran out, or a key was unusable "
               "(see the log above)";
    if (text != nullptr)
        line += std::string(": ") + text;
    say(inv, line);
    // Tested before the code is mapped, so a refusal with code -1 exits with kExitRefused and not
    // 1.
    if (refused)
        return kExitRefused;
    // Codes -1 to -8 are negated, so -3 exits with 3; anything else, such as -9 or a positive
    // code, becomes kExitFailed.
    return (code <= -1 && code >= -8) ? -code : kExitFailed;
}

void before_backend(const Invocation& inv) {
    inv.out.flush();
}

bool outputs_refused(const Invocation& inv, const std::vector<std::string>& outputs,
                     const std::vector<keys::ToolInput>& inputs) {
    // outputs_collide belongs to the back-end side, so buffered report text is flushed ahead of
    // it.
    before_backend(inv);
    const keys::OutputCollision collision = keys::outputs_collide(outputs, inputs);
    if (collision.kind == keys::Collision::None)
        return false;
    status_result(inv, -1, collision.reason, nullptr, "", true);
    return true;
}

} // namespace varnolt::cli
