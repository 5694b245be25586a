#pragma once

#include "common/file_io.h"

namespace varnolt {

namespace keys {
// The key hash file: SHA-256 of the root key fields of the certificate.
inline constexpr InputLimit kKeyHashFileLimit{32, "a key hash"};
} // namespace keys

// Writes the root public key (SubjectPublicKeyInfo PEM) and the 32-byte key
// hash. 0 on success, -1 on any failure.
int genrotkpub(const char* root_key_path, const char* public_key_path, const char* hash_path);

} // namespace varnolt
