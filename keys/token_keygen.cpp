#include "keys/token_keygen.h"

#include "common/failure_reason.h"
#include "keys/genrsakey.h"
#include "keys/os_random.h"
#include "keys/token_key.h"
#include "keys/token_modules.h"

#include <cstring>
#include <iterator>

namespace varnolt::keys {
namespace {

constexpr CK_ULONG kModulusBits = 2048;
constexpr size_t kFreshIdSize = 16;

struct SessionCloser {
    CK_FUNCTION_LIST* module;
    CK_SESSION_HANDLE session;
    ~SessionCloser() { module->C_CloseSession(session); }
};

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
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG count = 0;
    if (module->C_FindObjectsInit(session, &attribute, 1) != CKR_OK)
        return {};
    const CK_RV rv = module->C_FindObjects(session, &object, 1, &count);
    module->C_FindObjectsFinal(session);
    if (rv != CKR_OK || count == 0)
        return {};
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
    if (parsed != P11_KIT_URI_OK) {
        note_failure(shown + ": not a usable PKCS #11 URI: " + p11_kit_uri_message(parsed));
        return {S::UriUnusable, {}};
    }
    if (p11_kit_uri_any_unrecognized(uri.get())) {
        note_failure(shown + ": the URI has an attribute this program does not know");
        return {S::UriUnusable, {}};
    }

    Modules modules;
    if (!modules.load(p11_kit_uri_get_module_path(uri.get()), shown))
        return {S::ModuleUnusable, {}};
    Token token{};
    switch (find_one_token(modules, uri.get(), shown, token)) {
    case TokenSearch::Found:
        break;
    case TokenSearch::None:
        return {S::NoToken, {}};
    case TokenSearch::Several:
        return {S::SeveralTokens, {}};
    }
    const std::string token_label = label_of(token.info);
    CK_FUNCTION_LIST* module = token.module;
    CK_SESSION_HANDLE session = 0;
    if (const CK_RV rv = module->C_OpenSession(token.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                               nullptr, nullptr, &session);
        rv != CKR_OK) {
        note_failure(shown + ": cannot open a read-write session with the token \"" + token_label +
                     "\": " + rv_text(rv));
        return {S::SessionFailed, {}};
    }
    const SessionCloser closer{module, session};
    // Logged in, the search below also sees the token's private objects.
    if (!log_in_to_token(token, session, uri.get(), shown))
        return {S::LoginFailed, {}};

    std::string label;
    if (CK_ATTRIBUTE* named = p11_kit_uri_get_attribute(uri.get(), CKA_LABEL))
        label.assign(static_cast<const char*>(named->pValue), named->ulValueLen);
    Bytes id;
    if (CK_ATTRIBUTE* named = p11_kit_uri_get_attribute(uri.get(), CKA_ID)) {
        const auto* p = static_cast<const uint8_t*>(named->pValue);
        id.assign(p, p + named->ulValueLen);
    }

    if (!alongside) {
        if (!label.empty()) {
            std::string held = object_holding(
                module, session, {CKA_LABEL, const_cast<char*>(label.data()), label.size()});
            if (!held.empty())
                return {S::LabelTaken, "the token \"" + token_label + "\" already holds " + held};
        }
        if (!id.empty()) {
            std::string held = object_holding(module, session, {CKA_ID, id.data(), id.size()});
            if (!held.empty())
                return {S::IdTaken, "the token \"" + token_label + "\" already holds " + held};
        }
    }
    if (id.empty()) {
        id.resize(kFreshIdSize);
        if (!fill_os_random(id.data(), id.size()))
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
    CK_ATTRIBUTE private_template[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_EXTRACTABLE, &no, sizeof no},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_ID, id.data(), id.size()},
        {CKA_LABEL, label.data(), label.size()},
    };
    // Without a label the key has none: the last attribute of each template.
    const CK_ULONG public_count = std::size(public_template) - (label.empty() ? 1 : 0);
    const CK_ULONG private_count = std::size(private_template) - (label.empty() ? 1 : 0);
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE public_key = 0;
    CK_OBJECT_HANDLE private_key = 0;
    if (const CK_RV rv =
            module->C_GenerateKeyPair(session, &mechanism, public_template, public_count,
                                      private_template, private_count, &public_key, &private_key);
        rv != CKR_OK) {
        note_failure(shown + ": the token \"" + token_label +
                     "\" generated no key pair: " + rv_text(rv));
        return {S::GenerationFailed, {}};
    }
    return {S::Ok, object_uri(token.info, label, id)};
}

} // namespace varnolt::keys
