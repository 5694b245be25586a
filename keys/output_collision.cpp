/*
 * Finds out, before a tool writes, whether an output path names one of its inputs or another of
 * its outputs. Each output is compared with the inputs and then with the outputs listed before it,
 * and the first match ends the search. Two existing files are compared as files, two missing ones
 * by the path they would get, and an existing file never matches a missing one. outputs_collide()
 * adds the console line to that answer.
 */
#include "keys/output_collision.h"

#include "common/file_io.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::keys {
namespace {

// "a/./b/../c" against the working directory, without touching the disk.
std::string lexical_absolute(const std::string& path) {
    // If getcwd() fails, a relative path is treated as if it started at the root; both sides of a
    // comparison are built the same way.
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr)
            absolute = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    // With "/a/./b/../c" the parts grow to a, then a and b, shrink to a at "..", and end as a and
    // c, giving "/a/c". Empty parts from doubled or trailing slashes are dropped, and ".." at the
    // root stays at the root.
    while (pos <= absolute.size()) {
        size_t slash = absolute.find('/', pos);
        if (slash == std::string::npos)
            slash = absolute.size();
        const std::string part = absolute.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const auto& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// Where a file still to be made would land: its folder resolved (links
// included) when it exists, plus its name.
std::string resolved_new_path(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A bare name lies in the working directory, and "/x" lies in the root, where cutting at the
    // slash would leave an empty folder.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    char real[PATH_MAX];
    // realpath() needs a folder that exists, and a last part that is empty, "." or ".." is no file
    // name. Such paths are compared by their text alone, with no links resolved.
    if (name.empty() || name == "." || name == ".." || ::realpath(folder.c_str(), real) == nullptr)
        return lexical_absolute(path);
    const std::string dir(real);
    // The root already ends in a slash, so it is dropped here to get "/x" and not "//x".
    return (dir == "/" ? "" : dir) + "/" + name;
}

bool exists(const std::string& path) {
    // stat() follows links, so a link whose target is missing counts as a file still to be made.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool one_file(const std::string& a, const std::string& b) {
    // An empty path matches nothing, not even another empty path, so an unused output or input may
    // stay in the lists.
    if (a.empty() || b.empty())
        return false;
    const bool a_exists = exists(a);
    if (a_exists != exists(b))
        return false;
    return a_exists ? same_existing_file(a, b) : resolved_new_path(a) == resolved_new_path(b);
}

} // namespace

OutputCollision find_output_collision(const std::vector<std::string>& outputs,
                                      const std::vector<ToolInput>& inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& output = outputs[i];
        for (const ToolInput& input : inputs) {
            if (!one_file(output, input.path))
                continue;
            if (input.is_key)
                return {Collision::OutputIsKey, output,
                        Reason(kOutputIsKeyWords, {output, input.path})};
            return {input.is_source ? Collision::OutputIsSource : Collision::OutputIsInput, output,
                    Reason(kOutputIsInputWords, {output, input.path})};
        }
        // Looking only at earlier outputs compares each pair once and keeps an output from
        // matching itself.
        for (size_t j = 0; j < i; ++j) {
            if (!one_file(output, outputs[j]))
                continue;
            return {Collision::OutputsAreOne, outputs[j] + " and " + output,
                    Reason(kOutputsAreOneWords, {outputs[j], output})};
        }
    }
    return {};
}

ConsoleLine collision_line(Collision kind, int code) {
    using Arg = ConsoleLine::Arg;
    switch (kind) {
    case Collision::None:
        break;
    case Collision::OutputIsKey:
        return {code, "error: output %s is a key file\n", Arg::Text};
    case Collision::OutputIsSource:
        return {code, "error: output %s is its own source file\n", Arg::Text};
    case Collision::OutputIsInput:
        return {code, "error: output %s is one of the inputs\n", Arg::Text};
    case Collision::OutputsAreOne:
        // The two paths arrive joined by " and ".
        return {code, "error: outputs %s are one file\n", Arg::Text};
    }
    // Reached for None: there is no line to print, and outputs_collide() does not ask for one
    // then.
    return {0, nullptr};
}

OutputCollision outputs_collide(const std::vector<std::string>& outputs,
                                const std::vector<ToolInput>& inputs, bool quiet) {
    OutputCollision collision = find_output_collision(outputs, inputs);
    if (collision.kind != Collision::None && !quiet)
        report_to_console(collision_line(collision.kind, -1), {collision.paths, 0});
    return collision;
}

} // namespace varnolt::keys
