#include "keys/key_file.h"

#include "support/test_support.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt::keys {
namespace {

using test::pem_pkcs1;
using test::pem_pkcs8;
using test::test_rsa_key;

ossl::PkeyPtr import_text(const std::string& text) {
    return import_rsa_private_key(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

// All eight integers of the imported key equal those of the original.
void expect_same_key(EVP_PKEY* original, EVP_PKEY* imported) {
    ASSERT_NE(imported, nullptr);
    for (const char* name :
         {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
          OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
        EXPECT_EQ(test::key_number_be(original, name), test::key_number_be(imported, name)) << name;
}

TEST(KeyImport, AcceptedForms) {
    EVP_PKEY* key = test_rsa_key();
    const std::string pkcs1 = pem_pkcs1(key);
    const std::string pkcs8 = pem_pkcs8(key);
    ASSERT_NE(pkcs1.find("BEGIN RSA PRIVATE KEY"), std::string::npos);

    // Body of the PKCS #1 block with RFC 1421 headers in front of it.
    const std::string with_headers =
        replace_all(pkcs1, "KEY-----\n", "KEY-----\nComment: made for a test\nX-Other: 1\n\n");

    const struct {
        const char* what;
        std::string text;
    } accepted[] = {
        {"PKCS #1, LF", pkcs1},
        {"PKCS #1, CR LF", replace_all(pkcs1, "\n", "\r\n")},
        {"PKCS #8, LF", pkcs8},
        {"PKCS #8, CR LF", replace_all(pkcs8, "\n", "\r\n")},
        {"text around the block", "subject=whatever\n" + pkcs8 + "trailing words\n"},
        {"header lines skipped", with_headers},
        {"Base64 in one line", replace_all(replace_all(pkcs8, "\n", ""), "-----MII", "-----\nMII")},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.what);
        expect_same_key(key, import_text(c.text).get());
    }
}

TEST(KeyImport, RefusedForms) {
    EVP_PKEY* key = test_rsa_key();
    const std::string pkcs1 = pem_pkcs1(key);
    const std::string pkcs8 = pem_pkcs8(key);
    const size_t body = pkcs8.find('\n') + 1;

    std::string blank_in_body = pkcs8;
    blank_in_body.insert(body + 10, " ");
    std::string junk_after_padding = pkcs8;
    const size_t end_line = junk_after_padding.find("-----END");
    junk_after_padding.insert(end_line - 1, "=A");
    std::string flipped = pkcs8;
    flipped[body + 200] = flipped[body + 200] == 'A' ? 'B' : 'A';

    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"no block", "hello\n"},
        {"END label differs", replace_all(pkcs8, "END PRIVATE KEY", "END RSA PRIVATE KEY")},
        {"no END line", pkcs8.substr(0, pkcs8.find("-----END"))},
        {"blank inside Base64", blank_in_body},
        {"text after padding", junk_after_padding},
        {"Base64 altered", flipped},
        {"encrypted PKCS #8", test::pem_pkcs8_encrypted(key)},
        {"Proc-Type ENCRYPTED", test::pem_pkcs1_encrypted(key)},
        {"public key", replace_all(pkcs8, "PRIVATE KEY", "PUBLIC KEY")},
        {"PKCS #1 body under the PKCS #8 label",
         replace_all(pkcs1, "RSA PRIVATE KEY", "PRIVATE KEY")},
        {"PKCS #8 body under the PKCS #1 label",
         replace_all(pkcs8, "PRIVATE KEY", "RSA PRIVATE KEY")},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(import_text(c.text), nullptr) << c.what;
    }
}

// A key file whose numbers do not belong together (a damaged or altered file)
// is refused: d off by two, or p swapped for another key's prime.
TEST(KeyImport, InconsistentNumbersAreRefused) {
    EVP_PKEY* key = test_rsa_key();
    EVP_PKEY* other = test_rsa_key(2048, 65537, 1);
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                           OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                           OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    auto altered = [&](const char* changed, EVP_PKEY* from, bool add_two) {
        ossl::ParamBldPtr bld(OSSL_PARAM_BLD_new());
        std::vector<ossl::BignumPtr> numbers;
        for (const char* name : names) {
            BIGNUM* bn = nullptr;
            EVP_PKEY_get_bn_param(std::string(name) == changed ? from : key, name, &bn);
            if (add_two && std::string(name) == changed)
                BN_add_word(bn, 2);
            numbers.emplace_back(bn);
            OSSL_PARAM_BLD_push_BN(bld.get(), name, bn);
        }
        ossl::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
        ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* raw = nullptr;
        EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
        EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()), 1);
        return ossl::PkeyPtr(raw);
    };
    ossl::PkeyPtr same = altered(OSSL_PKEY_PARAM_RSA_D, key, false);
    expect_same_key(key, import_text(pem_pkcs1(same.get())).get());

    ossl::PkeyPtr wrong_d = altered(OSSL_PKEY_PARAM_RSA_D, key, true);
    EXPECT_EQ(import_text(pem_pkcs1(wrong_d.get())), nullptr);
    ossl::PkeyPtr wrong_p = altered(OSSL_PKEY_PARAM_RSA_FACTOR1, other, false);
    EXPECT_EQ(import_text(pem_pkcs8(wrong_p.get())), nullptr);
}

