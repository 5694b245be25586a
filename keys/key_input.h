#pragma once

#include "common/bytes.h"

namespace varnolt::keys {

// Reads a whole key file for the tools that take one key. Logs
// "open %s fail.", "Malloc fail." or "read %s fail." and returns false when
// the file cannot be opened, held in memory or read in full.
[[nodiscard]] bool read_key_input(const char* path, SecureBytes& out);

} // namespace varnolt::keys
