// Key files that no tool may use, through varnolt-cli as a built program: each
// is refused with its tool's log line and code, and standard error says what
// is wrong with the file. The keys are made with OpenSSL's own calls.
#include "support/image_fixture.h"
#include "keys/key_tool_support.h"
#include "support/cli_in_process.h"
#include "support/cli_runner.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace varnolt {
namespace {

using test::TempDir;


ossl::BignumPtr number(EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &raw), 1) << name;
    return ossl::BignumPtr(raw);
}

// The 2048-bit test key with public exponent `e` and the private numbers
// `d`, d mod (p-1), d mod (q-1) given; n, p, q and qInv stay the key's own.
ossl::PkeyPtr key_with_exponent(unsigned long e, const BIGNUM* d) {
    EVP_PKEY* base = test::test_rsa_key();
    ossl::BignumPtr n = number(base, OSSL_PKEY_PARAM_RSA_N);
    ossl::BignumPtr p = number(base, OSSL_PKEY_PARAM_RSA_FACTOR1);
    ossl::BignumPtr q = number(base, OSSL_PKEY_PARAM_RSA_FACTOR2);
    ossl::BignumPtr q_inv = number(base, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    ossl::BignumPtr e_bn(BN_new());
    ossl::BignumPtr p1(BN_dup(p.get())), q1(BN_dup(q.get())), dp(BN_new()), dq(BN_new());
    ossl::BnCtxPtr ctx(BN_CTX_new());
    BN_set_word(e_bn.get(), e);
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_mod(dp.get(), d, p1.get(), ctx.get());
    BN_mod(dq.get(), d, q1.get(), ctx.get());
    return test::rsa_key_from_numbers({{OSSL_PKEY_PARAM_RSA_N, n.get()},
                                       {OSSL_PKEY_PARAM_RSA_E, e_bn.get()},
                                       {OSSL_PKEY_PARAM_RSA_D, d},
                                       {OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()},
                                       {OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()},
                                       {OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()},
                                       {OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()},
                                       {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, q_inv.get()}},
                                      EVP_PKEY_KEYPAIR);
}

// e = 1 with d = 1 + (p-1)(q-1): e d = 1 modulo p-1 and q-1, and d is a
// full-size 2048-bit number, so the key passes every size test. Its
// "signature" of any message is the message itself.
ossl::PkeyPtr exponent_one_key() {
    EVP_PKEY* base = test::test_rsa_key();
    ossl::BignumPtr p = number(base, OSSL_PKEY_PARAM_RSA_FACTOR1);
    ossl::BignumPtr q = number(base, OSSL_PKEY_PARAM_RSA_FACTOR2);
    ossl::BnCtxPtr ctx(BN_CTX_new());
    ossl::BignumPtr d(BN_new());
    BN_sub_word(p.get(), 1);
    BN_sub_word(q.get(), 1);
    BN_mul(d.get(), p.get(), q.get(), ctx.get());
    BN_add_word(d.get(), 1);
    return key_with_exponent(1, d.get());
}

// The test key with its d (and CRT parts) taken from e but with e replaced.
ossl::PkeyPtr even_exponent_key(unsigned long e) {
    ossl::BignumPtr d = number(test::test_rsa_key(), OSSL_PKEY_PARAM_RSA_D);
    return key_with_exponent(e, d.get());
}

// The test key with d + 2: n = p q still, but e d is no longer 1.
ossl::PkeyPtr damaged_key() {
    ossl::BignumPtr d = number(test::test_rsa_key(), OSSL_PKEY_PARAM_RSA_D);
    BN_add_word(d.get(), 2);
    return key_with_exponent(65537, d.get());
}

ossl::PkeyPtr generated(const char* algorithm, const char* parameter = nullptr) {
    EVP_PKEY* raw = parameter != nullptr ? EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, parameter)
                                         : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm);
    EXPECT_NE(raw, nullptr) << algorithm;
    return ossl::PkeyPtr(raw);
}

ossl::PkeyPtr three_prime_key() {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 3) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1)
        return nullptr;
    return ossl::PkeyPtr(raw);
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

struct KeyCase {
    const char* name;
    std::function<std::string()> pem;
    const char* log;    // genimgkpriv's standard output
    const char* reason; // after "varnolt-cli: genimgkpriv: key.pem: "
};

