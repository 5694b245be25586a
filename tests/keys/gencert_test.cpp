#include "keys/gencert.h"

#include "keys/key_tool_support.h"

#include <openssl/core_names.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace varnolt {
namespace {

using namespace keys;
using test::TempDir;

class Gencert : public testing::Test {
  protected:
    std::string key_file(const std::string& name, const std::string& text) {
        test::write_text(dir.file(name), text);
        return dir.file(name);
    }

    int run(const std::string& root_path, const std::string& image_path, uint8_t cid,
            const std::string& out, std::string& log) {
        int rc = 0;
        log = test::captured_log(
            [&] { return gencert(root_path.c_str(), image_path.c_str(), cid, out.c_str()); }, rc);
        return rc;
    }

    // Layout checked field by field from OpenSSL's view of both keys; the
    // signature checked by OpenSSL's verification with the root public key.
    void expect_certificate(const Bytes& cert, uint8_t cid_mask) {
        ASSERT_EQ(cert.size(), 780u);
        EXPECT_EQ(cert[0], 0x02);
        EXPECT_EQ(cert[1], cid_mask);
        EXPECT_EQ(cert[2], 0x43);
        EXPECT_EQ(cert[3], 0x4D);
        auto field = [&cert](size_t offset, size_t size) {
            return Bytes(cert.begin() + offset, cert.begin() + offset + size);
        };
        EXPECT_EQ(field(4, 256), test::key_number_le(image, OSSL_PKEY_PARAM_RSA_N, 256));
        EXPECT_EQ(field(260, 4), (Bytes{0x03, 0x00, 0x00, 0x00}));
        EXPECT_EQ(field(264, 256), test::key_number_le(root, OSSL_PKEY_PARAM_RSA_N, 256));
        EXPECT_EQ(field(520, 4), (Bytes{0x01, 0x00, 0x01, 0x00}));

        Bytes signature = field(524, 256);
        std::reverse(signature.begin(), signature.end());
        const Bytes digest = test::sha256_of(cert.data(), 524);
        EXPECT_TRUE(
            test::verify_digest_signature(root, digest.data(), signature.data(), signature.size()));
    }

    TempDir dir;
    EVP_PKEY* root = test::test_rsa_key(2048, 65537, 0);
    EVP_PKEY* image = test::test_rsa_key(2048, 3, 0);
    std::string root_path = key_file("root.pem", test::pem_pkcs8(root));
    std::string image_path = key_file("image.pem", test::pem_pkcs1(image));
    std::string out_path = dir.file("cert.bin");
};

TEST_F(Gencert, LayoutAndSignaturePerCid) {
    const uint8_t masks[] = {0x00, 0x01, 0x03, 0x07, 0x0F};
    for (uint8_t cid = 0; cid <= 4; ++cid) {
        SCOPED_TRACE(int(cid));
        std::string log;
        ASSERT_EQ(run(root_path, image_path, cid, out_path, log), 0);
        EXPECT_EQ(log, "");
        expect_certificate(test::read_file(out_path), masks[cid]);
    }
}

TEST_F(Gencert, KeyFileFormDoesNotMatterAndOutputIsDeterministic) {
    const std::string root_pkcs1 = key_file("root1.pem", test::pem_pkcs1(root));
    const std::string image_pkcs8 = key_file("image8.pem", test::pem_pkcs8(image));
    std::string log;
    ASSERT_EQ(run(root_path, image_path, 2, out_path, log), 0);
    const Bytes first = test::read_file(out_path);
    ASSERT_EQ(run(root_pkcs1, image_pkcs8, 2, dir.file("other.bin"), log), 0);
    EXPECT_EQ(test::read_file(dir.file("other.bin")), first);
    ASSERT_EQ(run(root_path, image_path, 2, out_path, log), 0);
    EXPECT_EQ(test::read_file(out_path), first);
}

TEST_F(Gencert, UnusableKeysWriteNothing) {
    EVP_PKEY* narrow = test::test_rsa_key(2040);
    // d of the 2040-bit key is long enough for the d test; only its modulus
    // leaves the top byte of the 256-byte slot empty.
    ASSERT_GE(test::key_number_be(narrow, OSSL_PKEY_PARAM_RSA_D).size(), 253u);
    const struct {
        const char* what;
        std::string text;
    } unusable[] = {
        {"1024-bit key", test::pem_pkcs8(test::test_rsa_key(1024))},
        {"4096-bit key", test::pem_pkcs8(test::test_rsa_key(4096))},
        {"2040-bit modulus", test::pem_pkcs8(narrow)},
        {"encrypted PKCS #8", test::pem_pkcs8_encrypted(root)},
        {"encrypted PKCS #1", test::pem_pkcs1_encrypted(root)},
        {"not a key", "hello\n"},
    };
    for (const auto& c : unusable) {
        const std::string bad = key_file("bad.pem", c.text);
        for (bool as_root : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (as_root ? " as root key" : " as image key"));
            std::string log;
            EXPECT_EQ(run(as_root ? bad : root_path, as_root ? image_path : bad, 0, out_path, log),
                      -1);
            EXPECT_EQ(log, "");
            EXPECT_FALSE(test::file_exists(out_path));
        }
    }
}

TEST_F(Gencert, FailuresWithTheirLogLines) {
    const std::string missing = dir.file("missing.pem");
    const std::string no_folder = dir.file("missing/cert.bin");
    const struct {
        const char* what;
        std::string root, image;
        uint8_t cid;
        std::string out, log;
    } cases[] = {
        {"root key missing", missing, image_path, 0, out_path, "open " + missing + " fail.\n"},
        {"image key missing", root_path, missing, 0, out_path, "open " + missing + " fail.\n"},
        {"output folder missing", root_path, image_path, 0, no_folder,
         "create " + no_folder + " fail!\n"},
        {"cid beyond 4", root_path, image_path, 5, out_path, "error: invalid cid 5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        EXPECT_EQ(run(c.root, c.image, c.cid, c.out, log), -1);
        EXPECT_EQ(log, c.log);
        EXPECT_FALSE(test::file_exists(c.out));
    }
}

TEST_F(Gencert, FailureKeepsAnOlderCertificate) {
    const Bytes older(780, 0x5A);
    test::write_file(out_path, older);
    const std::string bad = key_file("short.pem", test::pem_pkcs8(test::test_rsa_key(1024)));
    std::string log;
    EXPECT_EQ(run(bad, image_path, 1, out_path, log), -1);
    EXPECT_EQ(test::read_file(out_path), older);
}

TEST_F(Gencert, OutputNamingAKeyFileIsRefusedAndTheKeyKept) {
    const Bytes root_before = test::read_file(root_path);
    const Bytes image_before = test::read_file(image_path);
    const std::string link = dir.file("link-to-root.pem");
    ASSERT_EQ(::symlink(root_path.c_str(), link.c_str()), 0);
    for (const std::string& out : {root_path, image_path, link}) {
        SCOPED_TRACE(out);
        std::string log;
        EXPECT_EQ(run(root_path, image_path, 3, out, log), -1);
        EXPECT_EQ(log, "error: output " + out + " is a key file\n");
    }
    EXPECT_EQ(test::read_file(root_path), root_before);
    EXPECT_EQ(test::read_file(image_path), image_before);
}

} // namespace
} // namespace varnolt
