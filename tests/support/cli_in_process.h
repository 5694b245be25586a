#pragma once

// varnolt-cli's run() called in-process: the program's own code without a
// process start, for the tests that run it many times. Standard output and
// error are caught as the built program's would be, in files: the operations'
// own log lines go to stdout beside what run() writes, in the same order. A
// test that needs the process itself (a terminal, a signal, a limit that
// would end the test) runs the built program through cli_runner.h.
#include "cli/cli.h"
#include "support/program_runner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnolt::test {

using CliResult = ProgramResult;

// Descriptor `fd` sent to a memory file until taken() gives it back.
class CaughtDescriptor {
  public:
    explicit CaughtDescriptor(int fd) : fd_(fd), saved_(::dup(fd)), file_(::memfd_create("caught", MFD_CLOEXEC)) {
        if (saved_ < 0 || file_ < 0 || ::dup2(file_, fd_) < 0)
            throw std::runtime_error("cannot catch a standard stream");
    }
    ~CaughtDescriptor() {
        if (saved_ >= 0)
            restore();
        ::close(file_);
    }
    CaughtDescriptor(const CaughtDescriptor&) = delete;
    CaughtDescriptor& operator=(const CaughtDescriptor&) = delete;

    std::string taken() {
        restore();
        std::string text;
        char buffer[4096];
        ssize_t n;
        ::lseek(file_, 0, SEEK_SET);
        while ((n = ::read(file_, buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        return text;
    }

  private:
    void restore() {
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }
    int fd_;
    int saved_;
    int file_;
};

inline CliResult run_in_process(const std::vector<std::string>& args) {
    std::cout.flush();
    std::fflush(stdout);
    CaughtDescriptor out(STDOUT_FILENO), err(STDERR_FILENO);
    const int status = cli::run(args, std::cout, std::cerr);
    std::cout.flush();
    std::fflush(stdout);
    std::cerr.flush();
    std::fflush(stderr);
    const std::string caught_err = err.taken();
    return {status, out.taken(), caught_err};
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
