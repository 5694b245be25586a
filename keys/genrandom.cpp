/*
 * Fills a file with bytes from the operating system's random source and reports the result.
 * genrandom() runs write_random_file() to completion and only then report_random_file(), so the
 * log lines appear after the work is done. make_random_file() allocates, then draws, then writes,
 * which means a failed allocation or draw leaves the output path untouched.
 */
#include "keys/genrandom.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "keys/key_tool_steps.h"
#include "keys/os_random.h"

#include <new>
#include <stdexcept>

namespace varnolt::keys {
namespace {

using S = RandomFileStatus;
// A file another run put there first counts as not created.
constexpr WriteStatuses<S> kWriteStatuses{S::Ok, S::CreateFailed, S::OutputExists, S::WriteFailed};

RandomFileOutcome make_random_file(uint32_t count, const char* path, Existing existing,
                                   Reason& io_reason) {
    if (path == nullptr)
        path = "";
    OutcomeDetail detail{path, 0};
    try {
        SecureBytes buffer;
        try {
            // A count beyond what the container can ever hold throws length_error, while one the
            // system cannot supply throws bad_alloc, caught further down. Both end as NoMemory.
            buffer.resize(count);
        } catch (const std::length_error&) {
            return {RandomFileStatus::NoMemory, detail};
        }
        // Checked before the write, so a partly filled buffer does not become a key file.
        if (!fill_os_random(buffer.data(), buffer.size()))
            return {RandomFileStatus::RandomSourceFailed, detail};
        return {write_tool_file(path, buffer.data(), buffer.size(), kWriteStatuses, io_reason,
                                FileAccess::Secret, existing),
                detail};
    } catch (const std::bad_alloc&) {
        return {RandomFileStatus::NoMemory, detail};
    }
}

} // namespace

RandomFileOutcome write_random_file(uint32_t count, const char* path, Existing existing) {
    Reason io_reason;
    RandomFileOutcome outcome = make_random_file(count, path, existing, io_reason);
    finish_reason(outcome.status != RandomFileStatus::Ok, outcome.detail, io_reason);
    return outcome;
}

ConsoleLine console_line(RandomFileStatus status) {
    using Arg = ConsoleLine::Arg;
    switch (status) {
    case RandomFileStatus::Ok:
        return {0, nullptr};
    case RandomFileStatus::NoMemory:
        return {-1, "Malloc fail.\n"};
    case RandomFileStatus::RandomSourceFailed:
        return {-1, "read random source fail.\n"};
    // The two statuses share one log line; a caller that must tell an existing file from a failed
    // creation has to look at the status.
    case RandomFileStatus::CreateFailed:
    case RandomFileStatus::OutputExists:
        return {-1, "create %s fail!\n", Arg::Text};
    case RandomFileStatus::WriteFailed:
        return {-1, "write %s fail.\n", Arg::Text};
    }
    return {-1, nullptr};
}

int genrandom(uint32_t count, const char* path, Existing existing) {
    return report_random_file(count, write_random_file(count, path, existing));
}

// Separate from genrandom() so that a caller with an outcome of its own can print the same lines.
int report_random_file(uint32_t count, const RandomFileOutcome& outcome) {
    // The announcement follows the allocation, as the bytes are drawn.
    if (outcome.status != RandomFileStatus::NoMemory)
        console_log("Generating %d random bytes...\n", int(count));
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt::keys
