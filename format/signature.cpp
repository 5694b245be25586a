/*
 * Hashes data, signs digests and verifies signatures through OpenSSL, converting between its
 * big-endian signatures and the reversed stored form. Callers hash first and pass the digest,
 * since neither signing nor verifying hashes the data itself. Signing reverses its output in
 * place; verifying rebuilds an RSA key from the stored n and e, then checks a reversed copy of the
 * signature.
 */
#include "format/signature.h"

#include "common/bytes.h"
#include "common/ossl.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace varnolt::format {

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
    // Setting SHA-256 does not hash again; it makes the padding carry the DigestInfo for the
    // digest passed in.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1)
        return ossl::error_number();
    size_t needed = 0;
    // A null buffer asks only how much room the signature may take, so nothing is written yet.
    if (EVP_PKEY_sign(ctx.get(), nullptr, &needed, digest, kSha256Size) != 1)
        return ossl::error_number();
    if (needed > capacity)
        return ossl::error_number();
    // length goes in as the room available and comes back as the bytes written, the range reversed
    // below.
    length = capacity;
    if (EVP_PKEY_sign(ctx.get(), signature, &length, digest, kSha256Size) != 1)
        return ossl::error_number();
    reverse_bytes(signature, length);
    return 0;
}

ossl::PkeyPtr rsa_public_key(const BIGNUM* n, const BIGNUM* e) {
    // The builder refers to n and e without copying them, so both must stay alive until the
    // parameters are made from it.
    ossl::ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e) != 1) {
        // The null result alone tells of the failure, so no stale entry is left in OpenSSL's error
        // queue.
        ERR_clear_error();
        return nullptr;
    }
    ossl::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return ossl::PkeyPtr(raw);
}

SignatureCheck verify_digest_reversed(const uint8_t* n_le, uint32_t e,
                                      const uint8_t digest[kSha256Size], const uint8_t* reversed) {
    // OpenSSL takes e = 1, which makes the padded digest itself a valid
    // signature, so the exponent is judged first.
    if (!public_exponent_usable(e))
        return SignatureCheck::WeakExponent;
    ossl::BignumPtr n_bn(BN_lebin2bn(n_le, int(kRsaNumberSize), nullptr));
    ossl::BignumPtr e_bn(BN_new());
    if (!n_bn || !e_bn || BN_set_word(e_bn.get(), e) != 1)
        return SignatureCheck::BadKey;
    const ossl::PkeyPtr key = rsa_public_key(n_bn.get(), e_bn.get());
    if (!key)
        return SignatureCheck::BadKey;
    ossl::PkeyCtxPtr vctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!vctx || EVP_PKEY_verify_init(vctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(vctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(vctx.get(), EVP_sha256()) != 1) {
        ERR_clear_error();
        return SignatureCheck::BadKey;
    }
    // Stored least significant byte first; RFC 8017 gives it big-endian.
    uint8_t signature[kSignatureSize];
    std::reverse_copy(reversed, reversed + kSignatureSize, signature);
    // Zero means a wrong signature and a negative result an OpenSSL failure; both become Mismatch,
    // and the queue is emptied because either can leave entries.
    const int r = EVP_PKEY_verify(vctx.get(), signature, sizeof signature, digest, kSha256Size);
    ERR_clear_error();
    return r == 1 ? SignatureCheck::Ok : SignatureCheck::Mismatch;
}

} // namespace varnolt::format
