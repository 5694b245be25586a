// A raw program handed where an image belongs, the likeliest slip of a
// newcomer: every command that reads images calls it what it is before it
// looks at any flag, whatever its fifth byte happens to hold, and keeps the
// result code and log line of a header that is too short or fails its
// checksum.
#include "cli/cli.h"
#include "image/encimage.h"
#include "image/image_decrypt.h"
#include "image/not_an_image.h"
#include "image/signimage.h"
#include "image/verify_report.h"
#include "support/cli_in_process.h"
#include "support/image_states.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt {
namespace {

// A program that never went through the pre-header: neither the magic
// "IMGH" nor a header_crc that matches, `flags` standing for the byte at
// offset 4.
struct RawProgram {
    const char* name;
    size_t size;
    uint8_t flags;
};

constexpr RawProgram kPrograms[] = {
    {"below a header", 100, 0x18},   // FLAG_SIGNED and FLAG_ENCRYPTED by chance
    {"one byte short", 255, 0x08},   // FLAG_SIGNED by chance
    {"header-sized", 256, 0x08},     // FLAG_SIGNED by chance
    {"longer, signed bit", 1000, 0x0C},
    {"longer, encrypted bit", 1024, 0x14},
    {"longer, no flag bits", 4096, 0x00},
};

Bytes raw_program(const RawProgram& p) {
    Bytes code(p.size);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = uint8_t((i * 2654435761u) >> 11);
    if (code.size() > 4)
        code[4] = p.flags;
    return code;
}

bool short_of_header(const RawProgram& p) {
    return p.size < 256;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The back-end: a distinct status and the reason words the front-ends put
// into their own language, filled with the file and (short) its size.
TEST(NotAnImage, OutcomesCarryTheirStatusAndReason) {
    const test::ImageSet& set = test::image_set();
    const SecureBytes image_key(set.cert.size()); // never read: the image is refused first
    const uint8_t iv[24] = {};
    for (const RawProgram& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const Bytes program = raw_program(p);
        const bool shorter = short_of_header(p);
        const char* words = shorter ? image::kShorterThanHeaderWords : image::kNotAnImageWords;
        const std::string said =
            shorter ? "the input is not an image: its " + std::to_string(p.size) +
                          " bytes cannot hold the 256-byte image header; a raw program needs "
                          "the pre-header first"
                    : "the input is not an image: it has no image header (neither the magic "
                      "\"IMGH\" nor a matching header_crc); a raw program needs the pre-header "
                      "first";

        Bytes in = program;
        const image::SignOutcome sign =
            image::sign_image_in_memory(in, set.cert.data(), image_key, &set.aes_key);
        EXPECT_EQ(sign.status,
                  shorter ? image::SignStatus::ImageTooShort : image::SignStatus::NotAnImage);
        EXPECT_EQ(sign.detail.reason.words, words);
        EXPECT_EQ(sign.detail.reason.text(), said);
        EXPECT_EQ(in, program);

        in = program;
        const image::EncOutcome enc =
            image::encrypt_image_in_memory(in, set.aes_key, iv, &image_key);
        EXPECT_EQ(enc.status,
                  shorter ? image::EncStatus::ImageTooShort : image::EncStatus::NotAnImage);
        EXPECT_EQ(enc.detail.reason.words, words);
        EXPECT_EQ(enc.detail.reason.text(), said);
        EXPECT_EQ(in, program);
    }
}

// The command line: each command's exit status, log line and words, and
// nothing written.
TEST(NotAnImage, EveryCommandSaysSo) {
    test::TempDir dir;
    const test::ImageSet& set = test::image_set();
    const std::string cert = dir.file("cert.bin"), key = dir.file("image.pem"),
                      aes = dir.file("aes.bin"), iv = dir.file("iv.bin"),
                      out = dir.file("out.bin");
    test::write_file(cert, set.cert);
    test::write_text(key, test::pem_pkcs8(test::test_rsa_key()));
    test::write_file(aes, Bytes(set.aes_key.begin(), set.aes_key.end()));
    test::write_file(iv, Bytes(24, 0x5A));

    for (const RawProgram& p : kPrograms) {
        const std::string prog = dir.file("program.bin");
        test::write_file(prog, raw_program(p));
        const bool shorter = short_of_header(p);
        const std::string reason =
            shorter ? prog + " is not an image: its " + std::to_string(p.size) +
                          " bytes cannot hold the 256-byte image header; a raw program needs "
                          "the pre-header first"
                    : prog + " is not an image: it has no image header (neither the magic "
                             "\"IMGH\" nor a matching header_crc); a raw program needs the "
                             "pre-header first";
        struct Case {
            const char* what;
            std::vector<std::string> args;
            int status;
            std::string log;  // standard output, whole (null: not compared)
            std::string says; // on standard error
        };
        const std::string crc_fail = "image header crc check fail.\n";
        const std::string wrong_length = "wrong image length!\n";
        const std::string sign_end = shorter ? "failed with code -5: the image is shorter than "
                                               "its 256-byte header\n"
                                             : "failed with code -4: the file is not an image\n";
        const std::string enc_end = shorter ? "failed with code -6: the image is shorter than "
                                              "its 256-byte header\n"
                                            : "failed with code -5: the file is not an image\n";
        const Case cases[] = {
            {"signimage",
             {"signimage", cert, key, prog, out},
             shorter ? 5 : 4,
             shorter ? wrong_length : crc_fail,
             "varnolt-cli: signimage: " + reason + "\nvarnolt-cli: signimage: " + sign_end},
            {"signimage with an AES key",
             {"signimage", cert, key, prog, out, aes},
             shorter ? 5 : 4,
             shorter ? wrong_length : crc_fail,
             "varnolt-cli: signimage: " + reason + "\nvarnolt-cli: signimage: " + sign_end},
            {"encimage",
             {"encimage", aes, iv, prog, out},
             shorter ? 6 : 5,
             shorter ? wrong_length : crc_fail,
             "varnolt-cli: encimage: " + reason + "\nvarnolt-cli: encimage: " + enc_end},
            {"encimage with an image key",
             {"encimage", aes, iv, prog, out, key},
             shorter ? 6 : 5,
             shorter ? wrong_length : crc_fail,
             "varnolt-cli: encimage: " + reason + "\nvarnolt-cli: encimage: " + enc_end},
            {"verify", {"verify", prog}, 1, "", "varnolt-cli: verify: " + reason + "\n"},
            {"verify with keys",
             {"verify", prog, "--aes-key", aes},
             1,
             "",
             "varnolt-cli: verify: " + reason + "\n"},
            {"inspect", {"inspect", prog}, 1, "", prog + " holds no image header"},
            {"decrypt", {"decrypt", prog, aes, out}, 1, "", prog + " holds no image header"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.what);
            const test::CliResult r = test::run_in_process(c.args);
            EXPECT_EQ(r.status, c.status) << r.err;
            if (!c.log.empty()) {
                EXPECT_EQ(r.out, c.log);
            }
            EXPECT_TRUE(has(r.err, c.says)) << r.err;
            EXPECT_FALSE(has(r.err, "already")) << r.err;
            EXPECT_FALSE(test::file_exists(out));
        }
        // verify's report says what fails, as before.
        const test::CliResult v = test::run_in_process({"verify", prog});
        EXPECT_TRUE(has(v.out, "state: no image header\n")) << v.out;
        EXPECT_TRUE(has(v.out, "result: FAIL")) << v.out;
    }
}

// The image check behind the window's verify page: the report stands, the
// status and reason call the file what it is.
TEST(NotAnImage, ImageCheckSaysSo) {
    test::TempDir dir;
    for (const RawProgram& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string prog = dir.file("program.bin");
        test::write_file(prog, raw_program(p));
        image::FileCheck check;
        EXPECT_EQ(image::check_image_file(prog.c_str(), nullptr, nullptr, check),
                  image::FileCheckStatus::NotAnImage);
        EXPECT_EQ(check.reason.words, short_of_header(p) ? image::kShorterThanHeaderWords
                                                         : image::kNotAnImageWords);
        ASSERT_FALSE(check.reason.values.empty());
        EXPECT_EQ(check.reason.values[0], prog);
        EXPECT_EQ(check.verify.state, image::ImageState::NoHeader);
        EXPECT_FALSE(check.verify.passed());

        const image::DecryptOutcome d =
            image::decrypt_file(prog, test::image_set().aes_key, dir.file("out.bin"));
        EXPECT_EQ(d.status, image::DecryptStatus::NotAnImage);
        EXPECT_EQ(d.reason.text(), check.reason.text());
    }
}

} // namespace
} // namespace varnolt
