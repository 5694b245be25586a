#include "keys/genrandom.h"

// Not built yet.
namespace varnolt {
} // namespace varnolt
int varnolt::genrandom(uint32_t, const char*) { return -1; }
bool varnolt::write_c_array_file(const std::string&, int, const std::string&) { return false; }
