#include "keys/os_random.h"

#include <cerrno>
#include <sys/random.h>

namespace varnolt::keys {

bool fill_os_random(uint8_t* out, size_t size) {
    // One call returns at most 32 MiB and may be cut short by a signal.
    while (size > 0) {
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace varnolt::keys
