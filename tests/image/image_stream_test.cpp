// Images read in chunks: a program of many digest segments and stream chunks
// is verified, inspected and decrypted as the small one is, a flipped byte
// deep in the code fails exactly the checks that cover it, and no reader
// takes more than the headers say the file holds plus one byte.
#include "image/image_decrypt.h"
#include "image/image_inspect.h"
#include "image/image_scan.h"
#include "image/verify_report.h"
#include "support/image_states.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

namespace varnolt {
namespace {

using image::CheckId;
using test::State;

// Gathers the ids in a set, so a comparison pins exactly which checks fail, whatever order the
// report lists them in.
std::set<CheckId> failing(const image::VerifyReport& r) {
    std::set<CheckId> s;
    for (const auto& c : r.checks) {
        if (c.failed())
            s.insert(c.id);
    }
    return s;
}

// A regular file holding `bytes`, read through InputFile.
image::VerifyReport verify_file(const Bytes& bytes, const SecureBytes& aes) {
    test::TempDir dir;
    test::write_file(dir.file("image.bin"), bytes);
    InputFile in(dir.file("image.bin"));
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(in.open());
    FileSource source(in);
    image::VerifyKeys keys;
    keys.aes_key = aes.data();
    keys.aes_key_size = aes.size();
    image::VerifyReport r;
    EXPECT_EQ(image::verify_image(source, keys, r), image::ScanStatus::Ok);
    return r;
}

TEST(ImageStream, ManySegmentsVerifyAndOneFlippedCodeByteFailsWhatCoversIt) {
    const test::ImageSet& set = test::large_image_set();
    // Guards the premise of the test: with a short program the flipped byte would lie near the
    // start of the code, and nothing would show that later pieces are read.
    ASSERT_GT(set.code_length, 3 * (1u << 20));
    // When encryption came last, the certificate and signature are ciphertext as well. One flipped
    // byte fails the tag over that whole range, so the checks that need its contents fail with it.
    const std::set<CheckId> unreadable = {CheckId::CodeTag, CheckId::CertConstants,
                                          CheckId::CertSignature, CheckId::ImageSignature,
                                          CheckId::CodeCrc};
    // In the encrypted then signed state the certificate is in the clear, so its own checks still
    // pass. The image signature covers the ciphertext and fails along with the tag.
    const struct {
        State state;
        std::set<CheckId> flipped;
    } cases[] = {
        {State::Plain, {CheckId::CodeCrc}},
        {State::PlainCrc, {CheckId::CodeCrc}},
        {State::Signed, {CheckId::ImageSignature, CheckId::CodeCrc}},
        {State::Encrypted, {CheckId::CodeTag, CheckId::CodeCrc}},
        {State::EncryptedCrc, {CheckId::CodeTag, CheckId::CodeCrc}},
        {State::SignedThenEncrypted, unreadable},
        {State::EncryptedThenSigned, {CheckId::CodeTag, CheckId::ImageSignature, CheckId::CodeCrc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::state_label(c.state));
        // A copy, so the flip below does not reach the shared image set.
        Bytes image = set.image(c.state);
        image::VerifyReport r = verify_file(image, set.aes_key);
        EXPECT_TRUE(r.passed());
        EXPECT_EQ(failing(r), std::set<CheckId>{});
        EXPECT_EQ(r.file_size, image.size());
        // A regular file can state its size up front, unlike EndlessSource below.
        EXPECT_FALSE(r.size_unknown);

        // The last code byte: past every chunk and segment boundary.
        image[format::kHeaderSize + set.code_length - 1] ^= 0x01;
        r = verify_file(image, set.aes_key);
        EXPECT_EQ(failing(r), c.flipped);
    }
}

TEST(ImageStream, ManySegmentsInspectAndDecrypt) {
    const test::ImageSet& set = test::large_image_set();
    image::ImageReport report;
    ASSERT_TRUE(image::inspect_image(set.plain_crc.data(), set.plain_crc.size(), report));
    ASSERT_TRUE(report.code_crc_known);
    const uint32_t stored = read_le32(set.plain_crc.data() + format::kCodeCrcOffset);
    EXPECT_EQ(report.computed_code_crc, stored);
    // Checked against a separate computation as well, because a fault shared by the writer and the
    // reader of the checksum would still make the stored and computed values agree.
    EXPECT_EQ(
        report.computed_code_crc,
        test::reference_checksum(set.plain_crc.data() + format::kHeaderSize, set.code_length));
    ASSERT_TRUE(image::inspect_image(set.signed_image.data(), set.signed_image.size(), report));
    EXPECT_TRUE(report.has_certificate);
    EXPECT_TRUE(std::equal(report.cert.key_hash, report.cert.key_hash + 32, set.key_hash.begin()));

    // Decryption gives back the image before encryption, byte for byte.
    const struct {
        State state;
        // Both states are expected to come back as the plain image, so for the one signed after
        // encryption the certificate and signature must be dropped too.
        const Bytes& before;
    } cases[] = {{State::Encrypted, set.plain}, {State::EncryptedThenSigned, set.plain}};
    for (const auto& c : cases) {
        SCOPED_TRACE(test::state_label(c.state));
        test::TempDir dir;
        test::write_file(dir.file("enc.bin"), set.image(c.state));
        ASSERT_EQ(image::decrypt_file(dir.file("enc.bin"), set.aes_key, dir.file("out.bin")).status,
                  image::DecryptStatus::Ok);
        EXPECT_EQ(test::read_file(dir.file("out.bin")), c.before);
    }
}

// The bytes of `prefix`, then zeros without end; counts what was taken.
class EndlessSource final : public ByteSource {
  public:
    explicit EndlessSource(Bytes prefix) : prefix_(std::move(prefix)) {}
    // Fills each request completely and reports no end. The running count picks the byte, so the
    // prefix carries over between calls: with a prefix of 256 bytes, a call for 200 and then one
    // for 100 gives 56 prefix bytes and 44 zeros in the second.
    bool next(uint8_t* dst, size_t size, size_t& got) override {
        for (got = 0; got < size; ++got, ++taken)
            dst[got] = taken < prefix_.size() ? prefix_[taken] : 0;
        return true;
    }
    // Reports that no size is known, so a reader has only the headers to tell it where to stop.
    bool stated_size(uint64_t&) const override { return false; }
    uint64_t taken = 0;

  private:
    Bytes prefix_;
};

// The documents of verify --json and inspect --json for the reports.
std::string verify_json(const image::VerifyReport& r) {
    // The fixed name "f" keeps the file name out of the comparison; two documents differ only if
    // their reports do.
    std::ostringstream os;
    image::write_verify_json(os, "f", r);
    return os.str();
}

std::string inspect_json(const image::ImageReport& facts) {
    image::ReportEntry tree;
    EXPECT_TRUE(image::build_report_tree(facts, tree));
    std::ostringstream os;
    image::write_inspect_json(os, "f", tree);
    return os.str();
}

// Runs the combined reading and the two separate ones over the same bytes and compares the
// documents they produce. This keeps verify_and_inspect from drifting away from verify_image and
// inspect_image, also on damaged, cut and headerless input.
TEST(ImageStream, OneReadingFindsWhatVerifyAndInspectFindAlone) {
    const test::ImageSet& set = test::image_set();
    Bytes flipped = set.signed_image;
    // Offset 300 is code byte 44, past the 256-byte header, so the header and its CRC stay intact.
    flipped[300] ^= 0x01;
    // Long enough to hold a header, but without the magic, so it tests the search for a header
    // rather than a short read.
    Bytes no_image(format::kHeaderSize + 40, 0x5A);
    const struct {
        const char* name;
        Bytes bytes;
        bool aes_key;
    } cases[] = {
        {"plain", set.plain, false},
        {"signed", set.signed_image, false},
        {"signed, a code byte flipped", flipped, false},
        // With the key, verification opens the code; inspection never
        // shows a checksum of code it cannot read without one.
        {"encrypted", set.encrypted, true},
        {"signed then encrypted", set.signed_then_encrypted, true},
        {"encrypted then signed", set.encrypted_then_signed, true},
        {"burn image", test::burn_image(set.signed_then_encrypted, 4096), true},
        {"no image header", no_image, false},
        {"cut in the header", Bytes(set.plain.begin(), set.plain.begin() + 100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image::VerifyKeys keys;
        // The key hash is given for each row; the AES key only where the row asks for it.
        keys.key_hash = set.key_hash.data();
        if (c.aes_key) {
            keys.aes_key = set.aes_key.data();
            keys.aes_key_size = set.aes_key.size();
        }
        // Both reports must come from this one source, while the separate runs below each start
        // again from the first byte.
        MemorySource once(c.bytes);
        image::VerifyReport verify;
        image::ImageReport facts;
        ASSERT_EQ(image::verify_and_inspect(once, keys, verify, facts), image::ScanStatus::Ok);

        image::VerifyReport verify_alone;
        ASSERT_TRUE(image::verify_image(c.bytes.data(), c.bytes.size(), keys, verify_alone));
        image::ImageReport facts_alone;
        ASSERT_TRUE(image::inspect_image(c.bytes.data(), c.bytes.size(), facts_alone));
        EXPECT_EQ(verify_json(verify), verify_json(verify_alone));
        EXPECT_EQ(inspect_json(facts), inspect_json(facts_alone));
    }
}

// The one extra byte is what tells an input that goes on from one that ends where its headers say.
// For a header's worth of 256 bytes, at most 257 may be taken; a reader that waited for the end of
// the input would not return.
TEST(ImageStream, EndlessInputsAreReadNoFurtherThanTheHeadersSayPlusOne) {
    const test::ImageSet& set = test::image_set();
    const Bytes burn = test::burn_image(set.encrypted, 4096);
    const struct {
        const char* name;
        Bytes prefix;
        uint64_t file_size; // what the headers say the file holds
    } cases[] = {
        {"no header", {}, format::kHeaderSize},
        {"plain", set.plain, set.plain.size()},
        {"signed", set.signed_image, set.signed_image.size()},
        {"encrypted", set.encrypted, set.encrypted.size()},
        {"burn image", burn, burn.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each reader gets its own source, so the count starts at 0 and the prefix is served
            // from its beginning.
            EndlessSource source(c.prefix);
            image::VerifyKeys keys;
            keys.aes_key = set.aes_key.data();
            keys.aes_key_size = set.aes_key.size();
            image::VerifyReport r;
            ASSERT_EQ(image::verify_image(source, keys, r), image::ScanStatus::Ok);
            // Even an intact image must not pass here, because the zeros behind it make the input
            // longer than its headers say.
            EXPECT_FALSE(r.passed());
            EXPECT_LE(source.taken, c.file_size + 1);
            EXPECT_TRUE(r.size_unknown);
        }
        {
            EndlessSource source(c.prefix);
            image::ImageReport r;
            ASSERT_EQ(image::inspect_image(source, r), image::ScanStatus::Ok);
            EXPECT_LE(source.taken, c.file_size + 1);
        }
        {
            EndlessSource source(c.prefix);
            Bytes out;
            // Collects the output in memory and accepts each write and the commit, so a failure
            // status cannot come from the sink. It holds a reference, so the buffer is declared
            // before it and outlives it.
            struct Sink final : ByteSink {
                Bytes& out;
                explicit Sink(Bytes& o) : out(o) {}
                bool write(const uint8_t* d, size_t n) override {
                    out.insert(out.end(), d, d + n);
                    return true;
                }
                bool write_at(uint64_t, const uint8_t*, size_t) override { return true; }
                bool commit() override { return true; }
            } sink(out);
            image::ProtectionOrder order;
            const image::DecryptStatus s = image::decrypt_image(source, set.aes_key, sink, order);
            // The first three rows hold no encrypted image, and the last two go on past their
            // stated length, so none may report success.
            EXPECT_NE(s, image::DecryptStatus::Ok);
            EXPECT_LE(source.taken, c.file_size + 1);
        }
    }
}

} // namespace
} // namespace varnolt