TEST(KeyImport, NonRsaPkcs8IsRefused) {
    ossl::PkeyPtr ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_TRUE(ec);
    EXPECT_EQ(import_text(pem_pkcs8(ec.get())), nullptr);
}

TEST(KeyImport, RsaBlockWinsWhenItDecodesElseThePkcs8BlockIsTried) {
    EVP_PKEY* first = test_rsa_key(2048, 65537, 0);
    EVP_PKEY* second = test_rsa_key(2048, 65537, 1);
    // PRIVATE KEY block first in the file, RSA PRIVATE KEY second: the latter wins.
    expect_same_key(second, import_text(pem_pkcs8(first) + pem_pkcs1(second)).get());

    std::string broken = pem_pkcs1(second);
    broken.insert(broken.find('\n') + 5, "!");
    expect_same_key(first, import_text(broken + pem_pkcs8(first)).get());
}

TEST(KeyImport, PssPkcs8KeyImportsAsPlainRsa) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr));
    ASSERT_TRUE(ctx);
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048), 1);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(ctx.get(), &raw), 1);
    ossl::PkeyPtr pss(raw);
    const std::string pem = pem_pkcs8(pss.get());
    ossl::PkeyPtr imported = import_text(pem);
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(EVP_PKEY_is_a(imported.get(), "RSA"));
    EXPECT_EQ(test::key_number_be(pss.get(), OSSL_PKEY_PARAM_RSA_D),
              test::key_number_be(imported.get(), OSSL_PKEY_PARAM_RSA_D));
}

TEST(KeyExport, PrivateKeyPemBytes) {
    EVP_PKEY* key = test_rsa_key();
    SecureBytes pem;
    ASSERT_TRUE(export_private_key_pem(key, pem));
    const std::string text(pem.begin(), pem.end());

    const std::string begin = "-----BEGIN PRIVATE KEY-----\r\n";
    const std::string end = "\r\n-----END PRIVATE KEY-----\r\n";
    ASSERT_EQ(text.compare(0, begin.size(), begin), 0);
    ASSERT_GE(text.size(), begin.size() + end.size());
    ASSERT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
    const std::string body = text.substr(begin.size(), text.size() - begin.size() - end.size());
    // Lines of 64 joined by CR LF, the last one 1 to 64 long; no bare LF.
    size_t pos = 0;
    for (;;) {
        const size_t brk = body.find("\r\n", pos);
        const std::string line =
            body.substr(pos, brk == std::string::npos ? std::string::npos : brk - pos);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        if (brk == std::string::npos) {
            EXPECT_GE(line.size(), 1u);
            EXPECT_LE(line.size(), 64u);
            break;
        }
        EXPECT_EQ(line.size(), 64u);
        pos = brk + 2;
    }
    // OpenSSL reads it back as the same key, and so do we.
    ossl::BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    ossl::PkeyPtr by_openssl(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    expect_same_key(key, by_openssl.get());
    expect_same_key(key, import_rsa_private_key(pem).get());
}

TEST(KeyExport, PemArmorLineBoundaries) {
    // 48 bytes give exactly one 64-character line; 49 bytes a second line of 4.
    const Bytes der48(48, 0), der49(49, 0);
    Bytes out;
    pem_armor("X", der48.data(), der48.size(), out);
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "-----BEGIN X-----\r\n" + std::string(64, 'A') + "\r\n-----END X-----\r\n");
    pem_armor("X", der49.data(), der49.size(), out);
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "-----BEGIN X-----\r\n" + std::string(64, 'A') + "\r\nAA==\r\n-----END X-----\r\n");
}

TEST(KeyNumbers, LittleEndianAndKeyTests) {
    EVP_PKEY* key = test_rsa_key();
    uint8_t n[256];
    ASSERT_TRUE(rsa_number_le(key, RsaNumber::N, n, sizeof n));
    Bytes be = test::key_number_be(key, OSSL_PKEY_PARAM_RSA_N);
    ASSERT_EQ(be.size(), 256u);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(n[i], be[255 - i]);
    uint8_t e[4];
    ASSERT_TRUE(rsa_number_le(key, RsaNumber::E, e, sizeof e));
    EXPECT_EQ(Bytes(e, e + 4), (Bytes{0x01, 0x00, 0x01, 0x00}));
    uint8_t small[255];
    EXPECT_FALSE(rsa_number_le(key, RsaNumber::N, small, sizeof small));

    EXPECT_TRUE(modulus_in_2048_class(key));
    EXPECT_TRUE(modulus_is_2048_bits(key));
    EXPECT_TRUE(exponent_fits_32(key));
    EVP_PKEY* short_key = test_rsa_key(1024);
    EVP_PKEY* long_key = test_rsa_key(4096);
    EXPECT_FALSE(modulus_in_2048_class(short_key));
    EXPECT_FALSE(private_exponent_in_2048_class(short_key));
    EXPECT_FALSE(modulus_in_2048_class(long_key));
    EXPECT_FALSE(modulus_is_2048_bits(long_key));
}

} // namespace
} // namespace varnolt::keys
