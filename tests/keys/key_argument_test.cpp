// Key arguments of every kind, and keys that break one of the boot ROM's
// rules, through the one function that opens them: the status and the reason
// it gives are the ones the key certificate's back-end carries in its outcome,
// the command line prints (as a root key and as an image key) and the recipe
// refuses the key with. The keys are
// made with OpenSSL's own calls.
#include "keys/gencert.h"
#include "keys/key_argument.h"
#include "keys/key_rules.h"
#include "support/cli_in_process.h"
#include "support/image_fixture.h"
#include "support/test_support.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace varnolt {
namespace {

using keys::KeyStatus;
using test::TempDir;

ossl::BignumPtr number(EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &raw), 1) << name;
    return ossl::BignumPtr(raw);
}

ossl::BignumPtr word(unsigned long long value) {
    ossl::BignumPtr bn(BN_new());
    BN_set_word(bn.get(), 0);
    for (int shift = 56; shift >= 0; shift -= 8) {
        BN_lshift(bn.get(), bn.get(), 8);
        BN_add_word(bn.get(), (value >> shift) & 0xFF);
    }
    return bn;
}

// The 2048-bit test key with its public exponent replaced by `e`; d is e's
// inverse where there is one, else the test key's own (the key file rules
// refuse such an e before they look at d).
ossl::PkeyPtr key_with_exponent(unsigned long long e_value, int selection) {
    EVP_PKEY* base = test::test_rsa_key();
    ossl::BignumPtr n = number(base, OSSL_PKEY_PARAM_RSA_N);
    ossl::BignumPtr p = number(base, OSSL_PKEY_PARAM_RSA_FACTOR1);
    ossl::BignumPtr q = number(base, OSSL_PKEY_PARAM_RSA_FACTOR2);
    ossl::BignumPtr q_inv = number(base, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    ossl::BignumPtr e = word(e_value);
    if (selection == EVP_PKEY_PUBLIC_KEY)
        return test::rsa_key_from_numbers(
            {{OSSL_PKEY_PARAM_RSA_N, n.get()}, {OSSL_PKEY_PARAM_RSA_E, e.get()}}, selection);
    ossl::BnCtxPtr ctx(BN_CTX_new());
    ossl::BignumPtr p1(BN_dup(p.get())), q1(BN_dup(q.get())), phi(BN_new()), dp(BN_new()),
        dq(BN_new());
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_mul(phi.get(), p1.get(), q1.get(), ctx.get());
    ossl::BignumPtr d(BN_mod_inverse(nullptr, e.get(), phi.get(), ctx.get()));
    ERR_clear_error();
    if (!d)
        d = number(base, OSSL_PKEY_PARAM_RSA_D);
    BN_mod(dp.get(), d.get(), p1.get(), ctx.get());
    BN_mod(dq.get(), d.get(), q1.get(), ctx.get());
    return test::rsa_key_from_numbers({{OSSL_PKEY_PARAM_RSA_N, n.get()},
                                       {OSSL_PKEY_PARAM_RSA_E, e.get()},
                                       {OSSL_PKEY_PARAM_RSA_D, d.get()},
                                       {OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()},
                                       {OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()},
                                       {OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()},
                                       {OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()},
                                       {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, q_inv.get()}},
                                      selection);
}

std::string public_pem(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(n));
}

// 2^32 + 15: odd, 33 bits, and prime to the test key's p - 1 and q - 1.
constexpr unsigned long long kWideExponent = 0x10000000FULL;

struct KeyCase {
    const char* name;
    std::function<std::string()> file; // the key file's text; null: no file at all
    bool public_allowed;               // a signature made elsewhere is checked
    KeyStatus status;
    const char* reason; // after "PATH: "; for a missing file the whole reason
};

