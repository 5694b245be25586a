#pragma once

// varnolt-cli's run() called in-process, its two streams caught.
#include "cli/cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace varnolt::test {

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

inline CliResult run_in_process(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
}

} // namespace varnolt::test
