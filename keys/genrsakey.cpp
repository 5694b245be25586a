#include "keys/genrsakey.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::genrsakey(int, const char*) { return -1; }
