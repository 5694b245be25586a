#pragma once

// Keys that stay inside a PKCS #11 token (a hardware security module, a smart
// card), named by an RFC 7512 "pkcs11:" URI. p11-kit parses the URI and loads
// the module: the one given by module-path, else the modules p11-kit is
// configured with. The token signs the SHA-256 DigestInfo with CKM_RSA_PKCS,
// which gives the same bytes as signing the digest with the key in a file;
// where the key may not use it but CKM_SHA256_RSA_PKCS is offered, the token
// hashes the signed bytes itself (SignedMessage), to the same bytes. Keys of
// one operation share one login per token (token_session.h).
//
// The PIN comes from the URI's pin-value or pin-source, else the environment
// variable VARNOLT_PKCS11_PIN, else the PIN prompt the front-end installed
// (token_pin_source.h), else the key is refused. It is wiped after the login
// and never logged or kept in a reason; messages name the URI without its
// query and without a PIN attribute in its path (token_uri_shown).
//
// The key is the token's private key: its n and e are the private key
// object's own (or a public key object's that a signature of the private key
// verifies with), and a public key object the URI names that holds other
// numbers is refused rather than trusted.
#include "common/bytes.h"
#include "common/file_io.h"
#include "common/reason.h"
#include "keys/signing_key.h"
#include "keys/token_pin_source.h"

#include <cstdint>
#include <functional>
#include <string>

namespace varnolt::keys {

// "pkcs11:" at the start, in any case: a key argument that names a token.
[[nodiscard]] bool is_token_uri(const char* text);
// The URI as messages and the manifest name it: up to its query (the
// module's path differs between machines), without pin-value or pin-source.
[[nodiscard]] std::string token_uri_shown(const std::string& uri);

enum class TokenKeyUse {
    Presence,      // only whether the URI names a usable key: a public key object will do,
                   // read without the PIN; its numbers are not checked against the private
                   // key's, so use them only for a check that is made again with PublicNumbers
                   // or Sign (a build's checks before its first step)
    PublicNumbers, // n and e for an output: the private key's, checked as above; a public
                   // key object alone when the token holds no private key under the URI
    Sign,          // log in and find the private key
};

// How opening a key on a token ended.
enum class TokenKeyOpenStatus {
    Ok,
    UriUnusable,    // not a PKCS #11 URI, or one with an attribute this program does not know
    ModuleUnusable, // no module could be loaded or started
    NoToken,        // no token matches, or the modules reach none
    SeveralTokens,  // more than one token matches
    SessionFailed,  // no session with the token
    LoginFailed,    // no PIN, a wrong PIN, a locked PIN, a login the token failed
    NoKey,          // no key object matches
    SeveralKeys,    // more than one private key matches
    KeyUnusable,    // not RSA-2048 with a usable e, or its public half is another key's
    TokenFailed,    // the token failed a call while the key was looked for (or went away)
};

struct TokenKeyOpening {
    TokenKeyOpenStatus status = TokenKeyOpenStatus::Ok;
    SigningKey key; // empty unless Ok
    Reason reason;  // why not, starting with the URI as shown
};

// Opens the RSA key the URI names on its token. The key must be RSA with a
// modulus of exactly 2048 bits and a usable e below 2^32, as the boot ROM's
// 256-byte slots and 4-byte exponent fields need. Logs nothing.
[[nodiscard]] TokenKeyOpening open_token(const std::string& uri, TokenKeyUse use);

} // namespace varnolt::keys
