// Keys on a PKCS #11 token (SoftHSM2): the token's signature is the PEM
// file's, byte for byte, and every way a token key can be unusable is refused
// with a reason that says which.
#include "common/reason.h"
#include "format/signature.h"
#include "keys/token_key.h"
#include "keys/token_session.h"
#include "support/lying_pkcs11.h"
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdlib>
#include <p11-kit/pkcs11.h>

namespace varnolt {
namespace {

using keys::TokenKeyUse;
using test::ScopedEnv;
using test::SoftHsmToken;

const uint8_t kDigest[32] = {0x5a, 0x01, 0x02, 0x03, 0xfe, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                             0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0x0f, 0x1e,
                             0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4};

// What the last key opening or signing below said, for the checks and their
// messages.
std::string g_reason;

std::string take_reason() {
    std::string reason;
    reason.swap(g_reason);
    return reason;
}

keys::SigningKey open_token_key(const std::string& uri, TokenKeyUse use) {
    keys::TokenKeyOpening opening = keys::open_token(uri, use);
    g_reason = opening.reason.text();
    return std::move(opening.key);
}

unsigned long sign_digest(const keys::SigningKey& key, const keys::SignedMessage& message,
                          uint8_t* signature, size_t capacity, size_t& length) {
    Reason why;
    const unsigned long err = key.sign_digest(message, signature, capacity, length, why);
    g_reason = why.text();
    return err;
}

unsigned long sign_digest_reversed(const keys::SigningKey& key, const keys::SignedMessage& message,
                                   uint8_t* signature, size_t capacity, size_t& length) {
    Reason why;
    const unsigned long err = key.sign_digest_reversed(message, signature, capacity, length, why);
    g_reason = why.text();
    return err;
}

// Declines to give a PIN, as a closed dialog or a missing terminal does.
struct NoPrompt {
    NoPrompt() {
        keys::set_pin_prompt([](const std::string&, SecureBytes&) { return false; });
    }
    ~NoPrompt() { keys::set_pin_prompt({}); }
};

TEST(TokenKey, SignsTheDigestAsTheKeyFileDoes) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const std::string pin_file = token->folder + "/pin.txt";
    test::write_text(pin_file, std::string(SoftHsmToken::kPin) + "\n");
    struct Case {
        const char* what;
        std::string uri;
        const char* env_pin;
    } cases[] = {
        {"by label, pin-value", token->uri("object=root", "pin-value=5678"), nullptr},
        {"by id, pin-source file", token->uri("id=%01", "pin-source=file:" + pin_file), nullptr},
        {"by label and type, PIN from the environment", token->uri("object=root;type=private"),
         SoftHsmToken::kPin},
        {"modules p11-kit is configured with",
         std::string("pkcs11:token=varnolt;object=root?pin-value=5678"), nullptr},
    };
    const Bytes expected = test::rsassa_sign_digest(token->root_key, kDigest);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env(keys::kTokenPinVariable, c.env_pin);
        NoPrompt no_prompt;
        g_reason.clear();
        const keys::SigningKey key = open_token_key(c.uri, TokenKeyUse::Sign);
        ASSERT_TRUE(key) << take_reason();
        EXPECT_TRUE(key.on_token());
        EXPECT_EQ(key.name().find("pin"), std::string::npos) << key.name();
        Bytes signature(format::kSignatureSize);
        size_t length = 0;
        ASSERT_EQ(sign_digest(key, kDigest, signature.data(), signature.size(), length), 0u);
        EXPECT_EQ(signature, expected);
        EXPECT_EQ(test::key_number_be(key.key(), OSSL_PKEY_PARAM_RSA_N),
                  test::key_number_be(token->root_key, OSSL_PKEY_PARAM_RSA_N));
        // The stored order is the same bytes reversed.
        Bytes reversed(format::kSignatureSize);
        ASSERT_EQ(sign_digest_reversed(key, kDigest, reversed.data(), reversed.size(), length), 0u);
        EXPECT_TRUE(std::equal(reversed.rbegin(), reversed.rend(), expected.begin()));
    }
}

