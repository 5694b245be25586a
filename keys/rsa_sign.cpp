/*
 * Hashes with SHA-256 and signs such a digest with an RSA key through OpenSSL, turning the
 * signature into least significant byte first order. Both functions report failure through a
 * returned error number.
 */
#include "keys/rsa_sign.h"

#include "common/bytes.h"
#include "common/ossl.h"

#include <openssl/rsa.h>

namespace varnolt::keys {
unsigned long sha256(const uint8_t* data, size_t size, uint8_t digest[kSha256Size]) {
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != kSha256Size)
        return ossl::error_number();
    return 0;
}

unsigned long sign_digest_reversed(EVP_PKEY* key, const uint8_t digest[kSha256Size],
                                   uint8_t* signature, size_t capacity, size_t& length) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // With the digest type set, OpenSSL wraps the 32 bytes in a DigestInfo before padding; without
    // it, the bare digest would be padded and verifiers would reject the signature.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1)
        return ossl::error_number();
    size_t needed = 0;
    if (EVP_PKEY_sign(ctx.get(), nullptr, &needed, digest, kSha256Size) != 1)
        return ossl::error_number();
    if (needed > capacity)
        return ossl::error_number();
    // Goes in as the room available and comes back as the bytes written, which is the range to
    // reverse.
    length = capacity;
    if (EVP_PKEY_sign(ctx.get(), signature, &length, digest, kSha256Size) != 1)
        return ossl::error_number();
    reverse_bytes(signature, length);
    return 0;
}

} // namespace varnolt::keys
