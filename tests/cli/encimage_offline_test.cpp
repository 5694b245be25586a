// encimage with the image key elsewhere: --tbs writes the digest the new
// signature covers, OpenSSL signs it as the key's owner would, --signature
// finishes the image. The whole signed-then-encrypted chain made so is byte
// for byte the one the key files make, and passes verify.
#include "support/cli_in_process.h"
#include "support/test_support.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;

// OpenSSL's own RSASSA-PKCS1-v1_5 over a 32-byte digest file, big-endian as
// `openssl pkeyutl -pkeyopt digest:sha256` writes it.
Bytes sign_digest_file(EVP_PKEY* key, const std::string& path) {
    const Bytes digest = test::read_file(path);
    EXPECT_EQ(digest.size(), 32u);
    return digest.size() == 32 ? test::rsassa_sign_digest(key, digest.data()) : Bytes();
}

class EncimageOffline : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = test::test_rsa_key(2048, 65537, 0);
        image_ = test::test_rsa_key(2048, 65537, 1);
        test::write_text(f("root.pem"), test::pem_pkcs8(root_));
        test::write_text(f("image.pem"), test::pem_pkcs8(image_));
        test::write_file(f("program.bin"), test::patterned(5000, 9));
        test::write_file(f("aes.bin"), Bytes(32, 0x42));
        test::write_file(f("iv.bin"), test::patterned(24, 0x17));
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"defaultconfig", f("config.ini")},
              {"preheader", "--config", f("config.ini"), f("program.bin"), f("image.bin")},
              {"gencert", f("root.pem"), f("image.pem"), "0", f("cert.bin")},
              {"genrotkpub", f("root.pem"), f("root.pub"), f("root.hash")},
              {"genrotkpub", f("image.pem"), f("image.pub"), f("image.hash")},
              // The chain made with the image key file.
              {"signimage", f("cert.bin"), f("image.pem"), f("image.bin"), f("signed.bin")},
              {"encimage", f("aes.bin"), f("iv.bin"), f("signed.bin"), f("enc.bin"),
               f("image.pem")}})
            run_ok(args);
    }
    std::string f(const std::string& name) const { return dir_.file(name); }
    void run_ok(const std::vector<std::string>& args) const {
        const test::CliResult r = test::run_in_process(args);
        ASSERT_EQ(r.status, 0) << test::bracketed(args) << "\n" << r.out << r.err;
    }

    TempDir dir_;
    EVP_PKEY* root_ = nullptr;
    EVP_PKEY* image_ = nullptr;
};

TEST_F(EncimageOffline, TheChainSignedElsewhereIsTheChainTheKeyFileMakes) {
    // Signing and re-signing, each in two runs, with only the image key's
    // public key file on this machine.
    run_ok({"signimage", f("cert.bin"), f("image.pub"), f("image.bin"), f("signed2.bin"), "--tbs",
            f("signed.tbs")});
    test::write_file(f("signed.sig"), sign_digest_file(image_, f("signed.tbs")));
    run_ok({"signimage", f("cert.bin"), f("image.pub"), f("image.bin"), f("signed2.bin"),
            "--signature", f("signed.sig")});

    // The IVs do not enter the digest: fresh ones give the same one.
    for (const char* iv : {"-", "iv.bin"}) {
        const std::string iv_arg = iv[0] == '-' ? std::string(iv) : f(iv);
        const test::CliResult r =
            test::run_in_process({"encimage", f("aes.bin"), iv_arg, f("signed2.bin"), f("enc2.bin"),
                                  f("image.pub"), "--tbs", f("enc.tbs")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("wrote the digest to be signed to " + f("enc.tbs")), std::string::npos)
            << r.err;
        EXPECT_FALSE(test::file_exists(f("enc2.bin")));
        test::write_file(f("enc.sig" + std::string(iv)), sign_digest_file(image_, f("enc.tbs")));
        std::remove(f("enc.tbs").c_str());
    }
    EXPECT_EQ(test::read_file(f("enc.sig-")), test::read_file(f("enc.sigiv.bin")));
    run_ok({"encimage", f("aes.bin"), f("iv.bin"), f("signed2.bin"), f("enc2.bin"), f("image.pub"),
            "--signature", f("enc.sig-")});
    EXPECT_EQ(test::read_file(f("signed2.bin")), test::read_file(f("signed.bin")));
    EXPECT_EQ(test::read_file(f("enc2.bin")), test::read_file(f("enc.bin")));
    run_ok({"verify", f("enc2.bin"), "--key-hash", f("root.hash"), "--aes-key", f("aes.bin")});
}

// A signature that is not the image key's over these bytes, both options at
// once, or an image with no signature to make: refused as signimage refuses,
// and nothing is written. (The log line is the program's; see the token
// tests, which run it.)
TEST_F(EncimageOffline, WhatCannotBeSignedIsRefused) {
    run_ok({"encimage", f("aes.bin"), f("iv.bin"), f("signed.bin"), f("x.bin"), f("image.pub"),
            "--tbs", f("enc.tbs")});
    // The root key's signature of the right digest; the image key's of other bytes.
    test::write_file(f("root.sig"), sign_digest_file(root_, f("enc.tbs")));
    run_ok({"signimage", f("cert.bin"), f("image.pub"), f("image.bin"), f("y.bin"), "--tbs",
            f("signed.tbs")});
    test::write_file(f("other.sig"), sign_digest_file(image_, f("signed.tbs")));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"another key's signature",
         {"encimage", f("aes.bin"), f("iv.bin"), f("signed.bin"), f("out.bin"), f("image.pub"),
          "--signature", f("root.sig")},
         1,
         f("root.sig") + ": not a signature of these bytes by this key"},
        {"a signature of other bytes",
         {"encimage", f("aes.bin"), f("iv.bin"), f("signed.bin"), f("out.bin"), f("image.pem"),
          "--signature", f("other.sig")},
         1,
         f("other.sig") + ": not a signature of these bytes by this key"},
        {"both options",
         {"encimage", f("aes.bin"), f("iv.bin"), f("signed.bin"), f("out.bin"), f("image.pub"),
          "--tbs", f("out.tbs"), "--signature", f("root.sig")},
         64,
         "--tbs and --signature exclude each other"},
        {"an image that is not signed",
         {"encimage", f("aes.bin"), f("iv.bin"), f("image.bin"), f("out.bin"), f("image.pub"),
          "--tbs", f("out.tbs")},
         7,
         "the image is not signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::CliResult r = test::run_in_process(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(test::file_exists(f("out.bin")));
        EXPECT_FALSE(test::file_exists(f("out.tbs")));
    }
}

} // namespace
} // namespace varnolt
