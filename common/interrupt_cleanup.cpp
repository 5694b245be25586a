#include "common/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace varnolt {
namespace {

// A slot is written before it is published (Ready) and cleared before the
// writer reuses it, so the handler only ever sees whole names. Lock-free
// atomics are safe to read in a signal handler.
enum SlotState : int { Free, Claimed, Ready };

struct Slot {
    std::atomic<int> state{Free};
    int dir_fd = -1;
    char name[64] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

Slot g_slots[32];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporaries_and_die(int sig) {
    const int saved = errno;
    for (Slot& slot : g_slots) {
        if (slot.state.load() == Ready)
            ::unlinkat(slot.dir_fd, slot.name, 0);
    }
    // The signal is blocked while this runs: raised again with the default
    // action, it ends the process as soon as the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

} // namespace

void install_interrupt_cleanup() {
    for (const int sig : kSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = remove_temporaries_and_die;
        sigemptyset(&act.sa_mask);
        for (const int other : kSignals)
            sigaddset(&act.sa_mask, other);
        ::sigaction(sig, &act, nullptr);
    }
}

int register_temporary(int dir_fd, const char* name) {
    if (std::strlen(name) >= sizeof g_slots[0].name)
        return -1;
    for (int i = 0; i < int(sizeof g_slots / sizeof g_slots[0]); ++i) {
        int expected = Free;
        if (!g_slots[i].state.compare_exchange_strong(expected, Claimed))
            continue;
        g_slots[i].dir_fd = dir_fd;
        std::strcpy(g_slots[i].name, name);
        g_slots[i].state.store(Ready);
        return i;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot >= 0 && slot < int(sizeof g_slots / sizeof g_slots[0]))
        g_slots[slot].state.store(Free);
}

} // namespace varnolt
