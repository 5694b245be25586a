#include "keys/genimgkpriv.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::genimgkpriv(const char*, const char*) { return -1; }
