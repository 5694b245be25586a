#pragma once

// What p11-kit sees: each PKCS #11 module, the tokens it reaches and the RSA
// keys on them, for the engineer who meets "no token matches" and for
// scripts. Public key objects are read without a login; on a token that
// requires one, private key objects are listed only when the listing logs in
// (the PIN by the rules of token_key.h, asked once per token).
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
    std::string label;
    std::string manufacturer;
    std::string model;
    std::string serial;
    bool initialized;
    bool login_required;
    bool pin_locked;          // CKF_USER_PIN_LOCKED
    bool private_keys_listed; // no login needed, or the login worked
    std::string problem;      // why keys could not be listed (a failed login, a session)
    std::vector<ListedKey> keys;
};

struct ListedModule {
    std::string name;     // its file, or p11-kit's name for it
    bool usable;          // loaded and started
    std::string problem;  // why it could not be loaded or started
    std::string no_token; // when it reaches no token: what it said
    std::vector<ListedToken> tokens;
};

struct TokenListing {
    bool logged_in; // the listing was asked to log in
    std::vector<ListedModule> modules;
};

// The modules p11-kit is configured with, or only the one at `module_path`
// when it is not null; with `log_in`, logs in to each token that requires
// it. Never fails as a whole: a module, token or login that fails is
// described in its entry. Prints nothing but the PIN prompt.
[[nodiscard]] TokenListing list_tokens(const char* module_path, bool log_in);

} // namespace varnolt::keys
