#pragma once

// varnolt-cli run as a built program, in `cwd`. The test target defines
// VARNOLT_CLI_PATH as the program's path.
#include "support/program_runner.h"

#ifndef VARNOLT_CLI_PATH
#error "the test target must define VARNOLT_CLI_PATH"
#endif

namespace varnolt::test {

inline ProgramResult run_cli(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {VARNOLT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd);
}

} // namespace varnolt::test
