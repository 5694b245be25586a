/*
 * Decides whether an RSA key's n, e and d meet the size and exponent rules, and puts a broken rule
 * into words. check_key_rules takes the numbers out of a key and hands them to check_key_numbers,
 * which returns the first rule broken. key_rule_reason later turns that result into text, so the
 * result carries the bit count or exponent the words need.
 */
#include "keys/key_rules.h"

#include "common/ossl.h"
#include "format/key_cert.h"

#include <openssl/core_names.h>

namespace varnolt::keys {
namespace {

// 253 to 256 significant bytes: at least 2^2016, below 2^2048.
bool in_word_class(int bits) {
    // 252 bytes hold 2016 bits, so 2017 is the first count that needs a 253rd byte. The -1 that
    // stands for a missing number fails here too.
    return bits >= 2017 && bits <= 2048;
}

// The caller owns the returned copy. Null means the key lacks the number, as a public key lacks d.
ossl::BignumPtr number(const EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (key == nullptr || EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return nullptr;
    return ossl::BignumPtr(bn);
}

KeyRuleCheck broken(KeyRuleFailure failure, int bits) {
    KeyRuleCheck check;
    check.failure = failure;
    check.bits = bits;
    return check;
}

} // namespace

bool exponent_usable(const BIGNUM* e) {
    // The width is tested first because BN_get_word can't return a number wider than its word.
    return e != nullptr && BN_num_bits(e) <= 32 &&
           format::public_exponent_usable(BN_get_word(e));
}

KeyRuleCheck check_key_numbers(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, KeySize size) {
    const int n_bits = n != nullptr ? BN_num_bits(n) : -1;
    const int e_bits = e != nullptr ? BN_num_bits(e) : -1;
    if (!in_word_class(n_bits))
        return broken(KeyRuleFailure::ModulusSize, n_bits);
    if (e_bits > 32)
        return broken(KeyRuleFailure::ExponentTooWide, e_bits);
    // A missing e gets past the width test with -1 and is caught here, reported as exponent "0".
    if (!exponent_usable(e)) {
        KeyRuleCheck check = broken(KeyRuleFailure::ExponentUnusable, e_bits);
        check.exponent = e != nullptr ? std::to_string(BN_get_word(e)) : "0";
        return check;
    }
    // An n of 2040 bits passes for Words but fails the exact test below for the other sizes.
    if (size == KeySize::Words)
        return {};
    if (size == KeySize::Certificate && d != nullptr && !in_word_class(BN_num_bits(d)))
        return broken(KeyRuleFailure::PrivateExponentSize, BN_num_bits(d));
    if (n_bits != 2048)
        return broken(KeyRuleFailure::ModulusSize, n_bits);
    return {};
}

KeyRuleCheck check_key_rules(const EVP_PKEY* key, KeySize size) {
    const ossl::BignumPtr n = number(key, OSSL_PKEY_PARAM_RSA_N);
    const ossl::BignumPtr e = number(key, OSSL_PKEY_PARAM_RSA_E);
    const ossl::BignumPtr d = number(key, OSSL_PKEY_PARAM_RSA_D);
    return check_key_numbers(n.get(), e.get(), d.get(), size);
}

Reason key_rule_reason(const KeyRuleCheck& check, const std::string& name, KeyOrigin origin) {
    const std::string bits = std::to_string(check.bits);
    const bool token = origin == KeyOrigin::Token;
    switch (check.failure) {
    case KeyRuleFailure::None:
        break;
    case KeyRuleFailure::ModulusSize:
        return Reason(token ? kTokenModulusSizeWords : kModulusSizeWords, {name, bits});
    case KeyRuleFailure::ExponentTooWide:
        // For a token both exponent failures share one text, which names no bits or value.
        if (token)
            return Reason(kTokenExponentWords, {name});
        return Reason(kExponentWidthWords, {name, bits});
    case KeyRuleFailure::ExponentUnusable:
        if (token)
            return Reason(kTokenExponentWords, {name});
        return Reason(kExponentUnusableWords, {name, check.exponent});
    case KeyRuleFailure::PrivateExponentSize:
        return Reason(kPrivateExponentSizeWords, {name, bits});
    }
    return {};
}

} // namespace varnolt::keys
