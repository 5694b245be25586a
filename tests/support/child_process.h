#pragma once

// A forked child for tests of what a process leaves behind when a signal
// ends it: the child runs a function, may tell the parent it is ready (its
// output half written, its handlers installed), and the parent signals it,
// reaps it and asks how it ended. A child is never left behind: one the test
// did not reap is killed and reaped when the object goes.
#include <functional>
#include <ostream>
#include <sys/types.h>

namespace varnolt::test {

// How a reaped child ended.
class ChildEnd {
  public:
    ChildEnd() = default; // not reaped
    explicit ChildEnd(int wait_status) : reaped_(true), status_(wait_status) {}
    bool reaped() const { return reaped_; }
    bool exited() const;   // by _exit or a return from main
    int exit_code() const; // -1 unless exited()
    bool signaled() const; // by a signal
    int signal() const;    // 0 unless signaled()

  private:
    bool reaped_ = false;
    int status_ = 0;
};

// "exit status 3", "signal 15", "not reaped": for failure messages.
std::ostream& operator<<(std::ostream& out, const ChildEnd& end);

class ChildProcess {
  public:
    // The child's side: what its function may tell the parent.
    class Child {
      public:
        explicit Child(int ready_fd) : ready_fd_(ready_fd) {}
        // Tells the parent the child is ready.
        void ready() const;
        // Tells the parent the child is ready, then waits for the signal
        // that ends it.
        [[noreturn]] void ready_then_wait() const;

      private:
        int ready_fd_;
    };
    using Body = std::function<int(const Child&)>;

    // Forks; the child runs `body` and exits with what it returns (99 when it
    // throws). Buffered standard output is flushed first, so that the child
    // cannot write the parent's again.
    explicit ChildProcess(const Body& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when fork failed.
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits until the child said it is ready; false when it ended first.
    bool wait_ready();
    // Sends `sig`; false when it could not be sent.
    bool signal(int sig);
    // Waits until the child ends.
    ChildEnd reap();

  private:
    pid_t pid_ = -1;
    int ready_fd_ = -1; // the parent's read end
    bool reaped_ = false;
};

// Runs `body` in a child as the user and group "nobody" (65534) with no
// supplementary groups: how it ended. The child exits 90 when it cannot
// become nobody.
ChildEnd run_as_nobody(const std::function<int()>& body);

} // namespace varnolt::test