TEST(TokenKey, KeyGeneratedOnTheTokenSignsAndVerifiesWithOpenSsl) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const keys::SigningKey key =
        open_token_key(token->uri("object=made", "pin-value=5678"), TokenKeyUse::Sign);
    ASSERT_TRUE(key) << take_reason();
    uint8_t signature[format::kSignatureSize];
    size_t length = 0;
    ASSERT_EQ(sign_digest(key, kDigest, signature, sizeof signature, length), 0u);
    ASSERT_EQ(length, sizeof signature);
    EXPECT_TRUE(test::verify_digest_signature(token->made_public, kDigest, signature, length));
    signature[100] ^= 1;
    EXPECT_FALSE(test::verify_digest_signature(token->made_public, kDigest, signature, length));
}

// Whether a key is there is asked without the PIN, from the public key
// object; the numbers an output is made from are the private key's, read
// after the login.
TEST(TokenKey, PublicNumbersOfTheKeyPair) {
    REQUIRE_SOFTHSM_TOKEN(token);
    NoPrompt no_prompt;
    for (const auto& [use, pin] :
         {std::pair{TokenKeyUse::Presence, static_cast<const char*>(nullptr)},
          std::pair{TokenKeyUse::PublicNumbers, SoftHsmToken::kPin}}) {
        ScopedEnv env(keys::kTokenPinVariable, pin);
        for (const auto& [object, expected] :
             {std::pair{"object=image", token->image_key}, std::pair{"id=%05", token->made_public},
              std::pair{"object=lone", token->root_key}}) {
            SCOPED_TRACE(object);
            g_reason.clear();
            const keys::SigningKey key = open_token_key(token->uri(object), use);
            ASSERT_TRUE(key) << take_reason();
            EXPECT_FALSE(key.can_sign());
            for (const char* number : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E})
                EXPECT_EQ(test::key_number_be(key.key(), number),
                          test::key_number_be(expected, number));
        }
    }
}

