#pragma once

// varnolt-cli: the back-end operations from a shell, one command per call.
#include "cli/exit_status.h"

#include <ostream>
#include <string>
#include <vector>

namespace varnolt::cli {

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
