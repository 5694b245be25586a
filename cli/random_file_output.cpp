/*
 * Takes one request for random bytes from the path checks to the exit status. Both refusals over
 * the path come before the back-end is called, so a refused run writes nothing. The outcome's
 * status then serves twice: to catch a file that turned up in between, and to pick the words of
 * the final message.
 */
#include "cli/random_file_output.h"

#include "cli/command_support.h"
#include "keys/genrandom.h"

namespace varnolt::cli {
namespace {

// The command line's words for each status; the log line above says which
// file, the failure reason (when noted) says why.
const char* random_file_message(keys::RandomFileStatus status) {
    switch (status) {
    case keys::RandomFileStatus::Ok:
        return nullptr;
    case keys::RandomFileStatus::NoMemory:
        return "the bytes could not be held in memory";
    case keys::RandomFileStatus::RandomSourceFailed:
        return "the system's random source failed; nothing was written";
    case keys::RandomFileStatus::CreateFailed:
        return "the output file could not be created";
    case keys::RandomFileStatus::OutputExists:
        return "a file appeared at the output path meanwhile and was kept";
    case keys::RandomFileStatus::WriteFailed:
        return "the output file could not be written in full";
    }
    return nullptr;
}

} // namespace

int random_file(const Invocation& inv, uint32_t count, const std::string& path) {
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    before_backend(inv);
    const keys::RandomFileOutcome outcome =
        keys::write_random_file(count, path.c_str(), existing_outputs(inv));
    const int code = keys::report_random_file(count, outcome);
    // may_replace() looked before the write, so a file can still appear between the two. The write
    // shows that as OutputExists, and the run ends as a refusal when lost_to_existing() agrees.
    if (outcome.status == keys::RandomFileStatus::OutputExists && lost_to_existing(inv, path))
        return kExitRefused;
    return status_result(inv, code, outcome.detail.reason, random_file_message(outcome.status),
                         "wrote " + std::to_string(count) + " random bytes to " + path);
}

} // namespace varnolt::cli