const std::vector<KeyCase>& key_cases() {
    static const std::vector<KeyCase> cases = {
        {"private key", [] { return test::pem_pkcs8(test::test_rsa_key()); }, false,
         KeyStatus::Ok, ""},
        {"public key file where a signature is checked",
         [] { return public_pem(test::test_rsa_key()); }, true, KeyStatus::Ok, ""},
        {"public key file where a private key is needed",
         [] { return public_pem(test::test_rsa_key()); }, false, KeyStatus::Unusable,
         "a public key; an RSA private key is needed"},
        {"missing file", nullptr, false, KeyStatus::OpenFailed,
         "cannot open %1: No such file or directory"},
        {"1024-bit private key", [] { return test::pem_pkcs8(test::test_rsa_key(1024)); }, false,
         KeyStatus::SizeWrong, "the modulus has 1024 bits; a 2048-bit RSA key is needed"},
        {"1024-bit public key", [] { return public_pem(test::test_rsa_key(1024)); }, true,
         KeyStatus::SizeWrong, "the modulus has 1024 bits; a 2048-bit RSA key is needed"},
        {"e = 1 private key",
         [] { return test::pem_pkcs1(key_with_exponent(1, EVP_PKEY_KEYPAIR).get()); }, false,
         KeyStatus::Unusable, "public exponent 1 is not usable (it must be odd and at least 3)"},
        {"e = 1 public key",
         [] { return public_pem(key_with_exponent(1, EVP_PKEY_PUBLIC_KEY).get()); }, true,
         KeyStatus::Unusable, "public exponent 1 is not usable (it must be odd and at least 3)"},
        {"even e private key",
         [] { return test::pem_pkcs1(key_with_exponent(65536, EVP_PKEY_KEYPAIR).get()); }, false,
         KeyStatus::Unusable,
         "public exponent 65536 is not usable (it must be odd and at least 3)"},
        {"even e public key",
         [] { return public_pem(key_with_exponent(65536, EVP_PKEY_PUBLIC_KEY).get()); }, true,
         KeyStatus::Unusable,
         "public exponent 65536 is not usable (it must be odd and at least 3)"},
        {"33-bit e private key",
         [] { return test::pem_pkcs1(key_with_exponent(kWideExponent, EVP_PKEY_KEYPAIR).get()); },
         false, KeyStatus::SizeWrong,
         "the public exponent has 33 bits; the key certificate holds at most 32"},
        {"33-bit e public key",
         [] { return public_pem(key_with_exponent(kWideExponent, EVP_PKEY_PUBLIC_KEY).get()); },
         true, KeyStatus::SizeWrong,
         "the public exponent has 33 bits; the key certificate holds at most 32"},
    };
    return cases;
}

std::string expected_reason(const KeyCase& c, const std::string& path) {
    const std::string words = c.reason;
    const size_t hole = words.find("%1");
    if (hole != std::string::npos)
        return words.substr(0, hole) + path + words.substr(hole + 2);
    return path + ": " + words;
}

keys::CertStatus cert_status(KeyStatus status) {
    switch (status) {
    case KeyStatus::Ok:
        return keys::CertStatus::Ok;
    case KeyStatus::OpenFailed:
        return keys::CertStatus::RootKeyOpenFailed;
    case KeyStatus::Unusable:
        return keys::CertStatus::RootKeyUnreadable;
    case KeyStatus::SizeWrong:
        return keys::CertStatus::RootKeySizeWrong;
    default:
        return keys::CertStatus::RootKeyReadFailed;
    }
}