const std::vector<KeyCase>& key_cases() {
    static const std::vector<KeyCase> cases = {
        {"public key", [] { return test::public_pem(test::test_rsa_key()); }, "",
         "a public key; an RSA private key is needed"},
        {"EC key", [] { return test::pem_pkcs8(generated("EC", "P-256").get()); }, "",
         "not an RSA private key (an EC key)"},
        {"Ed25519 key", [] { return test::pem_pkcs8(generated("ED25519").get()); }, "",
         "not an RSA private key (an Ed25519 key)"},
        {"encrypted PKCS #8", [] { return test::pem_pkcs8_encrypted(test::test_rsa_key()); }, "",
         "encrypted private keys are not supported"},
        {"Proc-Type encrypted PKCS #1",
         [] { return test::pem_pkcs1_encrypted(test::test_rsa_key()); }, "",
         "encrypted private keys are not supported"},
        {"truncated PEM",
         [] {
             const std::string pem = test::pem_pkcs8(test::test_rsa_key());
             return pem.substr(0, pem.size() / 2);
         },
         "", "the \"PRIVATE KEY\" PEM block has no matching END line (is the file cut short?)"},
        {"EC key, SEC1 label", [] { return test::pem_pkcs1(generated("EC", "P-256").get()); }, "",
         "not an RSA private key (a PEM block labelled \"EC PRIVATE KEY\")"},
        {"certificate label",
         [] {
             return std::string("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
         },
         "", "not an RSA private key (a PEM block labelled \"CERTIFICATE\")"},
        {"damaged Base64",
         [] {
             std::string pem = test::pem_pkcs8(test::test_rsa_key());
             pem[pem.find('\n') + 10] = '*';
             return pem;
         },
         "", "the PEM block's Base64 text is damaged"},
        {"damaged key data",
         [] {
             return std::string(
                 "-----BEGIN PRIVATE KEY-----\nAAECAwQF\n-----END PRIVATE KEY-----\n");
         },
         "", "the key data in the PEM block is damaged or cut short"},
        {"no PEM block", [] { return std::string("just some text\n"); }, "",
         "not a PEM file; an RSA private key PEM file (\"PRIVATE KEY\" or \"RSA PRIVATE KEY\") "
         "is needed"},
        {"damaged numbers", [] { return test::pem_pkcs1(damaged_key().get()); }, "",
         "the key's numbers do not belong together (n is not p*q, or e*d is not 1 modulo p-1 "
         "and q-1)"},
        {"1024-bit key", [] { return test::pem_pkcs8(test::test_rsa_key(1024)); },
         "error: invalid image key file\n",
         "the modulus has 1024 bits; a 2048-bit RSA key is needed"},
        {"4096-bit key", [] { return test::pem_pkcs8(test::test_rsa_key(4096)); },
         "error: invalid image key file\n",
         "the modulus has 4096 bits; a 2048-bit RSA key is needed"},
        {"e = 1", [] { return test::pem_pkcs8(exponent_one_key().get()); }, "",
         "public exponent 1 is not usable (it must be odd and at least 3)"},
        {"e = 2", [] { return test::pem_pkcs1(even_exponent_key(2).get()); }, "",
         "public exponent 2 is not usable (it must be odd and at least 3)"},
        {"e = 65536", [] { return test::pem_pkcs8(even_exponent_key(65536).get()); }, "",
         "public exponent 65536 is not usable (it must be odd and at least 3)"},
        {"3-prime key",
         [] {
             ossl::PkeyPtr key = three_prime_key();
             return key ? test::pem_pkcs8(key.get()) : std::string();
         },
         "", "the key has more than two primes; a two-prime RSA key is needed"},
    };
    return cases;
}

TEST(KeyRefusals, EveryUnusableKeyFileIsRefusedWithItsReason) {
    for (const KeyCase& c : key_cases()) {
        SCOPED_TRACE(c.name);
        const std::string pem = c.pem();
        ASSERT_FALSE(pem.empty()) << "OpenSSL could not make the key";
        TempDir dir;
        test::write_text(dir.file("key.pem"), pem);
        const test::ProgramResult r = test::run_in_process({"genimgkpriv", "key.pem", "out.dkey"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.log);
        EXPECT_NE(r.err.find("varnolt-cli: genimgkpriv: key.pem: " + std::string(c.reason) + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"key.pem"});
    }
}

// e = 1 passes every size test, so only the exponent rule stands between it
// and a certificate that accepts any "signature".
TEST(KeyRefusals, ExponentOneIsRefusedWhereverAKeyIsRead) {
    TempDir dir;
    test::write_text(dir.file("good.pem"), test::pem_pkcs8(test::test_rsa_key()));
    test::write_text(dir.file("e1.pem"), test::pem_pkcs8(exponent_one_key().get()));
    test::write_file(dir.file("img.bin"), test::plain_image(64));
    test::write_file(dir.file("aes.bin"), Bytes(16, 0x11));
    test::write_file(dir.file("iv.bin"), Bytes(24, 0x22));
    ASSERT_EQ(test::run_in_process({"gencert", "good.pem", "good.pem", "0", "cert.bin"}, dir.path()).status, 0);
    ASSERT_EQ(
        test::run_in_process({"signimage", "cert.bin", "good.pem", "img.bin", "signed.bin"}, dir.path()).status,
        0);
    const std::set<std::string> files = names_in(dir.path());

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* log;
    };
    const Case cases[] = {
        {{"gencert", "e1.pem", "good.pem", "0", "out.bin"}, 1, ""},
        {{"gencert", "good.pem", "e1.pem", "0", "out.bin"}, 1, ""},
        {{"genrotkpub", "e1.pem", "out.pem", "out.bin"}, 1, ""},
        {{"genimgkpriv", "e1.pem", "out.dkey"}, 1, ""},
        {{"signimage", "cert.bin", "e1.pem", "img.bin", "out.bin"}, 1, ""},
        {{"encimage", "aes.bin", "iv.bin", "signed.bin", "out.bin", "e1.pem"}, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const test::ProgramResult r = test::run_in_process(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.log);
        EXPECT_NE(r.err.find("e1.pem: public exponent 1 is not usable (it must be odd and at "
                             "least 3)\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(names_in(dir.path()), files);
    }
}

} // namespace
} // namespace varnolt
