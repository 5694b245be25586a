/*
 * Reads key files with the tools' own log lines, and refuses output paths that name the same file
 * as an input or another output. The collision check goes pair by pair: two files that exist are
 * compared as files on disk, two that don't by the path they would get, with links in the folder
 * resolved where possible. The answer depends on what exists at that moment, so it has to be asked
 * before an output is created. The first collision found ends the search.
 */
#include "keys/key_input.h"

#include "common/console_log.h"
#include "common/failure_reason.h"
#include "common/file_io.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::keys {
namespace {

// "a/./b/../c" against the working directory, without touching the disk.
std::string lexical_absolute(const std::string& path) {
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr)
            absolute = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    // The bound includes the end, so a trailing slash gives one last empty part, which is dropped.
    // With /w as working directory, "a/./b/../c" becomes the parts w, a, c and so "/w/a/c".
    while (pos <= absolute.size()) {
        size_t slash = absolute.find('/', pos);
        if (slash == std::string::npos)
            slash = absolute.size();
        const std::string part = absolute.substr(pos, slash - pos);
        // A ".." at the root has nothing to remove and is ignored, as "/.." is "/". This works on
        // text alone: a link before the ".." is not followed.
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
    // "k.pem" gives ".", "/k.pem" gives "/" and "out/k.pem" gives "out". The root needs its own
    // case because the text before its slash is empty, which realpath refuses.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    char real[PATH_MAX];
    // Without a plain final name, or with a folder that can't be resolved, only the comparison by
    // text is left.
    if (name.empty() || name == "." || name == ".." || ::realpath(folder.c_str(), real) == nullptr)
        return lexical_absolute(path);
    const std::string dir(real);
    return (dir == "/" ? "" : dir) + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool one_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    // A file that exists and one that doesn't cannot be the same, so only pairs in the same state
    // are compared further.
    const bool a_exists = exists(a);
    if (a_exists != exists(b))
        return false;
    return a_exists ? same_existing_file(a, b) : resolved_new_path(a) == resolved_new_path(b);
}

} // namespace

bool read_key_input(const char* path, SecureBytes& out, const char* read_failure) {
    const ReadStatus status = read_whole_file(path, out, kKeyFileLimit);
    if (status == ReadStatus::Ok)
        return true;
    // A failed open keeps its own line even when the caller gives read_failure, which replaces the
    // lines of the other failures.
    if (status == ReadStatus::OpenFailed)
        console_log("open %s fail.\n", path);
    else if (read_failure != nullptr)
        console_log("%s", read_failure);
    else if (status == ReadStatus::NoMemory)
        console_log("Malloc fail.\n");
    else
        console_log("read %s fail.\n", path);
    return false;
}

bool outputs_collide(const std::vector<std::string>& outputs, const std::vector<ToolInput>& inputs,
                     bool quiet) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& output = outputs[i];
        for (const ToolInput& input : inputs) {
            if (!one_file(output, input.path))
                continue;
            if (input.is_key) {
                if (!quiet)
                    console_log("error: output %s is a key file\n", output.c_str());
                note_failure(output + " is the key file " + input.path +
                             "; nothing written, so the key is kept");
            } else {
                if (!quiet)
                    console_log("error: output %s is its own source file\n", output.c_str());
                note_failure(output + " is the input file " + input.path +
                             "; nothing written, so the input is kept");
            }
            return true;
        }
        // Looking only at earlier outputs tests each pair once and never an output against itself.
        for (size_t j = 0; j < i; ++j) {
            if (!one_file(output, outputs[j]))
                continue;
            if (!quiet)
                console_log("error: outputs %s and %s are one file\n", outputs[j].c_str(),
                            output.c_str());
            note_failure(outputs[j] + " and " + output +
                         " name the same file; one output would replace the other, "
                         "so nothing was written");
            return true;
        }
    }
    return false;
}

bool output_replaces_key(const char* output, const char* key) {
    return outputs_collide({output}, {{key, true}});
}

} // namespace varnolt::keys
