// The image key must be the key certificate's image key: the boot ROM checks
// the image signature with the key in the certificate, so an image signed
// with any other key can never boot. Signatures are checked with OpenSSL
// against the public key taken from the certificate's own fields.
#include "image/encimage.h"
#include "image/signimage.h"
#include "keys/gencert.h"
#include "support/image_fixture.h"
#include "support/operation_runs.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <gtest/gtest.h>

#include <functional>

namespace varnolt {
namespace {

using namespace test;
using keys::gencert;

constexpr char kMismatch[] = "image key does not match the certificate's image key!\n";

// The image public key of a certificate: n at 4 and e at 260, little-endian.
ossl::PkeyPtr cert_image_key(const Bytes& cert) {
    // n fills 256 bytes from offset 4, so e starts at 4 + 256 = 260. The smart pointers keep both
    // numbers alive until the key has been built from them.
    ossl::BignumPtr n(BN_lebin2bn(cert.data() + 4, 256, nullptr));
    ossl::BignumPtr e(BN_lebin2bn(cert.data() + 260, 4, nullptr));
    return test::rsa_key_from_numbers(
        {{OSSL_PKEY_PARAM_RSA_N, n.get()}, {OSSL_PKEY_PARAM_RSA_E, e.get()}}, EVP_PKEY_PUBLIC_KEY);
}

// Builds the keys, certificates and input images afresh for each test. The steps of SetUp depend
// on one another: the certificate needs the root and image keys, and the signed image needs the
// certificate. An ASSERT that fails there ends the setup, and the test body does not run.
class ImageKeyMatch : public testing::Test {
  protected:
    void SetUp() override {
        write_text(file("root.pem"), pem_pkcs8(test_rsa_key(2048, 65537, 0)));
        write_text(file("image.pem"), pem_pkcs8(test_rsa_key(2048, 65537, 1)));
        write_text(file("other.pem"), pem_pkcs8(test_rsa_key(2048, 65537, 2)));
        // The certificate carries the public half of image.pem, which makes image.pem the matching
        // key and other.pem the wrong one.
        ASSERT_EQ(gencert(file("root.pem").c_str(), file("image.pem").c_str(), 1,
                          file("cert.bin").c_str()),
                  0);
        cert = read_file(file("cert.bin"));
        // The same certificate with the image key's e field changed to 3.
        Bytes other_e = cert;
        // The modulus stays the same, so a comparison of n alone would still accept image.pem for
        // this certificate.
        write_le32(other_e.data() + 260, 3);
        write_file(file("cert_e3.bin"), other_e);

        // signed_encrypted_image_ok repeats this key as a literal; the two must change together.
        write_file(file("aes.bin"), Bytes(16, 0x5A));
        Bytes iv(24);
        for (size_t i = 0; i < iv.size(); ++i)
            iv[i] = uint8_t(0x30 + i);
        write_file(file("iv.bin"), iv);
        write_file(file("plain.bin"), plain_image(1000));
        // A plain input has no signature to renew, so no image key is passed.
        ASSERT_EQ(image::encimage(file("aes.bin").c_str(), file("iv.bin").c_str(),
                                  file("plain.bin").c_str(), file("enc.bin").c_str(), nullptr),
                  0);
        ASSERT_EQ(image::signimage(file("cert.bin").c_str(), file("image.pem").c_str(),
                                   file("plain.bin").c_str(), file("signed.bin").c_str(), nullptr),
                  0);
    }
    std::string file(const std::string& name) const { return dir.file(name); }

