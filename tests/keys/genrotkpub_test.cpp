#include "keys/genrotkpub.h"

#include "keys/gencert.h"
#include "keys/key_tool_support.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace varnolt {
namespace {

using namespace keys;
using test::TempDir;

using test::crlf;

class Genrotkpub : public testing::Test {
  protected:
    std::string key_file(const std::string& name, const std::string& text) {
        test::write_text(dir.file(name), text);
        return dir.file(name);
    }

    int run(const std::string& key, const std::string& pub, const std::string& hash,
            std::string& log) {
        int rc = 0;
        log = test::captured_log([&] { return genrotkpub(key.c_str(), pub.c_str(), hash.c_str()); },
                                 rc);
        return rc;
    }

    TempDir dir;
    EVP_PKEY* root = test::test_rsa_key(2048, 65537, 0);
    std::string root_path = key_file("root.pem", test::pem_pkcs1(root));
    std::string pub_path = dir.file("rotkpub.pem");
    std::string hash_path = dir.file("rotkpub.hash");
};

TEST_F(Genrotkpub, KeyHashCoversTheCertificatesRootKeyFields) {
    std::string log;
    ASSERT_EQ(run(root_path, pub_path, hash_path, log), 0);
    EXPECT_EQ(log, "");
    const Bytes hash = test::read_file(hash_path);

    // n then e, least significant byte first, as OpenSSL gives them.
    Bytes input = test::key_number_le(root, OSSL_PKEY_PARAM_RSA_N, 256);
    const Bytes e = test::key_number_le(root, OSSL_PKEY_PARAM_RSA_E, 4);
    EXPECT_EQ(e, (Bytes{0x01, 0x00, 0x01, 0x00}));
    input.insert(input.end(), e.begin(), e.end());
    EXPECT_EQ(hash, test::sha256_of(input.data(), input.size()));

    // The same digest as bytes 264..523 of a certificate under this root key.
    const std::string image_path = key_file("image.pem", test::pem_pkcs8(test::test_rsa_key()));
    const std::string cert_path = dir.file("cert.bin");
    testing::internal::CaptureStdout();
    const int cert_rc = gencert(root_path.c_str(), image_path.c_str(), 0, cert_path.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(cert_rc, 0);
    const Bytes cert = test::read_file(cert_path);
    ASSERT_EQ(cert.size(), 780u);
    EXPECT_EQ(hash, test::sha256_of(cert.data() + 264, 260));
}

TEST_F(Genrotkpub, PublicKeyPem) {
    std::string log;
    ASSERT_EQ(run(root_path, pub_path, hash_path, log), 0);
    const std::string text = test::read_text(pub_path);
    EXPECT_EQ(text.rfind("-----BEGIN PUBLIC KEY-----\r\n", 0), 0u);

    ossl::BioPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
    ossl::PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(key);
    EXPECT_EQ(test::key_number_be(key.get(), OSSL_PKEY_PARAM_RSA_N),
              test::key_number_be(root, OSSL_PKEY_PARAM_RSA_N));
    EXPECT_EQ(test::key_number_be(key.get(), OSSL_PKEY_PARAM_RSA_E),
              test::key_number_be(root, OSSL_PKEY_PARAM_RSA_E));

    // Byte for byte OpenSSL's SubjectPublicKeyInfo PEM with CR LF line ends.
    ossl::BioPtr out(BIO_new(BIO_s_mem()));
    ASSERT_EQ(PEM_write_bio_PUBKEY(out.get(), root), 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    EXPECT_EQ(text, crlf(std::string(data, size_t(size))));
}

// One file for both outputs would lose the public key: refused, nothing written.
TEST_F(Genrotkpub, SamePathForBothOutputsIsRefused) {
    std::string log;
    ASSERT_EQ(run(root_path, pub_path, pub_path, log), -1);
    EXPECT_EQ(log, "error: outputs " + pub_path + " and " + pub_path + " are one file\n");
    EXPECT_FALSE(test::file_exists(pub_path));
}

TEST_F(Genrotkpub, FailuresWriteNothing) {
    const std::string missing = dir.file("missing.pem");
    const std::string no_folder = dir.file("missing/out");
    const std::string short_key = key_file("1024.pem", test::pem_pkcs8(test::test_rsa_key(1024)));
    const std::string long_key = key_file("4096.pem", test::pem_pkcs8(test::test_rsa_key(4096)));
    const std::string encrypted = key_file("enc.pem", test::pem_pkcs8_encrypted(root));
    const struct {
        const char* what;
        std::string key, pub, hash, log;
    } cases[] = {
        {"key file missing", missing, pub_path, hash_path, "open " + missing + " fail.\n"},
        {"encrypted key", encrypted, pub_path, hash_path, ""},
        {"1024-bit key", short_key, pub_path, hash_path, "error: invalid root key file\n"},
        {"4096-bit key", long_key, pub_path, hash_path, "error: invalid root key file\n"},
        {"public key output cannot be created", root_path, no_folder, hash_path,
         "craete " + no_folder + " fail.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        EXPECT_EQ(run(c.key, c.pub, c.hash, log), -1);
        EXPECT_EQ(log, c.log);
        EXPECT_FALSE(test::file_exists(c.pub));
        EXPECT_FALSE(test::file_exists(c.hash));
    }
}

TEST_F(Genrotkpub, OutputNamingTheRootKeyIsRefused) {
    const Bytes before = test::read_file(root_path);
    for (const auto& [pub, hash] :
         {std::pair{root_path, hash_path}, std::pair{pub_path, root_path}}) {
        std::string log;
        EXPECT_EQ(run(root_path, pub, hash, log), -1);
        EXPECT_EQ(log, "error: output " + root_path + " is a key file\n");
    }
    EXPECT_EQ(test::read_file(root_path), before);
    EXPECT_FALSE(test::file_exists(pub_path));
    EXPECT_FALSE(test::file_exists(hash_path));
}

TEST_F(Genrotkpub, HashOutputFailureKeepsThePublicKey) {
    const std::string no_folder = dir.file("missing/rotkpub.hash");
    std::string log;
    EXPECT_EQ(run(root_path, pub_path, no_folder, log), -1);
    EXPECT_EQ(log, "craete " + no_folder + " fail.\n");
    EXPECT_EQ(test::read_text(pub_path).rfind("-----BEGIN PUBLIC KEY-----\r\n", 0), 0u);
    EXPECT_FALSE(test::file_exists(no_folder));
}

} // namespace
} // namespace varnolt
