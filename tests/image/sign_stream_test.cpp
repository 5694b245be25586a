// Signing streams the image: a long image signed by the built program, inputs
// and outputs that are pipes, and failures that show only once the code has
// passed. Signatures are checked with OpenSSL's verification over the
// segmented digest computed here; encrypted images are made and opened here
// with OpenSSL's own AES-GCM.
#include "image/signimage.h"

#include "support/image_fixture.h"
#include "support/program_runner.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt {
namespace {

using test::ImageFiles;
using test::ProgramResult;

constexpr size_t kMiB = size_t(1) << 20;

// Runs `script` in bash with $0 the program, in `cwd`.
ProgramResult shell(const std::string& script, const std::string& cwd) {
    return test::run_program({"/bin/bash", "-c", script, VARNOLT_CLI_PATH}, cwd);
}

// A signed image holds the input with flags 0x0C (or 0x1C), the certificate
// and a signature over header, code and certificate.
void expect_signed(const Bytes& input, const Bytes& out, const Bytes& cert, uint32_t flags) {
    const size_t s = input.size();
    ASSERT_EQ(out.size(), s + 1036);
    EXPECT_EQ(test::le32_at(out, 4), flags);
    EXPECT_TRUE(test::header_crc_matches(out));
    EXPECT_TRUE(std::equal(input.begin() + 256, input.end(), out.begin() + 256));
    EXPECT_EQ(test::slice(out, s, s + 780), cert);
    EXPECT_TRUE(test::image_signature_ok(test::test_rsa_key(), out.data(), s + 780,
                                         out.data() + s + 780));
}

// AES-GCM with a 12-byte IV through OpenSSL: the tag over `aad` and the
// message, encrypted in place.
Bytes gcm_seal(const Bytes& key, const uint8_t* iv, const uint8_t* aad, size_t aad_size,
               uint8_t* data, size_t size) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes tag(16);
    int n = 0;
    const bool ok =
        EVP_EncryptInit_ex(ctx, key.size() == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm(),
                           nullptr, key.data(), iv) == 1 &&
        (aad_size == 0 || EVP_EncryptUpdate(ctx, nullptr, &n, aad, int(aad_size)) == 1) &&
        (size == 0 || EVP_EncryptUpdate(ctx, data, &n, data, int(size)) == 1) &&
        EVP_EncryptFinal_ex(ctx, tag.data(), &n) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok);
    return tag;
}

// An encrypted image (flags 0x14) as the boot ROM reads it, made here.
Bytes encrypted_image(size_t code_size, const Bytes& key) {
    Bytes image = test::plain_image(code_size);
    write_le32(image.data() + 4, 0x14);
    write_le32(image.data() + 24, uint32_t(key.size()));
    for (size_t i = 0; i < 12; ++i) {
        image[192 + i] = uint8_t(0x10 + i); // code_iv
        image[224 + i] = uint8_t(0x30 + i); // header_iv
    }
    const uint8_t one[4] = {0, 0, 0, 1};
    std::copy(one, one + 4, image.begin() + 204);
    std::copy(one, one + 4, image.begin() + 236);
    test::stamp_header_crc(image);
    const Bytes code_tag =
        gcm_seal(key, image.data() + 192, nullptr, 0, image.data() + 256, code_size);
    std::copy(code_tag.begin(), code_tag.end(), image.begin() + 208);
    const Bytes header_tag = gcm_seal(key, image.data() + 224, image.data(), 240, nullptr, 0);
    std::copy(header_tag.begin(), header_tag.end(), image.begin() + 240);
    return image;
}

