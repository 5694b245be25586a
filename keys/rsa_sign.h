#pragma once

// SHA-256 and RSASSA-PKCS1-v1_5 signing, shared by the certificate and the
// image signature. The boot ROM stores signatures least significant byte
// first; sign_digest_reversed() writes them that way.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

namespace varnolt::keys {

inline constexpr size_t kSha256Size = 32;

// SHA-256 of a byte range. Returns 0 or a non-zero OpenSSL error number.
[[nodiscard]] unsigned long sha256(const uint8_t* data, size_t size, uint8_t digest[kSha256Size]);

// Signs a SHA-256 digest (EMSA-PKCS1-v1_5 with the SHA-256 DigestInfo) into
// `signature`, which has room for `capacity` bytes, then reverses the bytes.
// Returns 0 or a non-zero OpenSSL error number; `length` is the signature size.
[[nodiscard]] unsigned long sign_digest_reversed(EVP_PKEY* key, const uint8_t digest[kSha256Size],
                                                 uint8_t* signature, size_t capacity,
                                                 size_t& length);

} // namespace varnolt::keys
