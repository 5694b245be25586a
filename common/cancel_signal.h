#pragma once

// Stopping a read or write that waits on a pipe, from another thread. A
// blocked read(2) on a FIFO whose writer never writes cannot be interrupted by
// a flag; an input or output given a CancelSignal instead waits in poll(2)
// on its own descriptor and the signal's together, so cancel() ends the wait
// at once. Used by the window, whose checks and saves run off its thread.
#include <atomic>

namespace varnolt {

class CancelSignal {
  public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Ends every wait on this signal, now and later. Safe from any thread.
    void cancel();
    [[nodiscard]] bool cancelled() const { return cancelled_.load(); }

    enum class Wait { Ready, Cancelled, Failed };
    // Waits until `fd` is ready for `events` (POLLIN or POLLOUT; a hang-up or
    // error counts as ready, the read or write then tells), or until
    // cancel(). errno is ECANCELED after Cancelled.
    [[nodiscard]] Wait wait_for(int fd, short events) const;
    // Sleeps `milliseconds`, or less when cancel() comes first: false then.
    [[nodiscard]] bool pause(int milliseconds) const;

  private:
    int event_fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

} // namespace varnolt
