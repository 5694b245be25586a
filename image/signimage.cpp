#include "image/signimage.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::signimage(const char*, const char*, const char*, const char*, const char*) { return -1; }
