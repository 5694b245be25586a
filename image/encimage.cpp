#include "image/encimage.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::encimage(const char*, const char*, const char*, const char*, const char*) { return -1; }