TEST(KeyArgument, EveryKindAndEveryBrokenRuleGivesOneStatusAndReasonEverywhere) {
    for (const KeyCase& c : key_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string key = dir.file("key.pem");
        const std::string good = dir.file("good.pem");
        test::write_text(good, test::pem_pkcs8(test::test_rsa_key()));
        if (c.file)
            test::write_text(key, c.file());

        // The one function.
        const keys::OpenedKey opened = keys::open_key(
            {key.c_str(),
             c.public_allowed ? keys::TokenKeyUse::PublicNumbers : keys::TokenKeyUse::Sign, true,
             c.public_allowed, keys::KeySize::Certificate});
        EXPECT_EQ(opened.status, c.status);
        EXPECT_EQ(bool(opened.key), c.status == KeyStatus::Ok);
        if (c.status == KeyStatus::Ok) {
            EXPECT_TRUE(opened.reason.empty()) << opened.reason.text();
            EXPECT_EQ(EVP_PKEY_eq(opened.key.key(), test::test_rsa_key()), 1);
            EXPECT_EQ(opened.key.can_sign(), !c.public_allowed);
            continue;
        }
        const std::string reason = expected_reason(c, key);
        EXPECT_EQ(opened.reason.text(), reason);

        // The key certificate's back-end, the key as its root key.
        keys::OfflineSigning how;
        const std::string signature = dir.file("sig.bin");
        if (c.public_allowed)
            how.signature = signature.c_str();
        const keys::CertOutcome outcome =
            keys::build_key_certificate(key.c_str(), good.c_str(), 0, dir.file("cert.bin").c_str(), how);
        EXPECT_EQ(outcome.status, cert_status(c.status));
        EXPECT_EQ(outcome.detail.reason.text(), reason);

        // The command line.
        std::vector<std::string> args = {"gencert", key, good, "0", dir.file("cert.bin")};
        if (c.public_allowed)
            args.insert(args.end(), {"--signature", signature});
        const test::CliResult r = test::run_in_process(args, dir.path());
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("varnolt-cli: gencert: " + reason + "\n"), std::string::npos)
            << r.err;
        EXPECT_FALSE(test::file_exists(dir.file("cert.bin")));

        // Signing, the key as the image key of a certificate made with a good
        // root key.
        const std::string cert = dir.file("good_cert.bin");
        const std::string image = dir.file("img.bin");
        test::write_file(image, test::plain_image(64));
        ASSERT_EQ(test::run_in_process({"gencert", good, good, "0", cert}, dir.path()).status, 0);
        std::vector<std::string> sign = {"signimage", cert, key, image, dir.file("signed.bin")};
        if (c.public_allowed)
            sign.insert(sign.end(), {"--signature", signature});
        const test::CliResult signed_image = test::run_in_process(sign, dir.path());
        EXPECT_NE(signed_image.status, 0);
        EXPECT_NE(signed_image.err.find("varnolt-cli: signimage: " + reason + "\n"),
                  std::string::npos)
            << signed_image.err;
        EXPECT_FALSE(test::file_exists(dir.file("signed.bin")));

        // The recipe, which takes private key files only.
        if (c.public_allowed)
            continue;
        test::write_file(dir.file("app.bin"), Bytes(64, 0x5A));
        test::write_text(dir.file("recipe.toml"),
                         "[inputs]\nprogram = \"app.bin\"\nroot_key = \"" + key +
                             "\"\nimage_key = \"" + good + "\"\ncid = 0\n[steps]\nsign = true\n");
        const test::CliResult built =
            test::run_in_process({"build", dir.file("recipe.toml")}, dir.path());
        EXPECT_NE(built.status, 0);
        EXPECT_NE(built.err.find(reason), std::string::npos) << built.err;
    }
}

// A token's URI goes to the token, and only where a token's key will do: the
// image key data array needs d, which no token gives out.
TEST(KeyArgument, TokenUrisOpenOnTheirTokenWhereATokenWillDo) {
    const std::string uri = "pkcs11:token=absent;object=key?module-path=/nonexistent/module.so";
    const keys::OpenedKey on_token =
        keys::open_key({uri.c_str(), keys::TokenKeyUse::PublicNumbers, true, false,
                        keys::KeySize::Words});
    EXPECT_EQ(on_token.status, KeyStatus::Unusable);
    EXPECT_EQ(on_token.reason.text().rfind("pkcs11:token=absent;object=key: ", 0), 0u)
        << on_token.reason.text();

    const keys::OpenedKey file_only = keys::open_key(
        {uri.c_str(), keys::TokenKeyUse::PublicNumbers, false, false, keys::KeySize::Words});
    EXPECT_EQ(file_only.status, KeyStatus::OnToken);
    EXPECT_EQ(file_only.reason.text(),
              "pkcs11:token=absent;object=key: the key is on a PKCS #11 token, and the token "
              "never gives out the private exponent d");

    // The command line says the same of the token as the one function.
    TempDir dir;
    const test::CliResult r =
        test::run_in_process({"genrotkpub", uri, dir.file("out.pem"), dir.file("out.hash")},
                             dir.path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(on_token.reason.text()), std::string::npos) << r.err;
}

// A number of exactly `bits` bits, odd (n) or as given: only the sizes count.
ossl::BignumPtr of_bits(int bits) {
    ossl::BignumPtr bn(BN_new());
    BN_zero(bn.get());
    BN_set_bit(bn.get(), bits - 1);
    BN_set_bit(bn.get(), 0);
    return bn;
}

