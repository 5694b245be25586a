#include "keys/token_signer.h"


#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace varnolt::keys {
namespace {

// Whether the token offers `type` for signing in its slot.
bool offers_signing(CK_FUNCTION_LIST* module, CK_SLOT_ID slot,
                    const std::vector<CK_MECHANISM_TYPE>& offered, CK_MECHANISM_TYPE type) {
    CK_MECHANISM_INFO info;
    return std::find(offered.begin(), offered.end(), type) != offered.end() &&
           module->C_GetMechanismInfo(slot, type, &info) == CKR_OK && (info.flags & CKF_SIGN) != 0;
}

} // namespace

void sha256_digest_info(const uint8_t digest[32], uint8_t out[kSha256DigestInfoSize]) {
    std::memcpy(out, kSha256DigestInfoPrefix, sizeof kSha256DigestInfoPrefix);
    std::memcpy(out + sizeof kSha256DigestInfoPrefix, digest, 32);
}

bool verifies(EVP_PKEY* key, const uint8_t* signature, size_t length,
              const uint8_t digest[format::kSha256Size]) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    const bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
                    EVP_PKEY_verify(ctx.get(), signature, length, digest, format::kSha256Size) == 1;
    ERR_clear_error();
    return ok;
}

CK_MECHANISM_TYPE signing_mechanism(CK_FUNCTION_LIST* module, CK_SLOT_ID slot,
                                    CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    std::vector<CK_MECHANISM_TYPE> offered;
    CK_ULONG count = 0;
    if (module->C_GetMechanismList(slot, nullptr, &count) == CKR_OK && count > 0) {
        // One element more than asked for: p11-kit's RPC client, dropping a
        // mechanism it cannot forward, moves the list's tail with one
        // element too many and so reads one past the end.
        offered.resize(count + 1);
        if (module->C_GetMechanismList(slot, offered.data(), &count) == CKR_OK)
            offered.resize(count);
        else
            offered.clear();
    }
    // CKA_ALLOWED_MECHANISMS, when the key has it, narrows what the slot offers.
    Bytes allowed_bytes;
    const bool limited =
        read_attribute(module, session, key, CKA_ALLOWED_MECHANISMS, allowed_bytes);
    std::vector<CK_MECHANISM_TYPE> allowed(allowed_bytes.size() / sizeof(CK_MECHANISM_TYPE));
    if (!allowed.empty())
        std::memcpy(allowed.data(), allowed_bytes.data(), allowed.size() * sizeof allowed[0]);
    const auto usable = [&](CK_MECHANISM_TYPE type) {
        return offers_signing(module, slot, offered, type) &&
               (!limited || allowed.empty() ||
                std::find(allowed.begin(), allowed.end(), type) != allowed.end());
    };
    if (usable(CKM_RSA_PKCS) || !usable(CKM_SHA256_RSA_PKCS))
        return CKM_RSA_PKCS;
    return CKM_SHA256_RSA_PKCS;
}

// The token's signature: with CKM_RSA_PKCS over the DigestInfo of the
// digest, with CKM_SHA256_RSA_PKCS over the message, which the token hashes
// itself. The error, or CKR_OK; CKR_ARGUMENTS_BAD when the token must hash
// and the message is not at hand.
CK_RV token_sign(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                 CK_MECHANISM_TYPE type, const SignedMessage& message, uint8_t* signature,
                 size_t capacity, size_t& length) {
    uint8_t info[kSha256DigestInfoSize];
    const uint8_t* data = info;
    size_t size = sizeof info;
    if (type == CKM_RSA_PKCS) {
        sha256_digest_info(message.digest, info);
    } else {
        if (message.message == nullptr)
            return CKR_ARGUMENTS_BAD;
        data = message.message;
        size = message.message_size;
    }
    CK_MECHANISM mechanism = {type, nullptr, 0};
    CK_RV rv = module->C_SignInit(session, &mechanism, key);
    CK_ULONG written = capacity;
    if (rv == CKR_OK)
        rv = module->C_Sign(session, const_cast<uint8_t*>(data), size, signature, &written);
    if (rv == CKR_OK)
        length = written;
    return rv;
}

TokenSigner::TokenSigner(std::shared_ptr<Modules> modules, Pkcs11Session session,
                         CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism,
                         ossl::PkeyPtr public_key, std::string shown)
    : modules_(std::move(modules)), session_(std::move(session)), key_(key), mechanism_(mechanism),
      public_key_(std::move(public_key)), shown_(std::move(shown)) {}

TokenSignOutcome TokenSigner::sign_checked(const SignedMessage& message, uint8_t* signature,
                                           size_t capacity, size_t& length) {
    using S = TokenSignStatus;
    length = 0;
    const CK_RV rv = token_sign(session_.module(), session_.get(), key_, mechanism_, message,
                                signature, capacity, length);
    if (rv == CKR_ARGUMENTS_BAD && message.message == nullptr)
        return {S::DigestOnly,
                Reason("%1: the token signs with this key only by hashing the signed bytes "
                       "itself (CKM_SHA256_RSA_PKCS), and only their digest is at hand here",
                       {shown_})};
    if (rv != CKR_OK)
        return {S::TokenFailed, Reason("%1: the token did not sign: %2", {shown_, rv_text(rv)})};
    // A token's answer is checked before it goes into an image: a wrong
    // signature would brick every board the image is burnt to.
    if (!verifies(public_key_.get(), signature, length, message.digest)) {
        std::memset(signature, 0, std::min(length, capacity));
        length = 0;
        return {S::SignatureWrong,
                Reason("%1: the token's signature does not verify with its public key", {shown_})};
    }
    return {};
}

unsigned long TokenSigner::sign(const SignedMessage& message, uint8_t* signature, size_t capacity,
                                size_t& length, Reason& why) {
    const TokenSignOutcome outcome = sign_checked(message, signature, capacity, length);
    if (outcome.status == TokenSignStatus::Ok)
        return 0;
    why.keep(outcome.reason);
    return 1;
}

} // namespace varnolt::keys
