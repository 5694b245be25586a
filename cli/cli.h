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

// Runs one command line; `args` are the arguments after the program name.
// The back-end's log lines go to the process's standard output (`out` is
// flushed before each back-end call, so it must be that stream or unrelated
// to it); the program's own words go to `err`. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace varnolt::cli
