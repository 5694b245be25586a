// Reading one command line: the command and its options and arguments, the
// help and the version, and whether what was written reached standard output.
// The commands themselves are in cli/commands/.
#include "cli/cli.h"

#include "cli/command.h"
#include "cli/command_support.h"
#include "common/shown_text.h"
#include "keys/token_session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifndef VARNOLT_VERSION
#define VARNOLT_VERSION "unknown"
#endif

namespace varnolt::cli {
namespace {

constexpr const char* kNumbers = "Numbers are decimal, or \"0x\" followed by hexadecimal digits.\n";

void print_usage(std::ostream& err) {
    err << "usage: " << kProgramName << " COMMAND [ARGUMENTS]\n"
        << "       " << kProgramName << " --help | --version | COMMAND --help\n";
}

// "  NAME      text", the text starting at column `width`.
void print_row(std::ostream& out, const std::string& name, size_t width, const char* text) {
    std::string line = "  " + name;
    if (line.size() < width)
        line.resize(width, ' ');
    else
        line += "\n" + std::string(width, ' ');
    out << line << text << '\n';
}

void print_help(std::ostream& out) {
    print_usage(out);
    out << "\nPrepares boot images and key material for the TK520 SoC.\n\nCommands:\n";
    for (const CommandSpec& spec : command_table())
        print_row(out, std::string(spec.name) + ' ' + spec.arguments, 50, spec.summary);
    out << '\n'
        << kNumbers
        << "Options may stand anywhere among a command's arguments; \"--\" ends them,\n"
           "so that an argument after it may start with \"-\". A lone \"-\" is an\n"
           "argument (encimage's fresh IV).\n"
           "\nStandard output carries only the operation's own log lines, --help and\n"
           "--version; usage, errors and the outcome go to standard error. inspect and\n"
           "verify print their report on standard output: producing it is what they\n"
           "are for.\n"
           "\nExit status:\n"
           "  0      success\n"
           "  1-8    the operation failed; its failure code, negated (1: a file could\n"
           "         not be read or written, memory ran out, a key was unusable,\n"
           "         or a C array file could not be written; for build, a step or a\n"
           "         check failed)\n"
           "  64     usage error: unknown command or option, wrong argument count\n"
           "  65     a refused argument, settings value or recipe; an existing output\n"
           "         of a key generator (genrandom, geniv, genaeskey, genrsakey) or of\n"
           "         defaultconfig without --force\n"
           "  74     standard output could not be written (a full disk, a closed\n"
           "         stdout): a report or log line was lost, whatever the command\n"
           "         did; standard error says which\n";
}

void print_command_help(std::ostream& out, const CommandSpec& spec) {
    print_synopsis(out, spec);
    out << '\n' << spec.details << "\nOptions:\n";
    for (const OptionSpec& option : spec.options)
        print_row(out, option_synopsis(option), 22, option.help);
    print_row(out, "-h, --help", 22, "print this help");
    out << '\n' << kNumbers;
}

// True when everything written to standard output got there: the C stream
// (the back-end's log lines) and `out` (the reports). Otherwise `error` is
// the reason.
bool output_reached(std::ostream& out, int& error) {
    errno = 0;
    out.flush();
    bool ok = !out.fail();
    error = errno;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ok = false;
        if (errno != 0)
            error = errno;
    }
    // A write that failed earlier took its bytes and its errno with it;
    // asking the descriptor again with nothing to write still tells why on
    // most devices (a full one, a closed pipe).
    if (!ok && error == 0 && ::write(STDOUT_FILENO, "", 0) < 0)
        error = errno;
    if (error == 0)
        error = EIO;
    return ok;
}

// `status`, or kExitIoError when the output was lost; `who` is
// "varnolt-cli" or "varnolt-cli: COMMAND".
int checked_output(std::ostream& out, std::ostream& err, const std::string& who, int status,
                   bool stdout_was_closed) {
    int error = EBADF;
    if (!stdout_was_closed && output_reached(out, error))
        return status;
    err << who << ": cannot write to standard output: " << std::strerror(error) << '\n';
    return kExitIoError;
}

// "-" alone is an argument (a fresh IV), and so is "-1": the number's own
// check says what is wrong with it.
bool is_option(const std::string& arg) {
    return arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

const OptionSpec* find_option(const CommandSpec& spec, const std::string& name) {
    for (const OptionSpec& option : spec.options) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

const CommandSpec* find_command(const std::string& name) {
    for (const CommandSpec& spec : command_table()) {
        if (name == spec.name)
            return &spec;
    }
    return nullptr;
}

} // namespace

bool guard_standard_streams() {
    bool stdout_was_closed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        stdout_was_closed = stdout_was_closed || fd == STDOUT_FILENO;
        // The lowest free number is fd: the ones below it are open by now.
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd != fd && (null_fd < 0 || ::dup2(null_fd, fd) != fd))
            std::_Exit(kExitIoError); // left open, an output file could get this number
        if (null_fd != fd)
            ::close(null_fd);
    }
    return stdout_was_closed;
}

