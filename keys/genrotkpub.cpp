#include "keys/genrotkpub.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::genrotkpub(const char*, const char*, const char*) { return -1; }
