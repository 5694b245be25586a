#include "keys/token_keygen.h"

#include "keys/genrsakey.h"
#include "keys/os_random.h"
#include "keys/pkcs11_handles.h"
#include "keys/token_key.h"
#include "keys/token_login.h"
#include "keys/token_modules.h"

#include <cstring>
#include <iterator>

namespace varnolt::keys {
namespace {

constexpr CK_ULONG kModulusBits = 2048;
constexpr size_t kFreshIdSize = 16;

// "%01%ab": the id as a URI writes it.
std::string id_words(const Bytes& id) {
    static const char kHex[] = "0123456789abcdef";
    std::string words;
    for (uint8_t b : id) {
        words += '%';
        words += kHex[b >> 4];
        words += kHex[b & 15];
    }
    return words;
}

// The first object on the token that holds `attribute`'s value, described
// for the message ("a private key object=root id=%01"); empty when none does.
std::string object_holding(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                           CK_ATTRIBUTE attribute) {
    const FoundObjects found = find_objects(module, session, {attribute}, 1);
    if (found.objects.empty())
        return {};
    const CK_OBJECT_HANDLE object = found.objects.front();
    std::string words = "an object";
    Bytes value;
    if (read_attribute(module, session, object, CKA_CLASS, value) &&
        value.size() == sizeof(CK_OBJECT_CLASS)) {
        CK_OBJECT_CLASS object_class = 0;
        std::memcpy(&object_class, value.data(), sizeof object_class);
        words = object_class == CKO_PRIVATE_KEY   ? "a private key"
                : object_class == CKO_PUBLIC_KEY  ? "a public key"
                : object_class == CKO_CERTIFICATE ? "a certificate"
                : object_class == CKO_SECRET_KEY  ? "a secret key"
                                                  : "an object";
    }
    if (read_attribute(module, session, object, CKA_LABEL, value))
        words += " object=" + std::string(value.begin(), value.end());
    if (read_attribute(module, session, object, CKA_ID, value))
        words += " id=" + id_words(value);
    return words;
}

// A fresh random id no object on the token holds yet.
bool fresh_id(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, Bytes& id) {
    id.assign(kFreshIdSize, 0);
    // Sixteen random bytes never collide in practice; the search makes sure.
    for (int tries = 0; tries < 8; ++tries) {
        if (!fill_os_random(id.data(), id.size()))
            return false;
        if (object_holding(module, session, {CKA_ID, id.data(), id.size()}).empty())
            return true;
    }
    return false;
}

// A number's big-endian bytes without leading zero bytes.
Bytes without_leading_zeros(const Bytes& number) {
    size_t start = 0;
    while (start < number.size() && number[start] == 0)
        ++start;
    return Bytes(number.begin() + long(start), number.end());
}

// The bits of a big-endian number.
size_t bit_length(const Bytes& number) {
    const Bytes n = without_leading_zeros(number);
    if (n.empty())
        return 0;
    size_t bits = (n.size() - 1) * 8;
    for (uint8_t top = n[0]; top != 0; top >>= 1)
        ++bits;
    return bits;
}

// An exponent as messages show it: in decimal, or its size when longer than
// 64 bits.
std::string number_words(const Bytes& number) {
    const Bytes n = without_leading_zeros(number);
    if (n.size() <= 8) {
        unsigned long long value = 0;
        for (uint8_t b : n)
            value = value << 8 | b;
        return std::to_string(value);
    }
    return std::to_string(bit_length(n)) + "-bit number";
}

struct AskedFlag {
    CK_ATTRIBUTE_TYPE type;
    const char* name;
    bool value;
};

// What a root key's private half must be: on the token, behind the PIN,
// never given out, and good for signing only.
constexpr AskedFlag kPrivateFlags[] = {
    {CKA_TOKEN, "CKA_TOKEN", true},
    {CKA_PRIVATE, "CKA_PRIVATE", true},
    {CKA_SENSITIVE, "CKA_SENSITIVE", true},
    {CKA_EXTRACTABLE, "CKA_EXTRACTABLE", false},
    {CKA_SIGN, "CKA_SIGN", true},
    {CKA_DECRYPT, "CKA_DECRYPT", false},
    {CKA_UNWRAP, "CKA_UNWRAP", false},
    {CKA_SIGN_RECOVER, "CKA_SIGN_RECOVER", false},
    {CKA_DERIVE, "CKA_DERIVE", false},
};

// How the pair the token made differs from the one asked for, read back
// from the token; empty when it is the one asked for. A token may ignore a
// template without an error, so its success is not taken on trust.
std::string differences(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                        CK_OBJECT_HANDLE public_key, CK_OBJECT_HANDLE private_key,
                        const Bytes& exponent, const Bytes& id, const std::string& label) {
    std::string found;
    const auto add = [&found](const std::string& words) {
        found += (found.empty() ? "" : ", ") + words;
    };
    Bytes value;
    for (const AskedFlag& flag : kPrivateFlags) {
        const char* asked = flag.value ? "true" : "false";
        if (!read_attribute(module, session, private_key, flag.type, value) ||
            value.size() != sizeof(CK_BBOOL))
            add(std::string("the private key's ") + flag.name + " cannot be read (asked " + asked +
                ")");
        else if ((value[0] != CK_FALSE) != flag.value)
            add(std::string("the private key's ") + flag.name + " is " +
                (flag.value ? "false" : "true") + " (asked " + asked + ")");
    }
    // The numbers are the public key's; the private key must hold the same.
    Bytes n;
    Bytes e;
    if (!read_attribute(module, session, public_key, CKA_MODULUS, n) || n.empty())
        add("the public key's modulus cannot be read");
    else if (bit_length(n) != kModulusBits)
        add("the modulus has " + std::to_string(bit_length(n)) + " bits (asked " +
            std::to_string(kModulusBits) + ")");
    if (!read_attribute(module, session, public_key, CKA_PUBLIC_EXPONENT, e) || e.empty())
        add("the public key's exponent cannot be read");
    else if (without_leading_zeros(e) != exponent)
        add("the public exponent is " + number_words(e) + " (asked " + number_words(exponent) +
            ")");
    Bytes private_n;
    Bytes private_e;
    if (!read_attribute(module, session, private_key, CKA_MODULUS, private_n) ||
        !read_attribute(module, session, private_key, CKA_PUBLIC_EXPONENT, private_e) ||
        without_leading_zeros(private_n) != without_leading_zeros(n) ||
        without_leading_zeros(private_e) != without_leading_zeros(e))
        add("the private key does not hold the public key's modulus and exponent");
    const struct {
        CK_OBJECT_HANDLE object;
        const char* whose;
    } halves[] = {{public_key, "the public key's "}, {private_key, "the private key's "}};
    for (const auto& half : halves) {
        if (!read_attribute(module, session, half.object, CKA_ID, value) || value != id)
            add(std::string(half.whose) + "id is not " + id_words(id));
        if (!label.empty() && (!read_attribute(module, session, half.object, CKA_LABEL, value) ||
                               std::string(value.begin(), value.end()) != label))
            add(std::string(half.whose) + "label is not " + label);
    }
    return found;
}

} // namespace

TokenKeyOutcome generate_token_key(uint32_t exponent, const std::string& text, bool alongside) {
    using S = TokenKeyStatus;
    if (!generation_exponent_allowed(exponent))
        return {S::ExponentRefused, {}};
    const std::string shown = token_uri_shown(text);
    UriPtr uri(p11_kit_uri_new());
    if (!uri)
        return {S::UriUnusable, {}};
    const int parsed =
        p11_kit_uri_parse(text.c_str(), P11KitUriType(P11_KIT_URI_FOR_ANY), uri.get());
    if (parsed != P11_KIT_URI_OK)
        return {S::UriUnusable, {}, {},
                Reason(kUnusableUriWords, {shown, p11_kit_uri_message(parsed)})};
    if (p11_kit_uri_any_unrecognized(uri.get()))
        return {S::UriUnusable, {}, {},
                Reason("%1: the URI has an attribute this program does not know", {shown})};

    Modules modules;
    if (Reason why = modules.load(p11_kit_uri_get_module_path(uri.get()), shown); !why.empty())
        return {S::ModuleUnusable, {}, {}, why};
    Token token{};
    Reason why;
    switch (find_one_token(modules, uri.get(), shown, token, why)) {
    case TokenSearch::Found:
        break;
    case TokenSearch::None:
        return {S::NoToken, {}, {}, why};
    case TokenSearch::Several:
        return {S::SeveralTokens, {}, {}, why};
    }
    const std::string token_label = label_of(token.info);
    CK_FUNCTION_LIST* module = token.module;
    CK_RV opened = CKR_OK;
    const Pkcs11Session owned(module, token.slot, CKF_RW_SESSION, opened);
    if (!owned)
        return {S::SessionFailed, {}, {},
                Reason("%1: cannot open a read-write session with the token \"%2\": %3",
                       {shown, token_label, rv_text(opened)})};
    const CK_SESSION_HANDLE session = owned.get();
    // Logged in, the search below also sees the token's private objects.
    if (Reason refused = log_in_to_token(token, session, uri.get(), shown); !refused.empty())
        return {S::LoginFailed, {}, {}, refused};

    std::string label;
    if (CK_ATTRIBUTE* named = p11_kit_uri_get_attribute(uri.get(), CKA_LABEL))
        label.assign(static_cast<const char*>(named->pValue), named->ulValueLen);
    Bytes id;
    if (CK_ATTRIBUTE* named = p11_kit_uri_get_attribute(uri.get(), CKA_ID)) {
        const auto* p = static_cast<const uint8_t*>(named->pValue);
        id.assign(p, p + named->ulValueLen);
    }

    if (!alongside && !label.empty()) {
        std::string held = object_holding(
            module, session, {CKA_LABEL, const_cast<char*>(label.data()), label.size()});
        if (!held.empty())
            return {S::LabelTaken, "the token \"" + token_label + "\" already holds " + held};
    }
    // An id names one key pair: one that is taken is never given to a second
    // key, or the first key's URI would name two. Beside it (--force) the new
    // key takes a fresh id instead.
    std::string id_holder;
    if (!id.empty()) {
        id_holder = object_holding(module, session, {CKA_ID, id.data(), id.size()});
        if (!id_holder.empty() && !alongside)
            return {S::IdTaken, "the token \"" + token_label + "\" already holds " + id_holder};
    }
    if (id.empty() || !id_holder.empty()) {
        if (!fresh_id(module, session, id))
            return {S::RandomFailed, {}};
    }

    // e big-endian, without leading zero bytes.
    Bytes e;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!e.empty() || ((exponent >> shift) & 0xFF) != 0)
            e.push_back(uint8_t(exponent >> shift));
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ULONG bits = kModulusBits;
    CK_ATTRIBUTE public_template[] = {
        {CKA_TOKEN, &yes, sizeof yes},          {CKA_VERIFY, &yes, sizeof yes},
        {CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e.data(), e.size()},
        {CKA_ID, id.data(), id.size()},         {CKA_LABEL, label.data(), label.size()},
    };
    CK_ATTRIBUTE private_template[std::size(kPrivateFlags) + 2];
    CK_ULONG private_count = 0;
    for (const AskedFlag& flag : kPrivateFlags)
        private_template[private_count++] = {flag.type, flag.value ? &yes : &no, sizeof yes};
    private_template[private_count++] = {CKA_ID, id.data(), id.size()};
    // Without a label the key has none.
    if (!label.empty())
        private_template[private_count++] = {CKA_LABEL, label.data(), label.size()};
    const CK_ULONG public_count = std::size(public_template) - (label.empty() ? 1 : 0);
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE public_key = 0;
    CK_OBJECT_HANDLE private_key = 0;
    if (const CK_RV rv =
            module->C_GenerateKeyPair(session, &mechanism, public_template, public_count,
                                      private_template, private_count, &public_key, &private_key);
        rv != CKR_OK)
        return {S::GenerationFailed, {}, {},
                Reason("%1: the token \"%2\" generated no key pair: %3",
                       {shown, token_label, rv_text(rv)})};
    const std::string wrong =
        differences(module, session, public_key, private_key, e, id, label);
    if (!wrong.empty()) {
        // Ours, seconds old, and not the key asked for: nobody may use it.
        std::string kept;
        for (CK_OBJECT_HANDLE object : {private_key, public_key})
            if (const CK_RV rv = module->C_DestroyObject(session, object); rv != CKR_OK)
                kept += std::string(kept.empty() ? "" : "; ") + "C_DestroyObject failed: " +
                        rv_text(rv);
        if (kept.empty())
            return {S::KeyNotAsAsked, {}, {},
                    Reason("%1: the token \"%2\" made another key pair than asked: %3; both "
                           "halves were destroyed",
                           {shown, token_label, wrong})};
        return {S::KeyNotAsAsked, {}, {},
                Reason("%1: the token \"%2\" made another key pair than asked: %3; destroying "
                       "it failed (%4), remove %5 from the token by hand",
                       {shown, token_label, wrong, kept, object_uri(token.info, label, id)})};
    }
    return {S::Ok, object_uri(token.info, label, id), id_holder};
}

} // namespace varnolt::keys
