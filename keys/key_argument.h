#pragma once

// A key argument, opened the one way every tool, the recipe and the window
// open it: a "pkcs11:" URI is opened on its token for the use asked, a file
// is read and its private key imported (or, where a signature made elsewhere
// is checked, its "PUBLIC KEY"), and the key is held to the boot ROM's rules
// (key_rules.h). The result carries its status and its reason; nothing is
// logged.
#include "common/bytes.h"
#include "common/reason.h"
#include "keys/key_rules.h"
#include "keys/signing_key.h"
#include "keys/token_key.h"

#include <string>

namespace varnolt::keys {

// What a key argument is, and what may stand there.
struct KeyArgument {
    const char* path = nullptr; // a key file's path or a "pkcs11:" URI
    // What the key is opened for on a token; for a file, Sign asks for the
    // private key unless `public_allowed`.
    TokenKeyUse use = TokenKeyUse::Sign;
    // False where the tool needs numbers a token never gives out (d).
    bool token_allowed = true;
    // A "PUBLIC KEY" PEM file will do: a signature made elsewhere is checked.
    bool public_allowed = false;
    KeySize size = KeySize::Slot;
    // What reasons call the key, when not its path (or URI without its PIN).
    const char* name = nullptr;
};

enum class KeyStatus {
    Ok,
    OpenFailed, // the key file cannot be opened
    NoMemory,   // ... held in memory
    ReadFailed, // ... read in full, or is too large
    OnToken,    // a "pkcs11:" URI where only a key file will do
    Unusable,   // no usable key there (the file's contents, the token's answer, e unusable)
    SizeWrong,  // the key breaks a size rule: n, the width of e, or d
};

struct OpenedKey {
    KeyStatus status = KeyStatus::Ok;
    SigningKey key; // set on Ok
    Reason reason;  // why, on a failure

    [[nodiscard]] bool ok() const { return status == KeyStatus::Ok; }
};

inline constexpr char kKeyOnTokenWords[] =
    "%1: the key is on a PKCS #11 token, and the token never gives out the private exponent d";
inline constexpr char kTokenKeyUnusableWords[] = "%1: the key cannot be opened on its token";

// The name reasons give the argument: its `name`, a token's URI as shown
// (token_uri_shown), or the path.
[[nodiscard]] std::string key_argument_name(const KeyArgument& argument);

// Reads the key file whole into `file` (a token's URI needs no reading);
// the key is not opened. A tool that checks its outputs before opening the
// key reads first, then passes the bytes to open_key.
[[nodiscard]] OpenedKey read_key(const KeyArgument& argument, SecureBytes& file);

// A "PUBLIC KEY" (SubjectPublicKeyInfo) PEM file's RSA key, as genrotkpub
// writes it; the key rules are not applied.
[[nodiscard]] OpenedKey public_key_in_file(const uint8_t* data, size_t size,
                                           const std::string& name);
// The key in a key file's bytes, named `name` in reasons: its private key by
// the key file rules, or, when `public_allowed`, a "PUBLIC KEY" PEM file's
// key. The key rules are not applied: open_key applies them.
[[nodiscard]] OpenedKey key_in_file(const SecureBytes& file, const std::string& name,
                                    bool public_allowed);

// Opens the key and applies the key rules. `file` holds the key file's bytes
// already read, or is null: then the file is read here.
[[nodiscard]] OpenedKey open_key(const KeyArgument& argument, const SecureBytes* file = nullptr);

} // namespace varnolt::keys
