#include "support/program_runner.h"

#include "support/test_support.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnolt::test {

// posix_spawn rather than fork: a sanitized test program has a great deal of
// memory mapped, and fork would copy its page tables at every program start.
namespace {

// Starts the program with its standard output and error sent to files in
// `io`: its pid, or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& cwd,
            const std::string& stdin_path, const TempDir& io) {
    std::vector<std::string> argv_text = args;
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!stdin_path.empty())
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, io.file("stdout").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, io.file("stderr").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

} // namespace

BoundedResult run_program_bounded(const std::vector<std::string>& args, const std::string& cwd,
                                  int seconds) {
    TempDir io;
    BoundedResult r;
    const pid_t pid = spawn(args, cwd, "", io);
    if (pid < 0) {
        r.status = 127;
        return r;
    }
    int wstatus = 0;
    pid_t ended = 0;
    for (int waited_ms = 0; (ended = ::waitpid(pid, &wstatus, WNOHANG)) == 0; waited_ms += 20) {
        if (waited_ms >= seconds * 1000) {
            ::kill(pid, SIGKILL);
            ended = ::waitpid(pid, &wstatus, 0);
            r.killed = true;
            break;
        }
        ::usleep(20 * 1000);
    }
    if (!r.killed && ended == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = read_text(io.file("stdout"));
    r.err = read_text(io.file("stderr"));
    return r;
}

ProgramResult run_program(const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& stdin_path) {
    TempDir io;
    ProgramResult r;
    const pid_t pid = spawn(args, cwd, stdin_path, io);
    int wstatus = 0;
    if (pid < 0)
        r.status = 127; // as a shell reports a program it could not start
    else if (::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = read_text(io.file("stdout"));
    r.err = read_text(io.file("stderr"));
    return r;
}

} // namespace varnolt::test
