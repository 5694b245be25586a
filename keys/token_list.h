#pragma once

// What p11-kit sees: each PKCS #11 module, the tokens it reaches and the RSA
// keys on them, for the engineer who meets "no token matches" and for
// scripts. Public key objects are read without a login; on a token that
// requires one, private key objects are listed only when the listing logs in
// (the PIN by the rules of token_key.h, asked once per token).
//
// A PIN goes only where it was meant: the URI's PIN and VARNOLT_PKCS11_PIN
// go to a token only when it is the one token among those listed (all the
// modules', or those a "pkcs11:" URI names) that needs a login; every other
// token is asked on the PIN prompt (the terminal), once, or left without a
// login when there is none.
#include "common/reason.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnolt::keys {

struct ListedKey {
    std::string uri;   // token, object and id, as p11-kit formats them; no PIN, no module
    std::string label; // CKA_LABEL
    bool private_key;  // a private key object, else a public key object
    uint32_t bits;     // the modulus's size; 0 when the token does not give it
    bool sign;         // CKA_SIGN: the token signs with it (public key objects: false)
    // CKA_EXTRACTABLE of a private key; public key objects have no such flag
    // (`extractable_known` false).
    bool extractable_known;
    bool extractable;
};

struct ListedToken {
    std::string uri; // the token alone, as p11-kit formats it: what names it
    std::string label;
    std::string manufacturer;
    std::string model;
    std::string serial;
    bool initialized;
    bool login_required;
    bool pin_locked;          // CKF_USER_PIN_LOCKED
    bool private_keys_listed; // no login needed, or the login worked
    // No login was tried: the token needs one, it is not the token named
    // (the PIN given is not for it), and there is no prompt to ask on.
    bool pin_withheld;
    Reason problem;           // why keys could not be listed (a failed login, a session)
    std::vector<ListedKey> keys;
};

struct ListedModule {
    std::string name;     // its file, or p11-kit's name for it
    bool usable;          // loaded and started
    Reason problem;       // why it could not be loaded or started
    std::string no_token; // when it reaches no token: what it said
    std::vector<ListedToken> tokens;
};

enum class TokenListStatus {
    Ok,
    UriRefused, // the URI is not a usable token URI (reason in `problem`)
};

struct TokenListing {
    TokenListStatus status = TokenListStatus::Ok;
    Reason problem;      // why the URI is refused
    bool logged_in;      // the listing was asked to log in
    std::vector<ListedModule> modules;
};

struct TokenQuery {
    const char* module_path = nullptr; // only the module at this path; null: p11-kit's
    const char* uri = nullptr;         // only the tokens this "pkcs11:" URI matches; null: all
    bool log_in = false;               // log in to each token that requires it
};

// The modules p11-kit is configured with, or only the one at the query's
// module path (or the URI's module-path); each with its tokens (only those
// the URI's token, slot and library attributes match, when it is given).
// With `log_in`, logs in to each token that requires it, by the rule above.
// Fails only for a URI it cannot use; a module, token or login that fails
// is described in its entry. Prints nothing but the PIN prompt.
[[nodiscard]] TokenListing list_tokens(const TokenQuery& query);

} // namespace varnolt::keys
