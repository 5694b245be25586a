#pragma once

#include "common/file_io.h"

#include <cstdint>

namespace varnolt {

namespace keys {
// The public exponents a key may be generated with; the window offers 3 and
// 65537 of them.
inline constexpr uint32_t kGenerationExponents[] = {3, 5, 17, 257, 65537};

[[nodiscard]] constexpr bool generation_exponent_allowed(uint64_t e) {
    for (const uint32_t allowed : kGenerationExponents)
        if (e == allowed)
            return true;
    return false;
}
} // namespace keys

// Generates an RSA-2048 key pair with public exponent `exponent` and writes
// the private key as a PKCS #8 PEM file. With Existing::Keep a file at
// `path`, even one made while the key is generated, is left alone and the
// call fails. 0 on success, -1 on any failure.
int genrsakey(int exponent, const char* path, Existing existing = Existing::Replace);

} // namespace varnolt
