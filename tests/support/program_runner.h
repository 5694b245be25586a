#pragma once

// Runs a built program as a script would: in a folder, with standard output
// and error caught in files, optionally with standard input from a file.
#include <string>
#include <vector>

namespace varnolt::test {

struct ProgramResult {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// argv[0] is the program's path. An empty `stdin_path` leaves standard input
// as the test's own.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::string& stdin_path = "");

// As run_program, but a program still running after `seconds` is killed
// (SIGKILL), and its result has status -1 and `killed` set: for a program
// that may wait for ever when the code is wrong, so the test fails instead
// of the run hanging.
struct BoundedResult : ProgramResult {
    bool killed = false;
};
BoundedResult run_program_bounded(const std::vector<std::string>& argv, const std::string& cwd,
                                  int seconds);

} // namespace varnolt::test
