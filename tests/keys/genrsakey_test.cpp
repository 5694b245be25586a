#include "keys/genrsakey.h"

#include "keys/key_file.h"
#include "support/test_support.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <memory>

namespace varnolt {
namespace {

using namespace keys;
using test::TempDir;

using test::crlf;

// RSA key generation is slow: two keys for the whole suite.
class Genrsakey : public testing::Test {
  protected:
    struct Made {
        int rc = -1;
        std::string log;
        std::string path;
    };

    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        for (int e : {3, 65537}) {
            Made& m = made_[e == 3 ? 0 : 1];
            m.path = dir_->file("key" + std::to_string(e) + ".pem");
            testing::internal::CaptureStdout();
            m.rc = genrsakey(e, m.path.c_str());
            m.log = testing::internal::GetCapturedStdout();
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<TempDir> dir_;
    static Made made_[2];
};

std::unique_ptr<TempDir> Genrsakey::dir_;
Genrsakey::Made Genrsakey::made_[2];

TEST_F(Genrsakey, WritesA2048BitPkcs8KeyWithTheExponent) {
    const unsigned exponents[] = {3, 65537};
    const Bytes exponent_be[] = {{0x03}, {0x01, 0x00, 0x01}};
    for (int i = 0; i < 2; ++i) {
        const Made& m = made_[i];
        SCOPED_TRACE(exponents[i]);
        ASSERT_EQ(m.rc, 0);
        EXPECT_EQ(m.log, "Generating 2048-bit RSA private key with exponent " +
                             std::to_string(exponents[i]) + " ...\n");
        EXPECT_EQ(test::file_mode(m.path), 0600u);

        const std::string text = test::read_text(m.path);
        EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----\r\n", 0), 0u);
        ossl::BioPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
        ossl::PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(key);
        EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
        EXPECT_EQ(test::key_number_be(key.get(), OSSL_PKEY_PARAM_RSA_E), exponent_be[i]);
        ossl::PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        EXPECT_EQ(EVP_PKEY_check(check.get()), 1);

        // Byte for byte OpenSSL's own PKCS #8 PEM of that key, with CR LF line
        // ends: 64-character lines, END line included.
        ossl::BioPtr out(BIO_new(BIO_s_mem()));
        ASSERT_EQ(
            PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
            1);
        char* data = nullptr;
        const long size = BIO_get_mem_data(out.get(), &data);
        EXPECT_EQ(text, crlf(std::string(data, size_t(size))));

        // The key file reader of the tool chain takes it back.
        ossl::PkeyPtr imported = keys::import_rsa_private_key(
            reinterpret_cast<const uint8_t*>(text.data()), text.size());
        ASSERT_TRUE(imported);
        EXPECT_EQ(EVP_PKEY_eq(key.get(), imported.get()), 1);
    }
}

TEST_F(Genrsakey, TwoCallsGiveDifferentKeys) {
    ASSERT_EQ(made_[0].rc, 0);
    ASSERT_EQ(made_[1].rc, 0);
    auto modulus = [](const std::string& path) {
        const std::string text = test::read_text(path);
        ossl::BioPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
        ossl::PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        return key ? test::key_number_be(key.get(), OSSL_PKEY_PARAM_RSA_N) : Bytes{};
    };
    const Bytes first = modulus(made_[0].path);
    EXPECT_EQ(first.size(), 256u);
    EXPECT_NE(first, modulus(made_[1].path));
}

TEST(GenrsakeyRefused, ExponentOutsideTheAllowedSet) {
    for (int e : {0, 1, 2, 7, 65535, 65539, -3}) {
        SCOPED_TRACE(e);
        TempDir dir;
        const std::string path = dir.file("key.pem");
        testing::internal::CaptureStdout();
        EXPECT_EQ(genrsakey(e, path.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Generating 2048-bit RSA private key with exponent " + std::to_string(e) +
                      " ...\n");
        EXPECT_FALSE(test::file_exists(path));
    }
}

TEST(GenrsakeyRefused, OutputCannotBeCreated) {
    TempDir dir;
    const std::string path = dir.file("missing/key.pem");
    testing::internal::CaptureStdout();
    EXPECT_EQ(genrsakey(65537, path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Generating 2048-bit RSA private key with exponent 65537 ...\ncreate " + path +
                  " fail!\n");
    EXPECT_FALSE(test::file_exists(path));
}

} // namespace
} // namespace varnolt
