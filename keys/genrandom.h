#pragma once

#include "common/file_io.h"
#include "common/operation_report.h"

#include <cstdint>

namespace varnolt::keys {

// How writing a random key file ended, in step order.
enum class RandomFileStatus {
    Ok,
    NoMemory,           // the count's bytes could not be allocated
    RandomSourceFailed, // the operating system's random source failed
    CreateFailed,       // the output could not be created or may not be replaced
    OutputExists,       // Existing::Keep, and a file is at the path (or appeared)
    WriteFailed,        // the bytes did not all arrive or were not committed
};

struct RandomFileOutcome {
    RandomFileStatus status;
    OutcomeDetail detail; // the output path
};

// Writes `count` bytes from the operating system's secure random source to
// `path` (owner-only file). With Existing::Keep a file at `path`, even one
// made while this runs, is left alone. Prints nothing.
[[nodiscard]] RandomFileOutcome write_random_file(uint32_t count, const char* path,
                                                  Existing existing = Existing::Replace);

// The log line and result code of each status.
[[nodiscard]] ConsoleLine console_line(RandomFileStatus status);

// Prints an outcome's log lines: "Generating N random bytes..." once the
// buffer was held, then the status's line. Returns the result code.
int report_random_file(uint32_t count, const RandomFileOutcome& outcome);

// write_random_file() and report_random_file(). 0 on success, -1 on any
// failure.
int genrandom(uint32_t count, const char* path, Existing existing = Existing::Replace);

} // namespace varnolt::keys
