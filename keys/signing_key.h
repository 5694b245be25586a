#pragma once

// A key the tools sign with: a PEM file's private key through OpenSSL, or a
// key that never leaves its PKCS #11 token. Either way the tool sees n and e
// and a signer of SHA-256 digests; the signature is the same RSASSA-PKCS1-v1_5
// octet string, since that padding is deterministic.
#include "common/bytes.h"
#include "common/ossl.h"
#include "common/reason.h"
#include "format/signature.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace varnolt::keys {

// What a signature covers: the SHA-256 digest it signs, and the bytes that
// digest is the hash of where the caller has them at hand. A token that
// offers only hashing mechanisms (CKM_SHA256_RSA_PKCS) hashes those bytes
// itself, so every caller that signs on a token passes them: the image
// signature's are the signed range, or for a segmented range the
// concatenated segment hashes; the certificate's its first kCertSignedSize
// bytes.
struct SignedMessage {
    // A digest alone, or with its bytes: implicit, so a digest reads as one.
    SignedMessage(const uint8_t* digest_, const uint8_t* message_ = nullptr,
                  size_t message_size_ = 0)
        : digest(digest_), message(message_), message_size(message_size_) {}
    const uint8_t* digest;            // format::kSha256Size bytes
    const uint8_t* message = nullptr; // null when only the digest is known
    size_t message_size = 0;
};

// The signing half of a key that is not in memory.
class DigestSigner {
  public:
    virtual ~DigestSigner() = default;
    // Signs the SHA-256 DigestInfo of the message's digest; writes the
    // big-endian octet string. Returns 0 or a non-zero error number for the
    // log line, with the reason in `why`.
    [[nodiscard]] virtual unsigned long sign(const SignedMessage& message, uint8_t* signature,
                                             size_t capacity, size_t& length, Reason& why) = 0;
};

class SigningKey {
  public:
    SigningKey() = default;
    // A private key read from a file: signs through OpenSSL.
    explicit SigningKey(ossl::PkeyPtr private_key, std::string name = {});
    // A public key (n, e) and, optionally, what signs for it.
    SigningKey(ossl::PkeyPtr public_key, std::unique_ptr<DigestSigner> signer, std::string name);

    explicit operator bool() const { return key_ != nullptr; }
    // Holds n and e always; d and the primes only for a key read from a file.
    [[nodiscard]] EVP_PKEY* key() const { return key_.get(); }
    // The file or the URI (without its PIN) the key came from.
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] bool can_sign() const { return signer_ != nullptr || has_private_; }
    [[nodiscard]] bool on_token() const { return signer_ != nullptr; }
    // d and the primes are at hand: a private key read from a file.
    [[nodiscard]] bool has_private_numbers() const { return has_private_; }

    // RSASSA-PKCS1-v1_5 over a SHA-256 digest, the big-endian octet string.
    // Returns 0 or a non-zero error number, with the reason in `why` when
    // there is more to say than the number.
    [[nodiscard]] unsigned long sign_digest(const SignedMessage& message, uint8_t* signature,
                                            size_t capacity, size_t& length, Reason& why) const;
    // The same, stored the boot ROM's way (least significant byte first).
    [[nodiscard]] unsigned long sign_digest_reversed(const SignedMessage& message,
                                                     uint8_t* signature, size_t capacity,
                                                     size_t& length, Reason& why) const;

  private:
    ossl::PkeyPtr key_;
    std::unique_ptr<DigestSigner> signer_;
    std::string name_;
    bool has_private_ = false;
};

// A "PUBLIC KEY" (SubjectPublicKeyInfo) PEM file's RSA key, as genrotkpub
// writes it: enough to check a signature made elsewhere. On failure returns
// an empty key, and "name: why" in `why` when given.
[[nodiscard]] SigningKey import_public_key_file(const uint8_t* data, size_t size,
                                                const std::string& name, Reason* why = nullptr);

// A key file's key: a private key by the key file rules, or, when
// `public_allowed` (a signature made elsewhere is checked with it), a
// "PUBLIC KEY" PEM. On failure returns an empty key, and "path: why" in `why`
// when given.
[[nodiscard]] SigningKey key_from_file(const SecureBytes& file, const std::string& path,
                                       bool public_allowed, Reason* why = nullptr);

} // namespace varnolt::keys
