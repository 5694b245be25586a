// encimage as a script runs it on large images, from and to pipes: the
// output is opened by OpenSSL's own AES-GCM decryption and RSA verification,
// and a length that only shows as the stream ends leaves no output behind.
#include "support/image_fixture.h"

#include "support/program_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt {
namespace {

using namespace test;

constexpr size_t kLargeCode = size_t(40) << 20; // several GCM chunks and digest segments

// Runs `script` in bash with $0 the program, in `cwd`.
ProgramResult shell(const std::string& script, const std::string& cwd) {
    return run_program({"/bin/bash", "-c", script, VARNOLT_CLI_PATH}, cwd);
}

// A signed image as signing lays it out: flags 0x0C, the certificate (whose
// image key is test_rsa_key()'s), then a signature slot. encimage replaces
// the signature, so its old bytes do not matter.
Bytes signed_image(size_t code_size) {
    Bytes image = plain_image(code_size, 0x0C);
    const Bytes cert = some_cert();
    image.insert(image.end(), cert.begin(), cert.end());
    image.insert(image.end(), 256, 0x5C);
    return image;
}

// Checks `out` against the input it was made from, through OpenSSL alone.
void expect_opens(const ImageFiles& f, const Bytes& in, const Bytes& out) {
    ASSERT_EQ(out.size(), in.size());
    const bool is_signed = in[4] & 0x08;
    EXPECT_EQ(le32_at(out, 4), is_signed ? 0x1Cu : 0x14u);
    EXPECT_EQ(le32_at(out, 24), f.aes_key_bytes.size());
    EXPECT_TRUE(header_crc_matches(out));
    EXPECT_EQ(slice(out, 224, 236), slice(f.iv_bytes, 0, 12));
    EXPECT_EQ(slice(out, 192, 204), slice(f.iv_bytes, 12, 24));
    Bytes none;
    EXPECT_TRUE(gcm_open(f.aes_key_bytes, out.data() + 224, out.data(), 240, nullptr, 0,
                         out.data() + 240, none))
        << "header_tag";
    Bytes plain;
    ASSERT_TRUE(gcm_open(f.aes_key_bytes, out.data() + 192, nullptr, 0, out.data() + 256,
                         out.size() - 256, out.data() + 208, plain))
        << "code_tag";
    const size_t s = in.size();
    const size_t clear_end = is_signed ? s - 256 : s; // up to the signature
    EXPECT_TRUE(std::equal(in.begin() + 256, in.begin() + clear_end, plain.begin()));
    if (!is_signed)
        return;
    // The new signature covers the final header with the input's
    // encrypt_info, the code and the certificate.
    Bytes covered(out.begin(), out.begin() + 256);
    std::copy(in.begin() + 192, in.begin() + 256, covered.begin() + 192);
    covered.insert(covered.end(), plain.begin(), plain.end() - 256);
    EXPECT_TRUE(image_signature_ok(test_rsa_key(), covered.data(), covered.size(),
                                   plain.data() + plain.size() - 256));
}

TEST(EncStream, LargeImagesFromAndToPipesOpenWithOpenSsl) {
    struct Case {
        const char* what;
        bool is_signed;
        size_t key_size;
        const char* script; // img.bin in, out.bin out
    };
    const Case cases[] = {
        {"plain, files", false, 16, "\"$0\" encimage aes.bin iv.bin img.bin out.bin"},
        {"signed, files", true, 32, "\"$0\" encimage aes.bin iv.bin img.bin out.bin imgkey.pem"},
        {"plain, pipe in", false, 32, "cat img.bin | \"$0\" encimage aes.bin iv.bin /dev/stdin "
                                      "out.bin"},
        {"signed, pipe in", true, 16,
         "cat img.bin | \"$0\" encimage aes.bin iv.bin /dev/stdin out.bin imgkey.pem"},
        {"plain, pipe out", false, 16,
         "\"$0\" encimage aes.bin iv.bin img.bin /dev/stdout | cat > out.bin"},
        {"signed, pipes both ways", true, 32,
         "cat img.bin | \"$0\" encimage aes.bin iv.bin /dev/stdin /dev/stdout imgkey.pem "
         "| cat > out.bin"},
    };
    const Bytes plain = plain_image(kLargeCode);
    const Bytes signed_in = signed_image(kLargeCode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFiles f(c.key_size);
        const Bytes& in = c.is_signed ? signed_in : plain;
        write_file(f.dir.file("img.bin"), in);
        const ProgramResult r = shell(c.script, f.dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        expect_opens(f, in, read_file(f.dir.file("out.bin")));
    }
}

TEST(EncStream, FailuresInTheStreamLeaveNoOutput) {
    // A header that asks for 64 bytes of code.
    const Bytes header = slice(plain_image(64), 0, 256 + 64);
    const char* const kLength = "wrong image length!\n";
    struct Case {
        const char* what;
        const char* script; // input img.bin, output out.bin
        bool signed_input;
        int status;
        const char* log;
        const char* err; // part of standard error
    };
    const Case cases[] = {
        {"one byte long, pipe",
         "{ cat img.bin; printf x; } | \"$0\" encimage aes.bin iv.bin /dev/stdin out.bin", false, 6,
         kLength, "the image goes on past the length its header gives"},
        {"16 bytes short, pipe",
         "head -c 304 img.bin | \"$0\" encimage aes.bin iv.bin /dev/stdin out.bin", false, 6,
         kLength, "the image ended before the length its header gives"},
        {"endless, pipe",
         "cat img.bin /dev/zero | \"$0\" encimage aes.bin iv.bin /dev/stdin out.bin", false, 6,
         kLength, "the image goes on past the length its header gives"},
        {"16 bytes short, file",
         "head -c 304 img.bin > short.bin; \"$0\" encimage aes.bin iv.bin short.bin out.bin", false,
         6, kLength, "the image length does not match its header"},
        {"signed, 16 bytes short, pipe",
         "head -c -16 img.bin | \"$0\" encimage aes.bin iv.bin /dev/stdin out.bin imgkey.pem", true,
         6, kLength, "the image ended before the length its header gives"},
        {"signed, other key, pipe",
         "cat img.bin | \"$0\" encimage aes.bin iv.bin /dev/stdin out.bin other.pem", true, 8,
         "image key does not match the certificate's image key!\n",
         "other.pem: not the image key of the key certificate"},
        // Written on a helper thread; its reason still reaches the user.
        {"disk full", "\"$0\" encimage aes.bin iv.bin img.bin /dev/full imgkey.pem", true, 1, "write new image file fail.\n", "cannot write /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFiles f;
        write_file(f.dir.file("img.bin"), c.signed_input ? signed_image(64) : header);
        write_text(f.dir.file("other.pem"), pem_pkcs8(test_rsa_key(2048, 65537, 1)));
        const Bytes old = {'o', 'l', 'd'};
        write_file(f.output, old);
        const ProgramResult r = shell(c.script, f.dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.log);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(read_file(f.output), old);
    }
    // With no old output, none appears.
    ImageFiles f;
    write_file(f.dir.file("img.bin"), header);
    const ProgramResult r =
        shell("{ cat img.bin; printf x; } | \"$0\" encimage aes.bin iv.bin /dev/stdin out.bin",
              f.dir.path());
    EXPECT_EQ(r.status, 6);
    EXPECT_FALSE(file_exists(f.output));
}

} // namespace
} // namespace varnolt