// Each use's size of n and d, and the order the rules are named in.
TEST(KeyRules, EachUseHoldsTheNumbersToItsSize) {
    using keys::KeyRuleFailure;
    using keys::KeySize;
    struct Case {
        int n_bits;
        unsigned long long e;
        int d_bits; // 0: no d (a public key, a token's key)
        KeySize size;
        KeyRuleFailure failure;
        int bits; // the number of bits named
    } cases[] = {
        {2048, 65537, 2048, KeySize::Slot, KeyRuleFailure::None, 0},
        {2040, 65537, 2040, KeySize::Words, KeyRuleFailure::None, 0},
        {2017, 3, 0, KeySize::Words, KeyRuleFailure::None, 0},
        {2016, 3, 0, KeySize::Words, KeyRuleFailure::ModulusSize, 2016},
        {2049, 65537, 0, KeySize::Words, KeyRuleFailure::ModulusSize, 2049},
        {2040, 65537, 2040, KeySize::Slot, KeyRuleFailure::ModulusSize, 2040},
        {2040, 65537, 0, KeySize::Certificate, KeyRuleFailure::ModulusSize, 2040},
        {2048, 65537, 2000, KeySize::Certificate, KeyRuleFailure::PrivateExponentSize, 2000},
        {2048, 65537, 2000, KeySize::Slot, KeyRuleFailure::None, 0},
        {2048, 0xFFFFFFFFULL, 0, KeySize::Slot, KeyRuleFailure::None, 0},
        {2048, kWideExponent, 0, KeySize::Words, KeyRuleFailure::ExponentTooWide, 33},
        {2048, 1, 0, KeySize::Slot, KeyRuleFailure::ExponentUnusable, 1},
        {2048, 65536, 2048, KeySize::Words, KeyRuleFailure::ExponentUnusable, 17},
        {1024, 1, 0, KeySize::Slot, KeyRuleFailure::ModulusSize, 1024},
        {2040, kWideExponent, 2000, KeySize::Certificate, KeyRuleFailure::ExponentTooWide, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n_bits) + " " + std::to_string(c.e) + " " +
                     std::to_string(c.d_bits) + " size " + std::to_string(int(c.size)));
        const ossl::BignumPtr n = of_bits(c.n_bits);
        const ossl::BignumPtr e = word(c.e);
        const ossl::BignumPtr d = c.d_bits > 0 ? of_bits(c.d_bits) : nullptr;
        const keys::KeyRuleCheck check = keys::check_key_numbers(n.get(), e.get(), d.get(), c.size);
        EXPECT_EQ(check.failure, c.failure);
        if (c.failure == KeyRuleFailure::ExponentUnusable) {
            EXPECT_EQ(check.exponent, std::to_string(c.e));
        } else if (c.failure != KeyRuleFailure::None) {
            EXPECT_EQ(check.bits, c.bits);
        }
    }
}

// A token's key is named in the words the token's checks have always used.
TEST(KeyRules, ATokensKeyIsNamedAsTheTokensKey) {
    const ossl::BignumPtr n = of_bits(2040);
    const ossl::BignumPtr e = word(65537);
    const ossl::BignumPtr one = word(1);
    const auto reason = [](const BIGNUM* n, const BIGNUM* e, keys::KeyOrigin origin) {
        return keys::key_rule_reason(keys::check_key_numbers(n, e, nullptr, keys::KeySize::Slot),
                                     "pkcs11:token=t;object=k", origin)
            .text();
    };
    const ossl::BignumPtr full = of_bits(2048);
    EXPECT_EQ(reason(n.get(), e.get(), keys::KeyOrigin::Token),
              "pkcs11:token=t;object=k: the token's key has a 2040-bit modulus; the boot ROM "
              "takes only 2048-bit RSA keys");
    EXPECT_EQ(reason(full.get(), one.get(), keys::KeyOrigin::Token),
              "pkcs11:token=t;object=k: the token's key has a public exponent that is even, "
              "below 3 or wider than 32 bits");
    EXPECT_EQ(reason(n.get(), e.get(), keys::KeyOrigin::File),
              "pkcs11:token=t;object=k: the modulus has 2040 bits; a 2048-bit RSA key is needed");
    EXPECT_TRUE(reason(full.get(), e.get(), keys::KeyOrigin::Token).empty());
}

} // namespace
} // namespace varnolt
