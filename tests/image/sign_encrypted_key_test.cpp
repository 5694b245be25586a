// Signing an encrypted image re-stamps header_tag with the AES key it is
// given. A key other than the one that encrypted the code would leave an
// image the boot ROM refuses, so the key is checked against key_size and
// both stored tags before anything is written.
#include "format/image_header.h"
#include "image/signimage.h"
#include "support/image_fixture.h"
#include "support/image_states.h"
#include "support/operation_runs.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolt {
namespace {

using namespace varnolt::format;

struct SignRun {
    int code;
    std::string log;
    std::string reason;
};

SignRun sign(const test::TempDir& dir, const Bytes& image, const Bytes& aes_key) {
    const test::ImageSet& set = test::image_set();
    test::write_file(dir.file("image.bin"), image);
    test::write_file(dir.file("cert.bin"), set.cert);
    test::write_text(dir.file("image.pem"), test::pem_pkcs8(test::test_rsa_key(2048, 65537, 1)));
    test::write_file(dir.file("aes.bin"), aes_key);
    testing::internal::CaptureStdout();
    const test::OperationRun run = test::run_signimage(
        dir.file("cert.bin").c_str(), dir.file("image.pem").c_str(), dir.file("image.bin").c_str(),
        dir.file("out.bin").c_str(), dir.file("aes.bin").c_str());
    return {run.code, testing::internal::GetCapturedStdout(), run.reason};
}

Bytes bytes(const SecureBytes& s) {
    return Bytes(s.begin(), s.end());
}

TEST(SignEncryptedImage, RightKeyKeepsTheImageOpenable) {
    const test::ImageSet& set = test::image_set();
    test::TempDir dir;
    const SignRun r = sign(dir, set.encrypted, bytes(set.aes_key));
    ASSERT_EQ(r.code, 0) << r.log;
    const Bytes out = test::read_file(dir.file("out.bin"));
    ASSERT_EQ(out.size(), set.encrypted.size() + kSignedTrailerSize);
    EXPECT_EQ(test::le32_at(out, kFlagsOffset), kFlagsSignedEncrypted);

    // OpenSSL's GCM decryption: the new header_tag over bytes 0..239 and the
    // kept code_tag over the code, which opens to the plain image's code.
    const Bytes key = bytes(set.aes_key);
    Bytes none;
    EXPECT_TRUE(test::gcm_open(key, out.data() + kHeaderIvOffset, out.data(), kHeaderTagCovered,
                               nullptr, 0, out.data() + kHeaderTagOffset, none));
    Bytes code;
    ASSERT_TRUE(test::gcm_open(key, out.data() + kCodeIvOffset, nullptr, 0,
                               out.data() + kHeaderSize, set.code_length,
                               out.data() + kCodeTagOffset, code));
    EXPECT_EQ(code, test::slice(set.plain, kHeaderSize, set.plain.size()));
}

TEST(SignEncryptedImage, RefusesAKeyThatDidNotEncryptIt) {
    const test::ImageSet& set = test::image_set();
    Bytes header_tag = set.encrypted;
    header_tag[kHeaderTagOffset + 3] ^= 0x01;
    Bytes code = set.encrypted;
    code[kHeaderSize + 5] ^= 0x80;
    Bytes key32 = bytes(set.aes_key);
    key32.insert(key32.end(), key32.begin(), key32.end());

    struct Case {
        const char* name;
        const Bytes& image;
        Bytes aes_key;
        int code;
        const char* log;
        const char* reason; // part of the failure reason
    };
    const Case cases[] = {
        {"wrong key of the right size", set.encrypted, bytes(set.other_aes_key), -8,
         "image header tag check fail.\n", "header_tag does not verify"},
        {"key of the other size", set.encrypted, key32, -7,
         "invalid keysize, image key_size is 16 bytes.\n", "32-byte AES key"},
        {"tampered header_tag", header_tag, bytes(set.aes_key), -8,
         "image header tag check fail.\n", "header_tag does not verify"},
        {"tampered code", code, bytes(set.aes_key), -8, "image code tag check fail.\n",
         "code_tag does not verify"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const SignRun r = sign(dir, c.image, c.aes_key);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.log, c.log) << c.name;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.name << ": " << r.reason;
        EXPECT_NE(r.reason.find(dir.file("aes.bin")), std::string::npos) << c.name;
        EXPECT_FALSE(test::file_exists(dir.file("out.bin"))) << c.name;
        EXPECT_EQ(test::read_file(dir.file("image.bin")), c.image) << c.name;
    }
}

} // namespace
} // namespace varnolt