ParseOutcome parse_arguments(const std::vector<std::string>& args, size_t first, Invocation& inv) {
    const CommandSpec& spec = inv.spec;
    bool options_ended = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_ended || !is_option(a)) {
            inv.args.push_back(a);
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            print_command_help(inv.out, spec);
            return ParseOutcome::Help;
        }
        // "--config=INI" as well as "--config INI".
        const size_t equals = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, equals);
        const OptionSpec* option = find_option(spec, name);
        std::string value;
        if (option == nullptr) {
            usage_error(inv, "unknown option \"" + name + "\"");
            return ParseOutcome::Usage;
        }
        if (option->value == nullptr) {
            if (equals != std::string::npos) {
                usage_error(inv, name + " takes no value");
                return ParseOutcome::Usage;
            }
        } else if (equals != std::string::npos) {
            value = a.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            usage_error(inv, name + " needs a file name");
            return ParseOutcome::Usage;
        }
        inv.given[option->name] = value;
    }
    if (inv.args.size() < spec.min_args || inv.args.size() > spec.max_args) {
        usage_error(inv, "wrong number of arguments");
        return ParseOutcome::Usage;
    }
    return ParseOutcome::Run;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool stdout_was_closed) {
    if (args.empty()) {
        print_usage(err);
        return kExitUsage;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        print_help(out);
        return checked_output(out, err, kProgramName, kExitOk, stdout_was_closed);
    }
    if (first == "--version") {
        out << kProgramName << ' ' << VARNOLT_VERSION << '\n';
        return checked_output(out, err, kProgramName, kExitOk, stdout_was_closed);
    }
    const CommandSpec* spec = find_command(first);
    if (spec == nullptr) {
        err << kProgramName << ": unknown " << (is_option(first) ? "option" : "command") << " \""
            << shown_text(first) << "\"\n";
        print_usage(err);
        return kExitUsage;
    }

    Invocation inv{*spec, out, err, {}, {}};
    switch (parse_arguments(args, 1, inv)) {
    case ParseOutcome::Run:
        break;
    case ParseOutcome::Help:
        return checked_output(out, err, std::string(kProgramName) + ": " + spec->name, kExitOk,
                              stdout_was_closed);
    case ParseOutcome::Usage:
        return kExitUsage;
    }
    std::clearerr(stdout);
    // One login per token for the whole command, however many keys it opens.
    keys::TokenSessions token_sessions;
    const int status = spec->handler(inv);
    // A usage error ran nothing, so nothing of it can be lost.
    return status == kExitUsage
               ? status
               : checked_output(out, err, std::string(kProgramName) + ": " + spec->name, status,
                                stdout_was_closed);
}

} // namespace varnolt::cli
