#pragma once

// varnolt-cli: the back-end operations from a shell, one command per call.
#include <ostream>
#include <string>
#include <vector>

namespace varnolt::cli {

// Exit statuses besides a back-end failure, which exits with its code negated
// (1 to 8).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // a file could not be read or written
inline constexpr int kExitUsage = 64;   // unknown command or option, wrong argument count
inline constexpr int kExitRefused = 65; // a refused argument or settings value
inline constexpr int kExitIoError = 74; // standard output could not be written (EX_IOERR)

// Runs one command line; `args` are the arguments after the program name.
// The back-end's log lines go to the process's standard output (`out` is
// flushed before each back-end call, so it must be that stream or unrelated
// to it); the program's own words go to `err`. Returns the exit status:
// kExitIoError when a command's output did not reach standard output, or when
// `stdout_was_closed` says there was none to reach.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool stdout_was_closed = false);

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file opened later takes that number and receives the log lines. Call it
// first thing; true when standard output was closed.
bool guard_standard_streams();

} // namespace varnolt::cli
