#include "common/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnolt {
namespace {

// The kernel's record of one folder entry, as getdents64 fills it.
struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A slot is written before it is published (Ready) and cleared before the
// writer reuses it, so the handler only ever sees whole names. Lock-free
// atomics are safe to read in a signal handler.
enum SlotState : int { Free, Claimed, Ready };

struct Slot {
    std::atomic<int> state{Free};
    int dir_fd = -1;
    bool folder = false;
    char name[64] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

Slot g_slots[32];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporaries_and_die(int sig) {
    const int saved = errno;
    for (Slot& slot : g_slots) {
        if (slot.state.load() != Ready)
            continue;
        if (slot.folder)
            remove_flat_folder(slot.dir_fd, slot.name);
        else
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

static int register_slot(int dir_fd, const char* name, bool folder) {
    if (std::strlen(name) >= sizeof g_slots[0].name)
        return -1;
    for (int i = 0; i < int(sizeof g_slots / sizeof g_slots[0]); ++i) {
        int expected = Free;
        if (!g_slots[i].state.compare_exchange_strong(expected, Claimed))
            continue;
        g_slots[i].dir_fd = dir_fd;
        g_slots[i].folder = folder;
        std::strcpy(g_slots[i].name, name);
        g_slots[i].state.store(Ready);
        return i;
    }
    return -1;
}

int register_temporary(int dir_fd, const char* name) {
    return register_slot(dir_fd, name, false);
}

int register_temporary_folder(int dir_fd, const char* name) {
    return register_slot(dir_fd, name, true);
}

bool remove_flat_folder(int dir_fd, const char* name) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    // getdents64 rather than readdir: no allocation, so a signal handler may
    // call it.
    alignas(8) char buf[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const Dirent64*>(buf + at);
            at += entry->d_reclen;
            const char* entry_name = entry->d_name;
            if (std::strcmp(entry_name, ".") != 0 && std::strcmp(entry_name, "..") != 0)
                ::unlinkat(fd, entry_name, 0);
        }
    }
    ::close(fd);
    return ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0;
}

void forget_temporary(int slot) {
    if (slot >= 0 && slot < int(sizeof g_slots / sizeof g_slots[0]))
        g_slots[slot].state.store(Free);
}

} // namespace varnolt
