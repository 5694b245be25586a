#include "keys/gencert.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::gencert(const char*, const char*, uint8_t, const char*) { return -1; }