    TempDir dir;
    Bytes cert;
};

// A signed image's signature, checked with the certificate inside it.
bool signed_image_ok(const Bytes& image) {
    // The certificate starts 780 + 256 = 1036 bytes before the end. In a signed image of 2060
    // bytes, s is 1024 and the signature starts at 1804.
    const size_t s = image.size() - 1036;
    const ossl::PkeyPtr key = cert_image_key(slice(image, s, s + 780));
    // The signature covers header, code and certificate, which is the first s + 780 bytes, and
    // follows directly after them.
    return image_signature_ok(key.get(), image.data(), s + 780, image.data() + s + 780);
}

// A signed then encrypted image: decrypted with OpenSSL, encrypt_info set
// back to the input's bytes, and the signature checked as above.
bool signed_encrypted_image_ok(const Bytes& out, const Bytes& input) {
    Bytes plain;
    // The nonce is at 192, the tag at 208 and the ciphertext runs from 256 to the end of the file.
    // No additional data goes into this tag.
    if (!gcm_open(Bytes(16, 0x5A), out.data() + 192, nullptr, 0, out.data() + 256, out.size() - 256,
                  out.data() + 208, plain))
        return false;
    Bytes image = out;
    // The signature was made over the input's encrypt_info, while encryption has put its nonces
    // and tags in bytes 192 to 255. Without this copy the signature check would fail on a good
    // image.
    std::copy(input.begin() + 192, input.begin() + 256, image.begin() + 192);
    // The decrypted range holds code, certificate and signature, so the result has the layout
    // signed_image_ok expects.
    std::copy(plain.begin(), plain.end(), image.begin() + 256);
    return signed_image_ok(image);
}

TEST_F(ImageKeyMatch, OnlyTheCertificatesImageKeySigns) {
    enum class Op { Sign, Encrypt };
    struct Case {
        const char* what;
        Op op;
        const char* cert; // signimage's certificate
        const char* image;
        const char* key;
        bool existing_output;
        int code;
    };
    // The same mismatch is reported as -1 by signing and as -8 by encryption. The rows with an old
    // output check that a refusal leaves that file as it was.
    const Case cases[] = {
        {"sign plain, matching key", Op::Sign, "cert.bin", "plain.bin", "image.pem", false, 0},
        {"sign encrypted, matching key", Op::Sign, "cert.bin", "enc.bin", "image.pem", false, 0},
        {"encrypt signed, matching key", Op::Encrypt, "", "signed.bin", "image.pem", false, 0},
        {"sign plain, other key", Op::Sign, "cert.bin", "plain.bin", "other.pem", false, -1},
        {"sign plain, other key, old output", Op::Sign, "cert.bin", "plain.bin", "other.pem", true,
         -1},
        {"sign plain, certificate's e differs", Op::Sign, "cert_e3.bin", "plain.bin", "image.pem",
         false, -1},
        {"sign encrypted, other key", Op::Sign, "cert.bin", "enc.bin", "other.pem", true, -1},
        {"encrypt signed, other key", Op::Encrypt, "", "signed.bin", "other.pem", false, -8},
        {"encrypt signed, other key, old output", Op::Encrypt, "", "signed.bin", "other.pem", true,
         -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = file("out.bin");
        // The cases share one directory, so a file written by an earlier successful case would
        // otherwise make a later refusal look as if it had left output.
        std::remove(out.c_str());
        const Bytes old_output = {'o', 'l', 'd'};
        if (c.existing_output)
            write_file(out, old_output);
        const bool encrypted_input = std::string(c.image) == "enc.bin";
        testing::internal::CaptureStdout();
        // The strings returned by file() live until the end of this full expression, so the
        // c_str() pointers stay valid throughout the call.
        const test::OperationRun run =
            c.op == Op::Sign
                ? test::run_signimage(file(c.cert).c_str(), file(c.key).c_str(),
                                      file(c.image).c_str(), out.c_str(),
                                      encrypted_input ? file("aes.bin").c_str() : nullptr)
                : test::run_encimage(file("aes.bin").c_str(), file("iv.bin").c_str(),
                                     file(c.image).c_str(), out.c_str(), file(c.key).c_str());
        const int code = run.code;
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string& reason = run.reason;
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            // Compared whole, so a second message or a progress line would fail the case too.
            EXPECT_EQ(log, kMismatch);
            EXPECT_NE(reason.find(file(c.key) + ": not the image key of the key certificate"),
                      std::string::npos)
                << reason;
            if (c.existing_output)
                EXPECT_EQ(read_file(out), old_output);
            else
                EXPECT_FALSE(file_exists(out));
            continue;
        }
        EXPECT_EQ(log, "");
        const Bytes written = read_file(out);
        if (c.op == Op::Sign) {
            // Skipping the 256 signature bytes at the end leaves the 780 certificate bytes, which
            // must be copied in unchanged.
            EXPECT_EQ(slice(written, written.size() - 1036, written.size() - 256), cert);
            EXPECT_TRUE(signed_image_ok(written));
        } else {
            // The signed input is read again because its encrypt_info is what the new signature
            // covers.
            EXPECT_TRUE(signed_encrypted_image_ok(written, read_file(file(c.image))));
        }
    }
}

} // namespace
} // namespace varnolt