TEST(SignStream, LongImageByTheProgramVerifies) {
    ImageFiles f;
    const Bytes input = test::plain_image(40 * kMiB + 48); // 81 digest segments
    test::write_file(f.image, input);
    const ProgramResult r = shell("\"$0\" signimage cert.bin imgkey.pem image.bin out.bin",
                                  f.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    expect_signed(input, test::read_file(f.output), test::some_cert(), 0x0C);
}

// The file and the in-memory path give the same bytes, across the digest's
// segment boundary and the stream's chunk boundary.
TEST(SignStream, FileAndMemoryAgree) {
    const Bytes key16 = {0x40, 0x43, 0x46, 0x49, 0x4C, 0x4F, 0x52, 0x55,
                         0x58, 0x5B, 0x5E, 0x61, 0x64, 0x67, 0x6A, 0x6D};
    struct Case {
        const char* name;
        Bytes image;
        uint32_t flags;
    };
    const Case cases[] = {
        {"no code", test::plain_image(0), 0x0C},
        {"range of exactly one segment", test::plain_image(0x7FFC0 - 256 - 780), 0x0C},
        {"one byte over a segment", test::plain_image(0x7FFC0 - 256 - 780 + 1), 0x0C},
        {"one chunk", test::plain_image(kMiB), 0x0C},
        {"a chunk and a byte", test::plain_image(kMiB + 1), 0x0C},
        {"encrypted, several chunks", encrypted_image(2 * kMiB + 32, key16), 0x1C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFiles f;
        test::write_file(f.image, c.image);
        ASSERT_EQ(image::signimage(f.cert.c_str(), f.image_key.c_str(), f.image.c_str(),
                            f.output.c_str(), f.aes_key.c_str()),
                  0);
        const Bytes out = test::read_file(f.output);
        expect_signed(c.image, out, test::some_cert(), c.flags);

        Bytes memory = c.image;
        const Bytes cert = test::some_cert();
        const std::string pem = test::pem_pkcs8(test::test_rsa_key());
        const SecureBytes key_file(pem.begin(), pem.end());
        const SecureBytes aes(f.aes_key_bytes.begin(), f.aes_key_bytes.end());
        ASSERT_EQ(image::sign_image_in_memory(memory, cert.data(), key_file, &aes).status,
                  image::SignStatus::Ok);
        EXPECT_EQ(memory, out);
    }
}

// Inputs and outputs that are pipes: the bytes that arrive decide the size,
// and a pipe's wrong length shows at its end, with nothing written.
TEST(SignStream, Pipes) {
    struct Case {
        const char* name;
        const char* script;
        int status;
        const char* log;
    };
    const Case cases[] = {
        {"image from a pipe", "cat image.bin | \"$0\" signimage cert.bin imgkey.pem /dev/stdin out.bin",
         0, ""},
        {"image from a process substitution",
         "\"$0\" signimage cert.bin imgkey.pem <(cat image.bin) out.bin", 0, ""},
        {"signed image into a pipe",
         "\"$0\" signimage cert.bin imgkey.pem image.bin /dev/stdout | cat > out.bin", 0, ""},
        {"pipe to pipe",
         "cat image.bin | \"$0\" signimage cert.bin imgkey.pem /dev/stdin /dev/stdout | cat > out.bin",
         0, ""},
        {"pipe a byte short",
         "head -c -1 image.bin | \"$0\" signimage cert.bin imgkey.pem /dev/stdin out.bin", 5,
         "wrong image length!\n"},
        {"pipe a byte long",
         "{ cat image.bin; echo; } | \"$0\" signimage cert.bin imgkey.pem /dev/stdin out.bin", 5,
         "wrong image length!\n"},
        {"endless pipe after the image",
         "cat image.bin /dev/zero | \"$0\" signimage cert.bin imgkey.pem /dev/stdin out.bin", 5,
         "wrong image length!\n"},
    };
    const Bytes input = test::plain_image(3 * kMiB + 16);
    const Bytes old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFiles f;
        test::write_file(f.image, input);
        test::write_file(f.output, old);
        const ProgramResult r = shell(std::string("set -o pipefail; ") + c.script, f.dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            expect_signed(input, test::read_file(f.output), test::some_cert(), 0x0C);
        } else {
            EXPECT_EQ(r.out, c.log);
            EXPECT_EQ(test::read_file(f.output), old);
        }
    }
}

// A stored code_tag that does not verify shows only once the code has
// passed: the output is discarded, an existing one kept, and the code_tag's
// code decides even before an image key that does not fit.
TEST(SignStream, FailureAtTheEndOfTheCodeWritesNothing) {
    struct Case {
        const char* name;
        bool tamper_code;
        bool other_cert; // a certificate for another image key
        bool output_exists;
        int code;
        const char* log;
    };
    const Case cases[] = {
        {"code changed, new output", true, false, false, -8, "image code tag check fail.\n"},
        {"code changed, old output kept", true, false, true, -8, "image code tag check fail.\n"},
        {"code changed and another key", true, true, true, -8, "image code tag check fail.\n"},
        {"another key only", false, true, true, -1,
         "image key does not match the certificate's image key!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFiles f;
        Bytes input = encrypted_image(3 * kMiB, f.aes_key_bytes);
        if (c.tamper_code)
            input[input.size() - 5] ^= 0x20; // in the last chunk
        test::write_file(f.image, input);
        if (c.other_cert) {
            Bytes cert = test::some_cert();
            cert[100] ^= 1; // the image key's n
            test::write_file(f.cert, cert);
        }
        const Bytes old = {'k', 'e', 'e', 'p'};
        if (c.output_exists)
            test::write_file(f.output, old);
        const size_t entries = f.entries();
        testing::internal::CaptureStdout();
        const int code = image::signimage(f.cert.c_str(), f.image_key.c_str(), f.image.c_str(),
                                   f.output.c_str(), f.aes_key.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(f.entries(), entries); // no output, no temporary left
        if (c.output_exists) {
            EXPECT_EQ(test::read_file(f.output), old);
        }
    }
}

// An encrypted image signed through the stream: flags 0x1C and a header_tag
// that OpenSSL accepts with the key; the code and its code_tag as they were.
TEST(SignStream, EncryptedImageGetsANewHeaderTag) {
    ImageFiles f(32);
    const Bytes input = encrypted_image(2 * kMiB + 16, f.aes_key_bytes);
    test::write_file(f.image, input);
    ASSERT_EQ(image::signimage(f.cert.c_str(), f.image_key.c_str(), f.image.c_str(), f.output.c_str(),
                        f.aes_key.c_str()),
              0);
    const Bytes out = test::read_file(f.output);
    expect_signed(input, out, test::some_cert(), 0x1C);
    EXPECT_EQ(test::slice(out, 192, 240), test::slice(input, 192, 240));
    Bytes plain;
    EXPECT_TRUE(test::gcm_open(f.aes_key_bytes, out.data() + 224, out.data(), 240, nullptr, 0,
                               out.data() + 240, plain));
    EXPECT_NE(test::slice(out, 240, 256), test::slice(input, 240, 256));
}

} // namespace
} // namespace varnolt
