/*
 * Forks a child joined to its parent by a pipe, which carries a byte when the child says it is
 * ready and reads as ended if the child ends first. The parent may then signal it and reap it, and
 * the wait status is decoded into an exit code or a signal number. Once reaped, the pid gets no
 * more signals or waits, since the system may give that number to another process.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt::test {

bool ChildEnd::exited() const {
    // A status of 0 decodes as a normal exit with code 0, so without reaped_ a default ChildEnd
    // would pass for success.
    return reaped_ && WIFEXITED(status_);
}

int ChildEnd::exit_code() const {
    return exited() ? WEXITSTATUS(status_) : -1;
}

bool ChildEnd::signaled() const {
    return reaped_ && WIFSIGNALED(status_);
}

int ChildEnd::signal() const {
    return signaled() ? WTERMSIG(status_) : 0;
}

std::ostream& operator<<(std::ostream& out, const ChildEnd& end) {
    if (end.exited())
        return out << "exit status " << end.exit_code();
    if (end.signaled())
        return out << "signal " << end.signal();
    return out << (end.reaped() ? "stopped" : "not reaped");
}

void ChildProcess::Child::ready() const {
    (void)!::write(ready_fd_, "r", 1);
}

void ChildProcess::Child::ready_then_wait() const {
    ready();
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

ChildProcess::ChildProcess(const Body& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        int code = 99;
        // An exception that got past here would unwind into the parent's test code inside the
        // child. _exit skips the exit handlers and stdio flushing, so `body` must flush what it
        // prints.
        try {
            code = body(Child(fds[1]));
        } catch (...) {
        }
        ::_exit(code);
    }
    // Only the child holds the write end now: the read sees its end.
    ::close(fds[1]);
    if (pid_ > 0)
        ready_fd_ = fds[0];
    else
        ::close(fds[0]);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (ready_fd_ >= 0)
        ::close(ready_fd_);
}

bool ChildProcess::wait_ready() {
    if (ready_fd_ < 0)
        return false;
    char r = 0;
    ssize_t n;
    // One byte gives n = 1; a closed pipe gives 0, hence false.
    while ((n = ::read(ready_fd_, &r, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

bool ChildProcess::signal(int sig) {
    // kill() with pid -1 would signal every process it may, so an unstarted child is ruled out
    // first.
    return pid_ > 0 && !reaped_ && ::kill(pid_, sig) == 0;
}

ChildEnd ChildProcess::reap() {
    if (pid_ <= 0 || reaped_)
        return ChildEnd();
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got != pid_)
        return ChildEnd();
    reaped_ = true;
    return ChildEnd(status);
}

ChildEnd run_as_nobody(const std::function<int()>& body) {
    ChildProcess child([&](const ChildProcess::Child&) {
        // setuid comes last: once root is given up, the group calls would be refused.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 90;
        return body();
    });
    return child.reap();
}

} // namespace varnolt::test
