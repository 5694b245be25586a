/*
 * Finds key objects on a token and turns their modulus and exponent into OpenSSL public keys,
 * refusing those that are not RSA or break the boot ROM's size rules. The main path is
 * private_key_numbers: it reads the numbers from the private key object, or else from a public key
 * object with the same id, which must then prove itself by a test signature. public_objects_agree
 * compares numbers already obtained with the public objects a caller found. Refusals come back as
 * a Reason starting with the caller's name for the key.
 */
#include "keys/token_object_checks.h"
#include "keys/key_rules.h"

#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/token_modules.h"
#include "keys/token_signer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace varnolt::keys {
namespace {

bool read_numbers(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  TokenNumbers& numbers) {
    // The exponent is read only once the modulus was, so on false the numbers may be half filled
    // and must not be used.
    return read_attribute(module, session, object, CKA_MODULUS, numbers.n) &&
           read_attribute(module, session, object, CKA_PUBLIC_EXPONENT, numbers.e);
}

// The same numbers, whatever leading zero bytes either side carries.
bool same_numbers(const TokenNumbers& a, const TokenNumbers& b) {
    // Tokens may store a number with or without a leading zero byte, so 00 C3 and C3 have to
    // compare equal, which a comparison of the raw bytes would miss. A number that cannot be
    // converted counts as different.
    const auto same = [](const Bytes& x, const Bytes& y) {
        ossl::BignumPtr bx(BN_bin2bn(x.data(), int(x.size()), nullptr));
        ossl::BignumPtr by(BN_bin2bn(y.data(), int(y.size()), nullptr));
        return bx && by && BN_cmp(bx.get(), by.get()) == 0;
    };
    return same(a.n, b.n) && same(a.e, b.e);
}

constexpr char kNoNumbersWords[] = "%1: the token does not give the key's modulus and exponent";

// Empty for an RSA key object; otherwise why not.
Reason rsa_object(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  const std::string& shown) {
    Bytes type_bytes;
    CK_KEY_TYPE type = 0;
    // The length must be exactly that of CK_KEY_TYPE before the memcpy: a shorter value would be
    // read past its end, and a longer one would be cut.
    if (!read_attribute(module, session, object, CKA_KEY_TYPE, type_bytes) ||
        type_bytes.size() != sizeof type)
        return Reason("%1: the token does not tell the key's type", {shown});
    std::memcpy(&type, type_bytes.data(), sizeof type);
    if (type != CKK_RSA)
        return Reason("%1: the token's key is not an RSA key; the boot ROM takes only 2048-bit "
                      "RSA keys",
                      {shown});
    return {};
}

// The public key n and e make, held to the boot ROM's sizes.
ossl::PkeyPtr usable_key(const TokenNumbers& numbers, const std::string& shown, Reason& why) {
    ossl::BignumPtr n_bn(BN_bin2bn(numbers.n.data(), int(numbers.n.size()), nullptr));
    ossl::BignumPtr e_bn(BN_bin2bn(numbers.e.data(), int(numbers.e.size()), nullptr));
    if (!n_bn || !e_bn) {
        why = Reason("%1: the token's modulus and exponent make no RSA key", {shown});
        return nullptr;
    }
    // The boot ROM's rules, as for a key file: a 2048-bit modulus for the
    // 256-byte slots, a usable exponent for the 4-byte field.
    if (const KeyRuleCheck check =
            check_key_numbers(n_bn.get(), e_bn.get(), nullptr, KeySize::Slot);
        !check.ok()) {
        why = key_rule_reason(check, shown, KeyOrigin::Token);
        return nullptr;
    }
    // The numbers have passed the rules by now, so a null key here means OpenSSL could not build
    // one.
    ossl::PkeyPtr key = format::rsa_public_key(n_bn.get(), e_bn.get());
    if (!key)
        why = Reason("%1: the token's modulus and exponent make no RSA key", {shown});
    return key;
}

} // namespace

FoundObjects uri_objects(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, P11KitUri* uri,
                         CK_OBJECT_CLASS object_class, size_t most) {
    // The search holds pointers, not copies: to this function's own object_class parameter and,
    // for label and id, to values kept in the URI. Both must outlive the find_objects call. A URI
    // with neither label nor id matches by class alone.
    std::vector<CK_ATTRIBUTE> search = {{CKA_CLASS, &object_class, sizeof object_class}};
    for (CK_ATTRIBUTE_TYPE type : {CKA_LABEL, CKA_ID})
        if (CK_ATTRIBUTE* named = p11_kit_uri_get_attribute(uri, type))
            search.push_back(*named);
    return find_objects(module, session, search, most);
}

