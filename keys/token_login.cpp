/*
 * Logs sessions in to tokens and turns a failed login into a sentence for the user. Both entry
 * points end in log_in, which either leaves the PIN to the reader's keypad or fetches one with
 * find_pin and passes it to C_Login. log_in_to_token first checks that a login is needed at all.
 * log_in_for_operation keeps its state in the current TokenSessions, by module and slot: a session
 * that holds the login, and a refusal that later keys are given again without another attempt.
 */
#include "keys/token_login.h"

#include "common/bytes.h"
#include "common/shown_text.h"
#include "keys/token_pin_source.h"
#include "keys/token_session.h"

#include <iterator>

namespace varnolt::keys {
namespace {

constexpr char kWrongPinWords[] = "%1: the token %2 refused the PIN (wrong PIN)";
constexpr char kLockedPinWords[] = "%1: the token %2 has locked its PIN";
constexpr char kLoginFailedWords[] = "%1: cannot log in to the token %2: %3";

// A login refused earlier in the operation, said again for a later key: the
// same sentence, marked as not tried again.
struct Refusal {
    const char* first;
    const char* again;
};
constexpr Refusal kRefusals[] = {
    {kWrongPinWords, "%1: the token %2 refused the PIN (wrong PIN) (earlier in this operation; "
                     "not tried again)"},
    {kLockedPinWords,
     "%1: the token %2 has locked its PIN (earlier in this operation; not tried again)"},
    {kLoginFailedWords,
     "%1: cannot log in to the token %2: %3 (earlier in this operation; not tried again)"},
};

// `refusal` (whose %1 is the URI of the key that met it) said for the key
// `shown`.
Reason refused_again(const Reason& refusal, const std::string& shown) {
    // The match is on the sentence before its values are filled in, so log_in and kRefusals must
    // share the same constants. A refusal built from other words falls through to the general case
    // below.
    for (const Refusal& known : kRefusals)
        if (refusal.words == known.first) {
            Reason again(known.again, refusal.values);
            // The first value is the key's URI in these sentences, so only it is replaced. The
            // token's label and the error text stay as they were.
            again.values.front() = shown;
            return again;
        }
    // The PIN sources' sentences: the first key's words after its URI.
    std::string words = refusal.text();
    const std::string first = refusal.values.empty() ? std::string() : refusal.values.front();
    // The 2 counts the colon and space after the URI. With first "K1" and the text "K1: no PIN",
    // four characters go and "no PIN" is left to follow the new key's URI.
    if (!first.empty() && words.compare(0, first.size() + 2, first + ": ") == 0)
        words.erase(0, first.size() + 2);
    return Reason("%1: %2 (earlier in this operation; not tried again)", {shown, words});
}

Reason log_in(const Token& token, CK_SESSION_HANDLE session, P11KitUri* uri,
              const std::string& shown, bool named = true) {
    const std::string label = label_of(token.info);
    CK_RV rv;
    // A token with its own keypad is still sent a PIN when the user named it and the URI or
    // another source gave one; otherwise the null PIN tells the module to collect it on the
    // reader.
    if ((token.info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0 &&
        (!named || !pin_given(uri))) {
        // The PIN is entered on the reader's own keypad.
        rv = token.module->C_Login(session, CKU_USER, nullptr, 0);
    } else {
        SecureBytes pin;
        if (Reason none = find_pin(uri, label, shown, pin, named); !none.empty())
            return none;
        rv = token.module->C_Login(session, CKU_USER, pin.data(), pin.size());
    }
    // Login state in PKCS #11 belongs to the application and the token, not to one session, so a
    // login made through another session counts as success here.
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN)
        return {};
    const std::string quoted = quoted_owner_text(label);
    if (rv == CKR_PIN_INCORRECT)
        return Reason(kWrongPinWords, {shown, quoted});
    if (rv == CKR_PIN_LOCKED)
        return Reason(kLockedPinWords, {shown, quoted});
    return Reason(kLoginFailedWords, {shown, quoted, rv_text(rv)});
}

} // namespace

bool logged_in(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session) {
    // A failed query reads as not logged in, which leads to a login attempt rather than to a
    // wrongly assumed one.
    CK_SESSION_INFO info;
    return module->C_GetSessionInfo(session, &info) == CKR_OK &&
           (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS);
}

Reason log_in_to_token(const Token& token, CK_SESSION_HANDLE session, P11KitUri* uri,
                       const std::string& shown, bool named) {
    if ((token.info.flags & CKF_LOGIN_REQUIRED) == 0 || logged_in(token.module, session))
        return {};
    return log_in(token, session, uri, shown, named);
}

Reason log_in_for_operation(const Token& token, CK_SESSION_HANDLE session, P11KitUri* uri,
                            const std::string& shown) {
    TokenSessions* sessions = TokenSessions::current();
    if (sessions == nullptr)
        return log_in(token, session, uri, shown);
    TokenSessions::Login& login = sessions->login(token.module, token.slot);
    if (!login.refusal.empty())
        return refused_again(login.refusal, shown);
    // PKCS #11 ends a login when the application's last session with the token closes. This
    // session stays open between keys so that the login outlives the caller's own session.
    if (!login.session) {
        CK_RV rv = CKR_OK;
        login.session = Pkcs11Session(token.module, token.slot, 0, rv);
        // When the extra session cannot be opened, the caller's session is logged in instead and
        // nothing is recorded for later keys.
        if (!login.session)
            return log_in(token, session, uri, shown);
    }
    Reason refused = log_in(token, login.session.get(), uri, shown);
    if (refused.empty())
        login.logged_in = true;
    else
        login.refusal = refused;
    return refused;
}

} // namespace varnolt::keys
