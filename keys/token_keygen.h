#pragma once

// An RSA-2048 key pair generated on a PKCS #11 token (C_GenerateKeyPair),
// never outside it: the private key sensitive, never extractable and only
// able to sign, nothing written to disk. The URI names the token and the new
// key's label (object) and id; without an id a fresh random one of 16 bytes
// is taken.
#include "common/reason.h"

#include <cstdint>
#include <string>

namespace varnolt::keys {

// How generating a key on a token ended, in step order.
enum class TokenKeyStatus {
    Ok,
    ExponentRefused,  // not one of kGenerationExponents
    UriUnusable,      // not a PKCS #11 URI, or one with an unknown attribute
    ModuleUnusable,   // no module could be loaded or started
    NoToken,          // no token matches, or the modules reach none
    SeveralTokens,    // more than one token matches
    SessionFailed,    // no read-write session with the token
    LoginFailed,      // no PIN, a wrong PIN, a locked PIN
    LabelTaken,       // an object with the label is on the token; `about` names it
    IdTaken,          // an object with the id is on the token; `about` names it
    RandomFailed,     // no fresh id from the OS's random source
    GenerationFailed, // the token made no key pair
    KeyNotAsAsked,    // the pair read back is not the one asked for; destroyed
};

struct TokenKeyOutcome {
    TokenKeyStatus status;
    // On Ok the URI that names the new key (its token, object and id; no
    // PIN, no module); on LabelTaken or IdTaken the object in the way.
    std::string about;
    // On Ok beside an object that holds the id asked for (alongside): that
    // object. The new key has a fresh id then.
    std::string id_holder = {};
    // Why it failed, starting with the URI as shown; empty on Ok and where
    // `about` says it.
    Reason reason = {};
};

// Generates the key pair on the one token `uri` names, logged in by the PIN
// rules of token_key.h. Unless `alongside` is set, an object already holding
// the label or the id is reported and nothing is made; with it the new key
// is made next to that object, which stays, and takes a fresh id when the
// id is taken (an id is never shared by two keys). The pair is read back
// from the token (the private key's flags, modulus size and exponent) and
// destroyed when the token made another than asked. Prints nothing, notes
// nothing: the reason is in the outcome.
[[nodiscard]] TokenKeyOutcome generate_token_key(uint32_t exponent, const std::string& uri,
                                                 bool alongside);

} // namespace varnolt::keys
