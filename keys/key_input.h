#pragma once

#include "common/bytes.h"

namespace varnolt::keys {

// Reads a whole key file. Logs "open %s fail." when it cannot be opened; when
// it cannot be held in memory or read in full, logs `read_failure` if given,
// else "Malloc fail." or "read %s fail.". False on any failure.
[[nodiscard]] bool read_key_input(const char* path, SecureBytes& out,
                                  const char* read_failure = nullptr);

// A private key is never overwritten by a tool's output: a slip in the output
// path would lose it for good. Logs and returns true when `output` names the
// same file as `key`.
[[nodiscard]] bool output_replaces_key(const char* output, const char* key);

} // namespace varnolt::keys
