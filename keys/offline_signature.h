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
#include "common/reason.h"
#include "format/signature.h"
#include "keys/signing_key.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>

namespace varnolt::keys {

inline constexpr size_t kToBeSignedSize = format::kSha256Size;

enum class SignatureFileCheck {
    Ok,
    Unreadable, // cannot be opened or read
    WrongSize,  // not exactly one 256-byte signature
    Mismatch,   // neither byte order verifies over the digest with the key
};

// Reads a signature file made elsewhere and checks it over `digest` with the
// public numbers of `key`. On Ok, `reversed` holds the signature in the
// stored order. Otherwise `reason` says "path: why"; logs nothing.
[[nodiscard]] SignatureFileCheck read_signature_file(const std::string& path, const EVP_PKEY* key,
                                                     const uint8_t digest[format::kSha256Size],
                                                     uint8_t reversed[format::kSignatureSize],
                                                     Reason& reason);

// How gencert, signimage and encimage finish their signature: made here with the key
// (both paths null), stopped after writing the bytes to be signed to
// `to_be_signed`, or taken from the signature file `signature`.
struct OfflineSigning {
    const char* to_be_signed = nullptr;
    const char* signature = nullptr;

    [[nodiscard]] bool offline() const { return to_be_signed != nullptr || signature != nullptr; }
};

enum class SignStep {
    Signed,                 // `reversed` holds the signature, made here or checked
    ToBeSignedWritten,      // the digest is written; the tool writes nothing else
    SignFailed,             // the key did not sign (`error` holds the error number)
    ToBeSignedCreateFailed, // the file for the digest could not be created
    ToBeSignedWriteFailed,  // ... or its 32 bytes did not all arrive
    SignatureRefused,       // unreadable, wrong size, or it does not verify
};

// The one signing step of the tools: signs `digest` with `key` into
// `reversed` (the stored order), or writes the digest for signing elsewhere,
// or takes and checks a signature made elsewhere. Gives the reason in
// `reason` on failure; logs nothing.
// `message` carries the digest, and its bytes for a token that hashes them
// itself; only the digest is written or checked.
[[nodiscard]] SignStep finish_signature(const SigningKey& key, const OfflineSigning& how,
                                        const SignedMessage& message,
                                        uint8_t reversed[format::kSignatureSize],
                                        unsigned long& error, Reason& reason);

} // namespace varnolt::keys