// A public key object that is not the private key's other half is refused
// for every use that makes an output: its key hash, or a certificate holding
// it, would never verify a signature of the private key.
TEST(TokenKey, StrayPublicKeyObjectIsRefused) {
    REQUIRE_SOFTHSM_TOKEN(token);
    ScopedEnv env(keys::kTokenPinVariable, SoftHsmToken::kPin);
    NoPrompt no_prompt;
    const char* const stray =
        "the public key object on the token \"varnolt\" that matches object=stray is not the "
        "private key's other half (a stray public key)";
    struct Case {
        const char* what;
        std::string uri;
        TokenKeyUse use;
        const char* reason;
    } cases[] = {
        {"n and e by label", token->uri("object=stray"), TokenKeyUse::PublicNumbers, stray},
        {"signing by label", token->uri("object=stray"), TokenKeyUse::Sign, stray},
        {"n and e by id", token->uri("id=%06"), TokenKeyUse::PublicNumbers,
         "that matches id=%06 is not the private key's other half"},
        {"signing by label and id", token->uri("object=stray;id=%06"), TokenKeyUse::Sign,
         "that matches object=stray id=%06 is not the private key's other half"},
        // A public key alone has nothing to sign with.
        {"signing with a public key alone", token->uri("object=lone"), TokenKeyUse::Sign,
         "no private key on the token \"varnolt\" matches object=lone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reason.clear();
        EXPECT_FALSE(open_token_key(c.uri, c.use));
        const std::string reason = take_reason();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// A second key of one operation on a token the first one logged in to asks
// for no PIN; once the first is gone, the PIN is needed again.
TEST(TokenKey, OneLoginServesTheKeysOfAnOperation) {
    REQUIRE_SOFTHSM_TOKEN(token);
    test::CountingPinPrompt prompt(SoftHsmToken::kPin);
    {
        const keys::SigningKey root = open_token_key(token->uri("object=root"), TokenKeyUse::Sign);
        ASSERT_TRUE(root) << take_reason();
        const keys::SigningKey image =
            open_token_key(token->uri("object=image"), TokenKeyUse::PublicNumbers);
        ASSERT_TRUE(image) << take_reason();
        EXPECT_EQ(prompt.asked, 1);
    }
    const keys::SigningKey again =
        open_token_key(token->uri("object=image"), TokenKeyUse::PublicNumbers);
    EXPECT_TRUE(again) << take_reason();
    EXPECT_EQ(prompt.asked, 2);
}

TEST(TokenKey, UnusableKeysAreRefusedWithTheirReason) {
    REQUIRE_SOFTHSM_TOKEN(token);
    struct Case {
        const char* what;
        std::string uri;
        TokenKeyUse use;
        const char* reason;
    } cases[] = {
        {"wrong PIN", token->uri("object=root", "pin-value=0000"), TokenKeyUse::Sign,
         "refused the PIN (wrong PIN)"},
        {"wrong PIN in the path", token->uri("object=root;pin-value=0000"), TokenKeyUse::Sign,
         "pkcs11:token=varnolt;object=root: the token \"varnolt\" refused the PIN (wrong PIN)"},
        {"no PIN anywhere", token->uri("object=root"), TokenKeyUse::Sign,
         "needs its PIN: give pin-value or pin-source in the URI, set VARNOLT_PKCS11_PIN"},
        {"unreadable pin-source", token->uri("object=root", "pin-source=/nonexistent/pin"),
         TokenKeyUse::Sign, "cannot read the PIN from pin-source /nonexistent/pin"},
        {"missing object", token->uri("object=nothing", "pin-value=5678"), TokenKeyUse::Sign,
         "no private key on the token \"varnolt\" matches object=nothing"},
        {"missing id", token->uri("id=%77", "pin-value=5678"), TokenKeyUse::PublicNumbers,
         "no private key on the token \"varnolt\" matches id=%77"},
        {"several keys", token->uri("type=private", "pin-value=5678"), TokenKeyUse::Sign,
         "more than one private key"},
        {"EC key", token->uri("object=ec", "pin-value=5678"), TokenKeyUse::Sign,
         "is not an RSA key"},
        {"EC public key", token->uri("object=ec"), TokenKeyUse::Presence, "is not an RSA key"},
        {"1024-bit key", token->uri("object=small", "pin-value=5678"), TokenKeyUse::Sign,
         "has a 1024-bit modulus; the boot ROM takes only 2048-bit RSA keys"},
        {"module that is not there",
         "pkcs11:token=varnolt;object=root?module-path=/nonexistent/libnone.so&pin-value=5678",
         TokenKeyUse::Sign, "cannot load the PKCS #11 module /nonexistent/libnone.so"},
        {"module that is not there, PIN in the path",
         "pkcs11:token=varnolt;pin-value=5678;object=root?module-path=/nonexistent/libnone.so",
         TokenKeyUse::Sign,
         "pkcs11:token=varnolt;object=root: cannot load the PKCS #11 module "
         "/nonexistent/libnone.so"},
        {"no such token", "pkcs11:token=absent;object=root?module-path=" + token->module_path,
         TokenKeyUse::Sign, "no token matches (tokens present: \"varnolt\""},
        {"not a URI", "pkcs11:object=%zz", TokenKeyUse::Sign, "not a usable PKCS #11 URI"},
    };
    ScopedEnv env(keys::kTokenPinVariable, nullptr);
    NoPrompt no_prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reason.clear();
        const keys::SigningKey key = open_token_key(c.uri, c.use);
        EXPECT_FALSE(key);
        const std::string reason = take_reason();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The message names the URI without its query: never the PIN.
        EXPECT_EQ(reason.find("0000"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("5678"), std::string::npos) << reason;
    }
}

TEST(TokenKey, TokenUrisAreToldFromPaths) {
    for (const auto& [text, is_uri] :
         {std::pair{"pkcs11:object=root", true}, std::pair{"PKCS11:object=root", true},
          std::pair{"root.pem", false}, std::pair{"./pkcs11:root", false},
          std::pair{"pkcs11", false}}) {
        EXPECT_EQ(keys::is_token_uri(text), is_uri) << text;
    }
}

// One operation's keys on one token share its login: the PIN is asked once,
// however many keys it opens and for whatever use; a refused PIN is not
// tried again. Its end logs the token out: the next operation asks anew.
TEST(TokenKey, AnOperationLogsInOncePerToken) {
    REQUIRE_SOFTHSM_TOKEN(token);
    ScopedEnv env(keys::kTokenPinVariable, nullptr);
    {
        test::CountingPinPrompt prompt(SoftHsmToken::kPin);
        {
            const keys::TokenSessions sessions;
            const keys::TokenSessions joined; // a nested operation shares the outer one's login
            const keys::SigningKey root =
                open_token_key(token->uri("object=root"), TokenKeyUse::Sign);
            ASSERT_TRUE(root) << take_reason();
            for (const char* object : {"object=image", "object=root", "id=%02"})
                for (TokenKeyUse use : {TokenKeyUse::PublicNumbers, TokenKeyUse::Sign}) {
                    const keys::SigningKey key = open_token_key(token->uri(object), use);
                    EXPECT_TRUE(key) << object << ": " << take_reason();
                }
            uint8_t signature[format::kSignatureSize];
            size_t length = 0;
            ASSERT_EQ(sign_digest(root, kDigest, signature, sizeof signature, length), 0u);
            EXPECT_TRUE(test::verify_digest_signature(token->root_key, kDigest, signature, length));
            EXPECT_EQ(prompt.asked, 1);
        }
        const keys::TokenSessions next;
        EXPECT_TRUE(open_token_key(token->uri("object=image"), TokenKeyUse::Sign));
        EXPECT_EQ(prompt.asked, 2);
    }
    test::CountingPinPrompt wrong("0000");
    const keys::TokenSessions sessions;
    for (const char* object : {"object=root", "object=image", "object=root"}) {
        SCOPED_TRACE(object);
        g_reason.clear();
        EXPECT_FALSE(open_token_key(token->uri(object), TokenKeyUse::Sign));
        const std::string reason = take_reason();
        EXPECT_NE(reason.find(std::string("pkcs11:token=varnolt;") + object +
                              ": the token \"varnolt\" refused the PIN (wrong PIN)"),
                  std::string::npos)
            << reason;
    }
    EXPECT_EQ(wrong.asked, 1);
}

// A key whose token allows it CKM_SHA256_RSA_PKCS only (not raw RSA) signs
// by giving the token the signed bytes to hash: the same signature the key
// file makes. Given only a digest it cannot sign, and says why.
TEST(TokenKey, AKeyWithoutRawRsaSignsTheMessageThroughTheTokensHashing) {
    REQUIRE_SOFTHSM_TOKEN(token);
    test::add_private_key_alone(*token, token->root_key, "hashroot", 0x08, true);
    // The token itself refuses raw RSA for the key.
    EXPECT_NE(test::sign_init_result(*token, "hashroot", CKM_RSA_PKCS), CKR_OK);
    EXPECT_EQ(test::sign_init_result(*token, "hashroot", CKM_SHA256_RSA_PKCS), CKR_OK);

    const keys::SigningKey key =
        open_token_key(token->uri("object=hashroot", "pin-value=5678"), TokenKeyUse::Sign);
    ASSERT_TRUE(key) << take_reason();
    const keys::SigningKey file(ossl::PkeyPtr(EVP_PKEY_dup(token->root_key)), "root.pem");
    for (size_t size : {size_t(1), size_t(524), size_t(70000)}) {
        SCOPED_TRACE(size);
        Bytes message(size);
        for (size_t i = 0; i < size; ++i)
            message[i] = uint8_t(i * 13 + 7);
        uint8_t digest[format::kSha256Size];
        ASSERT_EQ(format::sha256(message.data(), message.size(), digest), 0u);
        const keys::SignedMessage signed_message(digest, message.data(), message.size());
        Bytes on_token(format::kSignatureSize), from_file(format::kSignatureSize);
        size_t length = 0;
        ASSERT_EQ(
            sign_digest_reversed(key, signed_message, on_token.data(), on_token.size(), length), 0u)
            << take_reason();
        ASSERT_EQ(
            sign_digest_reversed(file, signed_message, from_file.data(), from_file.size(), length),
            0u);
        EXPECT_EQ(on_token, from_file);
        std::reverse(on_token.begin(), on_token.end());
        EXPECT_TRUE(
            test::verify_digest_signature(token->root_key, digest, on_token.data(), length));
    }
    g_reason.clear();
    uint8_t signature[format::kSignatureSize];
    size_t length = 0;
    EXPECT_NE(sign_digest(key, kDigest, signature, sizeof signature, length), 0u);
    EXPECT_NE(take_reason().find("only by hashing the signed bytes itself"), std::string::npos);
}

// A token that fails, goes away or refuses mid-way: the key is refused with
// a status and a reason that names the fault, in the opening's own result
// (nothing noted beside it).
TEST(TokenKey, ATokenThatFailsIsRefusedWithItsStatus) {
    REQUIRE_SOFTHSM_TOKEN(token);
    using S = keys::TokenKeyOpenStatus;
    struct Case {
        const char* what;
        const char* lies;
        const char* pin;
        TokenKeyUse use;
        S status;
        const char* reason;
    } cases[] = {
        {"wrong PIN", "", "0000", TokenKeyUse::Sign, S::LoginFailed,
         ": the token \"varnolt\" refused the PIN (wrong PIN)"},
        {"the login fails", "fail.C_Login=1", SoftHsmToken::kPin, TokenKeyUse::Sign, S::LoginFailed,
         ": cannot log in to the token \"varnolt\": "},
        {"no session", "fail.C_OpenSession=1", SoftHsmToken::kPin, TokenKeyUse::Sign,
         S::SessionFailed, ": cannot open a session with the token \"varnolt\": "},
        {"the search fails", "fail.C_FindObjectsInit=1", nullptr, TokenKeyUse::Presence,
         S::TokenFailed, ": the token \"varnolt\" failed the search for the key: "},
        {"the second search fails", "fail.C_FindObjects=2", SoftHsmToken::kPin,
         TokenKeyUse::PublicNumbers, S::TokenFailed,
         ": the token \"varnolt\" failed the search for the key: "},
        {"the token is gone after the login", "drop.C_FindObjectsInit=1", SoftHsmToken::kPin,
         TokenKeyUse::Sign, S::TokenFailed,
         ": the token \"varnolt\" failed the search for the key: "},
    };
    NoPrompt no_prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::LyingToken lying(*token, c.lies);
        ScopedEnv env(keys::kTokenPinVariable, c.pin);
        g_reason.clear();
        const keys::TokenKeyOpening opening = keys::open_token(lying.uri("object=root"), c.use);
        EXPECT_FALSE(opening.key);
        EXPECT_EQ(opening.status, c.status) << opening.reason.text();
        EXPECT_EQ(opening.reason.text().rfind(
                      std::string("pkcs11:token=varnolt;object=root") + c.reason, 0),
                  0u)
            << opening.reason.text();
        EXPECT_EQ(take_reason(), "");
    }
}

// The token's signature is checked before anybody can use it: a wrong one,
// or none, is refused with the reason, and the number the log line shows is
// never the token's own error code (a CKR_ value read as OpenSSL's).
TEST(TokenKey, AWrongOrMissingSignatureIsRefused) {
    REQUIRE_SOFTHSM_TOKEN(token);
    struct Case {
        const char* lies;
        const char* reason;
    } cases[] = {
        {"flip-signature=0", "the token's signature does not verify with its public key"},
        {"flip-signature=255", "the token's signature does not verify with its public key"},
        {"fail.C_Sign=1", "the token did not sign: "},
        {"fail.C_SignInit=1", "the token did not sign: "},
        {"drop.C_SignInit=1", "the token did not sign: "},
    };
    ScopedEnv env(keys::kTokenPinVariable, SoftHsmToken::kPin);
    NoPrompt no_prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lies);
        const test::LyingToken lying(*token, c.lies);
        g_reason.clear();
        const keys::SigningKey key =
            keys::open_token(lying.uri("object=root"), TokenKeyUse::Sign).key;
        ASSERT_TRUE(key) << take_reason();
        Bytes signature(format::kSignatureSize, 0);
        size_t length = 0;
        EXPECT_EQ(sign_digest(key, kDigest, signature.data(), signature.size(), length), 1u);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(signature, Bytes(format::kSignatureSize, 0));
        const std::string reason = take_reason();
        EXPECT_EQ(reason.rfind(std::string("pkcs11:token=varnolt;object=root: ") + c.reason, 0), 0u)
            << reason;
    }
    // Told no lie, the same module signs as the key file does.
    const test::LyingToken honest(*token, "");
    const keys::SigningKey key = keys::open_token(honest.uri("object=root"), TokenKeyUse::Sign).key;
    ASSERT_TRUE(key);
    uint8_t signature[format::kSignatureSize];
    size_t length = 0;
    ASSERT_EQ(sign_digest(key, kDigest, signature, sizeof signature, length), 0u);
    EXPECT_TRUE(test::verify_digest_signature(token->root_key, kDigest, signature, length));
}

} // namespace
} // namespace varnolt
