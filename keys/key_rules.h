#pragma once

// The boot ROM's rules for an RSA key, the one place they are decided. Every
// key the tools take, from a file or from a token, meets them:
// - the public exponent e is odd, at least 3 and at most 32 bits (the key
//   certificate's field holds 4 bytes; with e = 1 any number is its own
//   signature);
// - the modulus n fills the 256-byte slots: exactly 2048 bits where a
//   signature or a certificate field takes it, or at least of 253 to 256
//   significant bytes (64 32-bit words) where the boot ROM's arithmetic takes
//   it as words (the root key hash, the image key data array);
// - for the certificate, d where the key has it is of 253 to 256 bytes too.
#include "common/reason.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <string>

namespace varnolt::keys {

// How much of n (and d) a use of the key needs.
enum class KeySize {
    Words,       // n and, for genimgkpriv, d as 64 words: n of 2017 to 2048 bits
    Certificate, // n of exactly 2048 bits; d, where the key has it, of 2017 to 2048
    Slot,        // n of exactly 2048 bits: its signature fills a 256-byte slot
};

// The first rule a key breaks, in the order the tools have always said them.
enum class KeyRuleFailure {
    None,
    ModulusSize,         // `bits` is n's
    ExponentTooWide,     // `bits` is e's
    ExponentUnusable,    // e even or below 3; `exponent` is e in decimal
    PrivateExponentSize, // `bits` is d's
};

struct KeyRuleCheck {
    KeyRuleFailure failure = KeyRuleFailure::None;
    int bits = 0;
    std::string exponent;

    [[nodiscard]] bool ok() const { return failure == KeyRuleFailure::None; }
};

// The rules over n, e and d (d null: a public key, or a key on a token).
[[nodiscard]] KeyRuleCheck check_key_numbers(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d,
                                             KeySize size);
// The same over an RSA key's numbers.
[[nodiscard]] KeyRuleCheck check_key_rules(const EVP_PKEY* key, KeySize size);

// Whether e alone is usable: odd, at least 3, at most 32 bits.
[[nodiscard]] bool exponent_usable(const BIGNUM* e);

// Where a key came from, for the words of its reason.
enum class KeyOrigin { File, Token };

// "NAME: why" for a broken rule; empty for none.
[[nodiscard]] Reason key_rule_reason(const KeyRuleCheck& check, const std::string& name,
                                     KeyOrigin origin = KeyOrigin::File);

// The words of each reason, for front-ends and tests that look them up.
inline constexpr char kModulusSizeWords[] = "%1: the modulus has %2 bits; a 2048-bit RSA key is needed";
inline constexpr char kExponentWidthWords[] =
    "%1: the public exponent has %2 bits; the key certificate holds at most 32";
inline constexpr char kExponentUnusableWords[] =
    "%1: public exponent %2 is not usable (it must be odd and at least 3)";
inline constexpr char kPrivateExponentSizeWords[] =
    "%1: the private exponent has %2 bits; a 2048-bit RSA key's has 2017 to 2048";
inline constexpr char kTokenModulusSizeWords[] =
    "%1: the token's key has a %2-bit modulus; the boot ROM takes only 2048-bit RSA keys";
inline constexpr char kTokenExponentWords[] = "%1: the token's key has a public exponent that is "
                                              "even, below 3 or wider than 32 bits";

} // namespace varnolt::keys
