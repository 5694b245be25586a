#pragma once

#include "common/bytes.h"

namespace varnolt::keys {

// Reads a whole key file for the tools that take one key. Logs
// "open %s fail.", "Malloc fail." or "read %s fail." and returns false when
// the file cannot be opened, held in memory or read in full.
[[nodiscard]] bool read_key_input(const char* path, SecureBytes& out);

// A private key is never overwritten by a tool's output: a slip in the output
// path would lose it for good. Logs and returns true when `output` names the
// same file as `key`.
[[nodiscard]] bool output_replaces_key(const char* output, const char* key);

} // namespace varnolt::keys
