#pragma once

namespace varnolt {

// Writes the root public key (SubjectPublicKeyInfo PEM) and the 32-byte key
// hash. 0 on success, -1 on any failure.
int genrotkpub(const char* root_key_path, const char* public_key_path, const char* hash_path);

} // namespace varnolt