std::string object_words(P11KitUri* uri) {
    std::string words;
    // The label is not zero-terminated, so its length is passed along.
    if (CK_ATTRIBUTE* label = p11_kit_uri_get_attribute(uri, CKA_LABEL))
        words +=
            " object=" + std::string(static_cast<const char*>(label->pValue), label->ulValueLen);
    if (CK_ATTRIBUTE* id = p11_kit_uri_get_attribute(uri, CKA_ID)) {
        words += " id=";
        const auto* p = static_cast<const uint8_t*>(id->pValue);
        char hex[4];
        for (CK_ULONG i = 0; i < id->ulValueLen; ++i) {
            // "%%" prints one percent sign, so the bytes 01 AB come out as "%01%ab", the way an id
            // is written in a pkcs11: URI. Three characters and the terminating zero fill the four
            // bytes of hex exactly.
            std::snprintf(hex, sizeof hex, "%%%02x", p[i]);
            words += hex;
        }
    }
    return words.empty() ? " (no object or id given)" : words;
}

ossl::PkeyPtr public_object_key(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                CK_OBJECT_HANDLE object, const std::string& shown, Reason& why) {
    // The object's type is checked first, so that a key of another kind gets a sentence about its
    // type rather than one about a missing modulus.
    why = rsa_object(module, session, object, shown);
    if (!why.empty())
        return nullptr;
    TokenNumbers numbers;
    if (!read_numbers(module, session, object, numbers)) {
        why = Reason(kNoNumbersWords, {shown});
        return nullptr;
    }
    return usable_key(numbers, shown, why);
}

ossl::PkeyPtr private_key_numbers(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                  CK_OBJECT_HANDLE object, CK_MECHANISM_TYPE mechanism,
                                  const std::string& shown, TokenNumbers& numbers, Reason& why) {
    why = rsa_object(module, session, object, shown);
    if (!why.empty())
        return nullptr;
    // Numbers from the private key object itself need no further proof, so most of the work below
    // is for tokens that do not give them there.
    if (read_numbers(module, session, object, numbers))
        return usable_key(numbers, shown, why);

    // A private object without a readable id leaves the search with the class alone. That still
    // succeeds if the token holds a single public key object, since the test signature below
    // settles whether it belongs.
    Bytes id;
    CK_OBJECT_CLASS public_class = CKO_PUBLIC_KEY;
    std::vector<CK_ATTRIBUTE> search = {{CKA_CLASS, &public_class, sizeof public_class}};
    if (read_attribute(module, session, object, CKA_ID, id))
        search.push_back({CKA_ID, id.data(), id.size()});
    // Two results are enough to tell a single match from an ambiguous one. The read then
    // overwrites both numbers, including any modulus left by the failed read above.
    const FoundObjects found = find_objects(module, session, search, 2);
    if (found.objects.size() != 1 || !read_numbers(module, session, found.objects[0], numbers)) {
        why = Reason(kNoNumbersWords, {shown});
        return nullptr;
    }
    // The size rules come before the test signature, so an unusable key is refused without making
    // the token sign.
    ossl::PkeyPtr key = usable_key(numbers, shown, why);
    if (!key)
        return nullptr;
    // A fixed message: any one shows whether the two objects are one key pair.
    uint8_t message[format::kSha256Size];
    // The bytes run A5, A4, A7, A6 and so on. The content carries no meaning, but signing and
    // verifying must use the same digest of it.
    for (size_t i = 0; i < sizeof message; ++i)
        message[i] = uint8_t(0xA5 ^ i);
    uint8_t digest[format::kSha256Size];
    if (format::sha256(message, sizeof message, digest) != 0) {
        why = Reason(kNoNumbersWords, {shown});
        return nullptr;
    }
    // usable_key has already held the modulus to 2048 bits, whose signature is 256 bytes, so the
    // buffer has room to spare.
    uint8_t signature[512];
    size_t length = 0;
    const CK_RV rv =
        token_sign(module, session, object, mechanism, {digest, message, sizeof message}, signature,
                   sizeof signature, length);
    if (rv != CKR_OK) {
        why = Reason("%1: the token gives the modulus and exponent only on the public key "
                     "object, and the private key did not sign to show they are its own: %2",
                     {shown, rv_text(rv)});
        return nullptr;
    }
    // Only the private half of this public key could have made a signature that verifies, so
    // success ties the two objects together. Sharing an id alone does not, because ids are freely
    // assigned labels.
    if (!verifies(key.get(), signature, length, digest)) {
        why = Reason("%1: the public key object with the private key's id is not its other half "
                     "(a stray public key): a key hash or certificate made from it would never "
                     "verify",
                     {shown});
        return nullptr;
    }
    return key;
}

Reason public_objects_agree(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                            const std::vector<CK_OBJECT_HANDLE>& objects, P11KitUri* uri,
                            const TokenNumbers& numbers, const std::string& label,
                            const std::string& shown) {
    // All the objects are compared, not just the first, so one stray among several is enough to
    // refuse. An object whose numbers cannot be read counts as a mismatch, and an empty list
    // agrees.
    for (CK_OBJECT_HANDLE object : objects) {
        TokenNumbers other;
        if (read_numbers(module, session, object, other) && same_numbers(other, numbers))
            continue;
        return Reason("%1: the public key object on the token \"%2\" that matches%3 is not the "
                      "private key's other half (a stray public key): a key hash or certificate "
                      "made from it would never verify",
                      {shown, label, object_words(uri)});
    }
    return {};
}

} // namespace varnolt::keys
