#include "media/burn_image.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::genburnimage(const char*, uint32_t, const char*, uint32_t, uint32_t) { return -1; }
