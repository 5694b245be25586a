#pragma once

#include <cstddef>
#include <cstdint>

namespace varnolt::keys {

// Fills `size` bytes from the kernel's secure random source (getrandom(2),
// blocking until the pool is initialised). False if the source fails.
[[nodiscard]] bool fill_os_random(uint8_t* out, size_t size);

} // namespace varnolt::keys
