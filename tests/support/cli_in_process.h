#pragma once

// varnolt-cli's run() called in-process, its two streams caught: the
// program's own code without a process start, for the tests that run it many
// times. A test that needs the process itself (a terminal, a signal, a limit
// that would end the test) runs the built program through cli_runner.h.
#include "cli/cli.h"
#include "support/program_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnolt::test {

using CliResult = ProgramResult;

inline CliResult run_in_process(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
}

// As the program started in `cwd` runs; the test's own folder is restored.
inline CliResult run_in_process(const std::vector<std::string>& args, const std::string& cwd) {
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0)
        throw std::runtime_error("cannot open the test's own folder");
    if (::chdir(cwd.c_str()) != 0) {
        ::close(home);
        throw std::runtime_error("cannot run in " + cwd);
    }
    struct Restore {
        int fd;
        ~Restore() {
            if (::fchdir(fd) != 0)
                std::abort();
            ::close(fd);
        }
    } restore{home};
    return run_in_process(args);
}

} // namespace varnolt::test
