#include "support/program_runner.h"

#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt::test {

ProgramResult run_program(const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& stdin_path) {
    TempDir io;
    const std::string out_path = io.file("stdout");
    const std::string err_path = io.file("stderr");
    std::vector<std::string> argv_text = args;
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!stdin_path.empty()) {
            const int in_fd = ::open(stdin_path.c_str(), O_RDONLY);
            if (in_fd < 0 || ::dup2(in_fd, 0) < 0)
                ::_exit(127);
        }
        if (::chdir(cwd.c_str()) != 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
    int wstatus = 0;
    ProgramResult r;
    if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = read_text(out_path);
    r.err = read_text(err_path);
    return r;
}

} // namespace varnolt::test
