// genburnimage lays out images only: whatever follows the two erase units is
// what the boot ROM jumps to, so a key file, an empty file or a damaged image
// must not become a burn image.
#include "format/image_header.h"
#include "media/burn_image.h"
#include "support/image_states.h"
#include "support/operation_runs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolt {
namespace {

using media::genburnimage;
using test::State;
using test::TempDir;

// The printed line and the reason are kept apart: log is what went to standard output, reason is
// what the run reports beside its code.
struct Outcome {
    int code;
    std::string log;
    std::string reason;
};

// The geometry is fixed, as these tests vary only the input file. Two units of 64 bytes put the
// image at offset 128.
Outcome burn(const std::string& image, const std::string& out) {
    testing::internal::CaptureStdout();
    const test::OperationRun run = test::run_genburnimage(image, 64, out, 2048, 64);
    return {run.code, testing::internal::GetCapturedStdout(), run.reason};
}

// The plain image with one header word changed; header_crc restamped so that
// only that word is wrong.
Bytes with_word(uint32_t offset, uint32_t value) {
    // Works on a copy, since the image set is shared by the tests. The restamp has to follow the
    // change, or the case would stop at the header checksum instead of at the altered word.
    Bytes b = test::image_set().plain;
    format::set_le32_at(b.data(), offset, value);
    format::restamp_header_crc(b.data());
    return b;
}

TEST(BurnInput, RefusesWhatIsNoImage) {
    const Bytes& plain = test::image_set().plain;
    Bytes bad_crc = plain;
    // Changed without a restamp, unlike with_word: the magic still fits and the header checksum no
    // longer does.
    bad_crc[format::kLoadAddressOffset] ^= 1;
    const std::string pem = test::pem_pkcs8(test::test_rsa_key());
    Bytes random(plain.size());
    // A fixed pattern, the same on each run. Its first byte is 13, not the 0x49 an image begins
    // with, so the magic cannot match by chance.
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = uint8_t(i * 151 + 13);
    Bytes longer = plain;
    longer.push_back(0xFF);

    struct Case {
        const char* name;
        Bytes file;
        const char* log_cause;
    };
    // The files get past different checks before they fail. The flags cases carry a valid magic
    // and checksum; the signed one also has flags that are known, and is refused only because a
    // plain image's length does not fit what those flags call for.
    const Case cases[] = {
        {"empty file", {}, "too short for an image header"},
        {"PEM private key", Bytes(pem.begin(), pem.end()), "bad magic"},
        {"random bytes", random, "bad magic"},
        {"bad magic", with_word(format::kMagicOffset, 0x48474D4A), "bad magic"},
        {"bad header_crc", bad_crc, "image header crc check fail"},
        {"unknown flags", with_word(format::kFlagsOffset, 0x02), "unknown flags"},
        {"truncated", Bytes(plain.begin(), plain.end() - 1), "wrong image length"},
        {"one byte too long", longer, "wrong image length"},
        {"signed flags, plain size", with_word(format::kFlagsOffset, format::kFlagsSigned),
         "wrong image length"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::write_file(dir.file("in.bin"), c.file);
        const Outcome o = burn(dir.file("in.bin"), dir.file("out.bin"));
        EXPECT_EQ(o.code, -1) << c.name;
        EXPECT_EQ(o.log, "invalid image " + dir.file("in.bin") + ", " + c.log_cause + ".\n")
            << c.name;
        // rfind with position 0 looks at the start only, so this asks that the reason begin with
        // the input's path followed by a blank.
        EXPECT_EQ(o.reason.rfind(dir.file("in.bin") + " ", 0), 0u) << c.name << ": " << o.reason;
        EXPECT_FALSE(test::file_exists(dir.file("out.bin"))) << c.name;
        // A refused input must also keep its bytes.
        EXPECT_EQ(test::read_file(dir.file("in.bin")), c.file) << c.name;
    }
}

// Signing and encryption must make no difference to the layout: whatever the state, the output is
// 128 bytes longer than the image and ends with the image's exact bytes.
TEST(BurnInput, LaysOutEveryImageState) {
    for (State s : {State::Plain, State::PlainCrc, State::Signed, State::Encrypted,
                    State::SignedThenEncrypted, State::EncryptedThenSigned}) {
        const Bytes& image = test::image_set().image(s);
        TempDir dir;
        test::write_file(dir.file("in.bin"), image);
        const Outcome o = burn(dir.file("in.bin"), dir.file("out.bin"));
        ASSERT_EQ(o.code, 0) << test::state_label(s) << ": " << o.log;
        EXPECT_EQ(o.log, "");
        const Bytes out = test::read_file(dir.file("out.bin"));
        ASSERT_EQ(out.size(), 128 + image.size()) << test::state_label(s);
        EXPECT_EQ(Bytes(out.begin() + 128, out.end()), image) << test::state_label(s);
    }
}

} // namespace
} // namespace varnolt
