/*
 * Pairs an atomic flag with an eventfd: the flag is the answer, the descriptor only wakes poll(2).
 * Nothing reads the counter back, so once written it stays readable and wakes later waits too.
 */
#include "common/cancel_signal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace varnolt {

CancelSignal::CancelSignal() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
    if (event_fd_ >= 0)
        ::close(event_fd_);
}

void CancelSignal::cancel() {
    // The flag is set before the write, so a waiter woken by the descriptor already finds it true.
    cancelled_.store(true);
    if (event_fd_ >= 0) {
        const uint64_t one = 1;
        // A full counter already wakes every waiter.
        [[maybe_unused]] const ssize_t n = ::write(event_fd_, &one, sizeof one);
    }
}

CancelSignal::Wait CancelSignal::wait_for(int fd, short events) const {
    for (;;) {
        if (cancelled()) {
            errno = ECANCELED;
            return Wait::Cancelled;
        }
        struct pollfd fds[2] = {{fd, events, 0}, {event_fd_, POLLIN, 0}};
        // Without an eventfd (none left), the flag is looked at every 100 ms.
        const int n = ::poll(fds, event_fd_ >= 0 ? 2 : 1, event_fd_ >= 0 ? -1 : 100);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Failed;
        // Checked ahead of readiness, so cancel() wins when `fd` became ready in the same poll.
        if (cancelled()) {
            errno = ECANCELED;
            return Wait::Cancelled;
        }
        // A timeout leaves n at 0 and goes round again to look at the flag.
        if (n > 0 && fds[0].revents != 0)
            return Wait::Ready;
    }
}

bool CancelSignal::pause(int milliseconds) const {
    if (cancelled())
        return false;
    struct pollfd fd = {event_fd_, POLLIN, 0};
    while (::poll(&fd, event_fd_ >= 0 ? 1 : 0, milliseconds) < 0 && errno == EINTR) {
    }
    return !cancelled();
}

} // namespace varnolt
