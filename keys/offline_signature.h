#pragma once

// Signing on a machine that never touches the network: a tool stops after
// writing the bytes to be signed, the key's owner signs them elsewhere, and
// the tool finishes with that signature.
//
// The bytes to be signed are the 32-byte SHA-256 digest the tool would sign,
// nothing else: `openssl pkeyutl -sign -pkeyopt digest:sha256` takes exactly
// that and wraps it in the DigestInfo itself. The signature comes back as
// RFC 8017's big-endian octet string (pkeyutl's output) or in the stored,
// byte-reversed form; either is checked with OpenSSL's verification against
// the key's n and e before it is used.
#include "common/tool_output.h"
#include "format/signature.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>

namespace varnolt::keys {

inline constexpr size_t kToBeSignedSize = format::kSha256Size;

// Writes the digest to `path`; logs `log`'s lines on failure.
[[nodiscard]] bool write_to_be_signed(const std::string& path,
                                      const uint8_t digest[format::kSha256Size],
                                      const OutputLog& log);

enum class SignatureFileCheck {
    Ok,
    Unreadable, // cannot be opened or read
    WrongSize,  // not exactly one 256-byte signature
    Mismatch,   // neither byte order verifies over the digest with the key
};

// Reads a signature file made elsewhere and checks it over `digest` with the
// public numbers of `key`. On Ok, `reversed` holds the signature in the
// stored order. Otherwise notes "path: why"; logs nothing.
[[nodiscard]] SignatureFileCheck read_signature_file(const std::string& path, const EVP_PKEY* key,
                                                     const uint8_t digest[format::kSha256Size],
                                                     uint8_t reversed[format::kSignatureSize]);

} // namespace varnolt::keys
