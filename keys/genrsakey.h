#pragma once

namespace varnolt {

// Generates an RSA-2048 key pair with public exponent `exponent` and writes
// the private key as a PKCS #8 PEM file. 0 on success, -1 on any failure.
int genrsakey(int exponent, const char* path);

} // namespace varnolt
