#pragma once

// Signing on a token: which mechanism a key signs with, the token's
// signature, and the signer a key on a token signs through, which checks
// every signature the token gives before it is used.
#include "common/ossl.h"
#include "common/reason.h"
#include "keys/pkcs11_handles.h"
#include "keys/signing_key.h"
#include "keys/token_modules.h"

#include <cstdint>
#include <memory>
#include <string>

namespace varnolt::keys {

// SHA-256's DigestInfo (RFC 8017 9.2 note 1) followed by the digest: what
// CKM_RSA_PKCS pads and signs.
inline constexpr uint8_t kSha256DigestInfoPrefix[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                        0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                        0x01, 0x05, 0x00, 0x04, 0x20};
inline constexpr size_t kSha256DigestInfoSize = sizeof kSha256DigestInfoPrefix + 32;
void sha256_digest_info(const uint8_t digest[32], uint8_t out[kSha256DigestInfoSize]);

// RSASSA-PKCS1-v1_5 SHA-256 verification by OpenSSL of a signature the token made.
[[nodiscard]] bool verifies(EVP_PKEY* key, const uint8_t* signature, size_t length,
                            const uint8_t digest[format::kSha256Size]);

// How the key signs: CKM_RSA_PKCS over the DigestInfo where the slot offers
// it and the key allows it, else CKM_SHA256_RSA_PKCS over the signed bytes.
[[nodiscard]] CK_MECHANISM_TYPE signing_mechanism(CK_FUNCTION_LIST* module, CK_SLOT_ID slot,
                                                  CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);

// The token's signature: with CKM_RSA_PKCS over the DigestInfo of the
// digest, with CKM_SHA256_RSA_PKCS over the message, which the token hashes
// itself. The error, or CKR_OK; CKR_ARGUMENTS_BAD when the token must hash
// and the message is not at hand.
[[nodiscard]] CK_RV token_sign(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                               CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE type,
                               const SignedMessage& message, uint8_t* signature, size_t capacity,
                               size_t& length);

// How a signature on a token came out.
enum class TokenSignStatus {
    Ok,
    DigestOnly,     // the key signs only by hashing the bytes, and only their digest is given
    TokenFailed,    // the token gave no signature (it failed, or it is gone)
    SignatureWrong, // the token's signature does not verify with the key's n and e
};
struct TokenSignOutcome {
    TokenSignStatus status = TokenSignStatus::Ok;
    Reason reason;
};

// A logged-in session and the private key in it; signs through the module.
class TokenSigner final : public DigestSigner {
  public:
    TokenSigner(std::shared_ptr<Modules> modules, Pkcs11Session session, CK_OBJECT_HANDLE key,
                CK_MECHANISM_TYPE mechanism, ossl::PkeyPtr public_key, std::string shown);

    // The signature, big-endian, checked against the key's n and e: a wrong
    // one is refused before anybody can write it.
    [[nodiscard]] TokenSignOutcome sign_checked(const SignedMessage& message, uint8_t* signature,
                                                size_t capacity, size_t& length);
    // DigestSigner's way: 0, or 1 with the reason in `why` (the number is no
    // token's; the reason names the fault).
    unsigned long sign(const SignedMessage& message, uint8_t* signature, size_t capacity,
                       size_t& length, Reason& why) override;

  private:
    std::shared_ptr<Modules> modules_; // outlives the session
    Pkcs11Session session_;
    CK_OBJECT_HANDLE key_;
    CK_MECHANISM_TYPE mechanism_;
    ossl::PkeyPtr public_key_;
    std::string shown_;
};

} // namespace varnolt::keys
