/*
 * Turns a pkcs11: URI into a SigningKey for a key held on a token. open_token() parses the URI,
 * loads or reuses the modules, finds the single matching token, opens a session, logs in where
 * needed, and then looks for exactly one private key. Its public numbers are read and compared
 * with the matching public key objects before any key is returned. Only for signing are the
 * session and modules passed on to a signer; otherwise the result holds public numbers alone.
 */
#include "keys/token_key.h"

#include "common/shown_text.h"
#include "keys/key_file.h"
#include "keys/pkcs11_handles.h"
#include "keys/token_login.h"
#include "keys/token_modules.h"
#include "keys/token_object_checks.h"
#include "keys/token_session.h"
#include "keys/token_signer.h"

#include <p11-kit/p11-kit.h>
#include <p11-kit/uri.h>

#include <cstring>
#include <memory>
#include <strings.h>
#include <utility>

namespace varnolt::keys {
namespace {

using S = TokenKeyOpenStatus;

TokenKeyOpening refused(TokenKeyOpenStatus status, Reason reason) {
    TokenKeyOpening opening;
    opening.status = status;
    opening.reason = std::move(reason);
    return opening;
}

// With a null signer the resulting key can check signatures but cannot make them.
TokenKeyOpening opened(ossl::PkeyPtr key, std::unique_ptr<DigestSigner> signer,
                       const std::string& shown) {
    TokenKeyOpening opening;
    opening.key = SigningKey(std::move(key), std::move(signer), shown);
    return opening;
}

// A search the token failed is the token's fault, not a missing key.
TokenKeyOpening search_failed(const std::string& shown, const std::string& label, CK_RV rv) {
    return refused(S::TokenFailed, Reason("%1: the token \"%2\" failed the search for the key: %3",
                                          {shown, label, rv_text(rv)}));
}

// The key of a public key object, as Presence or PublicNumbers take it.
TokenKeyOpening public_half(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                            CK_OBJECT_HANDLE object, const std::string& shown) {
    // Needs no private key object, so the result comes without a signer.
    Reason why;
    ossl::PkeyPtr key = public_object_key(module, session, object, shown, why);
    if (!key)
        return refused(S::KeyUnusable, why);
    return opened(std::move(key), nullptr, shown);
}

} // namespace

bool is_token_uri(const char* text) {
    // The scheme matches in any letter case, so "PKCS11:" counts too; the 7 is the length of
    // "pkcs11:" with its colon.
    return text != nullptr && ::strncasecmp(text, "pkcs11:", 7) == 0;
}

std::string token_uri_shown(const std::string& uri) {
    // The query after '?' is where a URI carries pin-value, so it is cut off first:
    // "pkcs11:token=T?pin-value=1234" leaves "pkcs11:token=T". A URI without '?' is passed on
    // whole, because substr() takes npos as up to the end.
    return token_uri_without_pin(std::string_view(uri).substr(0, uri.find('?')));
}

TokenKeyOpening open_token(const std::string& text, TokenKeyUse use) {
    // Messages use this form and not `text`, which may hold the PIN.
    const std::string shown = token_uri_shown(text);
    UriPtr uri(p11_kit_uri_new());
    if (!uri)
        return refused(S::UriUnusable, Reason(kUnusableUriWords, {shown, "out of memory"}));
    const int parsed =
        p11_kit_uri_parse(text.c_str(), P11KitUriType(P11_KIT_URI_FOR_ANY), uri.get());
    if (parsed != P11_KIT_URI_OK)
        return refused(S::UriUnusable,
                       Reason(kUnusableUriWords, {shown, p11_kit_uri_message(parsed)}));
    if (p11_kit_uri_any_unrecognized(uri.get()))
        return refused(S::UriUnusable,
                       Reason("%1: the URI has an attribute this program does not know; it "
                              "would match no key",
                              {shown}));

    // An operation's keys share its loaded modules, and with them the logins.
    const char* module_path = p11_kit_uri_get_module_path(uri.get());
    // May be null, and then the modules belong to this call and to the signer it may create.
    TokenSessions* sessions = TokenSessions::current();
    std::shared_ptr<Modules> modules;
    if (sessions != nullptr)
        modules = std::static_pointer_cast<Modules>(
            sessions->modules(module_path != nullptr ? module_path : ""));
    if (!modules) {
        modules = std::make_shared<Modules>();
        if (Reason why = modules->load(module_path, shown); !why.empty())
            return refused(S::ModuleUnusable, why);
        // Stored only after a successful load, so a later key of the operation does not pick up
        // modules that failed.
        if (sessions != nullptr)
            sessions->modules(module_path != nullptr ? module_path : "") = modules;
    }
    Token token{};
    Reason why;
    switch (find_one_token(*modules, uri.get(), shown, token, why)) {
    case TokenSearch::Found:
        break;
    case TokenSearch::None:
        return refused(S::NoToken, why);
    case TokenSearch::Several:
        return refused(S::SeveralTokens, why);
    }
    const std::string label = label_of(token.info);
    CK_FUNCTION_LIST* module = token.module;
    CK_RV rv = CKR_OK;
    // No flags means a read-only session, which is enough for searching and signing. It is
    // declared after `modules`, so on an early return it closes before the modules can be
    // released.
    Pkcs11Session session(module, token.slot, 0, rv);
    if (!session)
        return refused(S::SessionFailed,
                       Reason("%1: cannot open a session with the token \"%2\": %3",
                              {shown, label, rv_text(rv)}));

    // Only that the key is there: a public key object will do, read without
    // the PIN.
    if (use == TokenKeyUse::Presence) {
        const FoundObjects found = uri_objects(module, session.get(), uri.get(), CKO_PUBLIC_KEY);
        if (found.rv != CKR_OK)
            return search_failed(shown, label, found.rv);
        // With no public object, or several, the answer is still open, and the search goes on to
        // the private key, with a login if the token wants one.
        if (found.objects.size() == 1)
            return public_half(module, session.get(), found.objects[0], shown);
    }
    // The login comes before the private key search because a token hides private objects until
    // then, and the key would look missing. A login holds for all of the process's sessions with
    // the token, so a second one is skipped.
    if ((token.info.flags & CKF_LOGIN_REQUIRED) != 0 && !logged_in(module, session.get()))
        if (Reason refusal = log_in_for_operation(token, session.get(), uri.get(), shown);
            !refusal.empty())
            return refused(S::LoginFailed, refusal);
    const FoundObjects found = uri_objects(module, session.get(), uri.get(), CKO_PRIVATE_KEY);
    if (found.rv != CKR_OK)
        return search_failed(shown, label, found.rv);
    if (found.objects.empty()) {
        // A token may hold a key's public half alone, as a public key file
        // does: then nothing can contradict it.
        if (use != TokenKeyUse::Sign) {
            // Searched after the login, so public key objects the token shows only to a logged-in
            // user are found as well. Anything but exactly one falls through to NoKey.
            const FoundObjects public_found =
                uri_objects(module, session.get(), uri.get(), CKO_PUBLIC_KEY);
            if (public_found.rv != CKR_OK)
                return search_failed(shown, label, public_found.rv);
            if (public_found.objects.size() == 1)
                return public_half(module, session.get(), public_found.objects[0], shown);
        }
        return refused(S::NoKey, Reason("%1: no private key on the token \"%2\" matches%3",
                                        {shown, label, object_words(uri.get())}));
    }
    // Refused rather than taking the first, since the order in which a token lists its objects
    // says nothing about which key was meant.
    if (found.objects.size() > 1)
        return refused(S::SeveralKeys,
                       Reason("%1: more than one private key on the token \"%2\" matches%3; "
                              "name one with object= or id=",
                              {shown, label, object_words(uri.get())}));
    const CK_OBJECT_HANDLE private_key = found.objects[0];
    // Chosen once and used both for reading the numbers and for the signer, so the two work with
    // the same mechanism.
    const CK_MECHANISM_TYPE mechanism =
        signing_mechanism(module, token.slot, session.get(), private_key);
    TokenNumbers numbers;
    ossl::PkeyPtr key =
        private_key_numbers(module, session.get(), private_key, mechanism, shown, numbers, why);
    if (!key)
        return refused(S::KeyUnusable, why);
    // Looks for public key objects that match the same URI, at most kMostPublicObjectsChecked of
    // them. One that contradicts the private key's numbers gets the key refused, whatever the use.
    const FoundObjects halves =
        uri_objects(module, session.get(), uri.get(), CKO_PUBLIC_KEY, kMostPublicObjectsChecked);
    if (halves.rv != CKR_OK)
        return search_failed(shown, label, halves.rv);
    if (Reason stray = public_objects_agree(module, session.get(), halves.objects, uri.get(),
                                            numbers, label, shown);
        !stray.empty())
        return refused(S::KeyUnusable, stray);
    // The numbers are all that is needed here, so the session closes on return.
    if (use != TokenKeyUse::Sign)
        return opened(std::move(key), nullptr, shown);
    // The returned SigningKey and the signer each own a key object, so the signer gets a copy.
    ossl::PkeyPtr verifier(EVP_PKEY_dup(key.get()));
    if (!verifier)
        return refused(S::KeyUnusable,
                       Reason("%1: the token's modulus and exponent make no RSA key", {shown}));
    // The private key handle is of use only while the session and its module live, so the signer
    // receives both. The local session is moved from, and its destructor then has nothing to
    // close.
    auto signer = std::make_unique<TokenSigner>(modules, std::move(session), private_key, mechanism,
                                                std::move(verifier), shown);
    return opened(std::move(key), std::move(signer), shown);
}

} // namespace varnolt::keys
