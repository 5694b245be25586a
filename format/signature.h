#pragma once

// Signatures as the boot ROM stores them: RSASSA-PKCS1-v1_5 with SHA-256 over
// a 32-byte digest, the RFC 8017 octet string reversed (least significant
// byte first). The certificate's and the image's signatures both take this
// form; signing and verifying both happen here.
#include "common/ossl.h"
#include "format/key_cert.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

namespace varnolt::format {

inline constexpr size_t kSha256Size = 32;
// An RSA-2048 signature fills the 256-byte slot exactly.
inline constexpr size_t kSignatureSize = kRsaNumberSize;

// SHA-256 of a byte range. Returns 0 or a non-zero OpenSSL error number.
[[nodiscard]] unsigned long sha256(const uint8_t* data, size_t size, uint8_t digest[kSha256Size]);

// Signs a SHA-256 digest (EMSA-PKCS1-v1_5 with the SHA-256 DigestInfo) into
// `signature`, which has room for `capacity` bytes, then reverses the bytes.
// Returns 0 or a non-zero OpenSSL error number; `length` is the signature size.
[[nodiscard]] unsigned long sign_digest_reversed(EVP_PKEY* key, const uint8_t digest[kSha256Size],
                                                 uint8_t* signature, size_t capacity,
                                                 size_t& length);

enum class SignatureCheck {
    Ok,
    Mismatch,     // the signature does not verify
    BadKey,       // no RSA public key can be built from n and e
    WeakExponent, // e is not usable (public_exponent_usable)
};

// The RSA public key (n, e); null when OpenSSL cannot build one.
[[nodiscard]] ossl::PkeyPtr rsa_public_key(const BIGNUM* n, const BIGNUM* e);

// Verifies a stored (reversed) signature of kSignatureSize bytes over
// `digest` with the public key n (kRsaNumberSize bytes, little-endian) and e,
// through OpenSSL's verification API.
[[nodiscard]] SignatureCheck verify_digest_reversed(const uint8_t* n_le, uint32_t e,
                                                    const uint8_t digest[kSha256Size],
                                                    const uint8_t* reversed);

} // namespace varnolt::format
