// Verification and decryption of finished images: every state passes what it
// should, one flipped byte per protected region fails exactly the checks that
// cover it, and decryption gives the image back as it was before encryption.
#include "image/image_decrypt.h"
#include "image/image_inspect.h"
#include "image/image_inspect_report.h"
#include "support/image_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>

namespace varnolt {
namespace {

using image::CheckId;
using image::Outcome;
using test::State;

// Checks that cannot pass when no signature can be read. That holds for an image that was never
// signed, and also for one signed before encryption whose ciphertext cannot be opened, so rows for
// SignedThenEncrypted use this set too.
const std::set<CheckId> kUnsigned = {CheckId::CertConstants, CheckId::KeyHash,
                                     CheckId::CertSignature, CheckId::ImageSignature};

// Takes the set by value, so each table row gets its own merged copy. kTamper calls this during
// static initialization, which runs in order of definition within a file; kUnsigned must therefore
// stay defined above kTamper, or the rows would read a set not yet built.
std::set<CheckId> with_unsigned(std::set<CheckId> s) {
    s.insert(kUnsigned.begin(), kUnsigned.end());
    return s;
}

const char* id_name(CheckId id) {
    // Indexed by the numeric value of CheckId, so the names must stand in the order of the
    // enumerators. A new check needs its name at the matching position, otherwise failure messages
    // name the wrong check.
    static const char* const kNames[] = {
        "BurnChecksum",  "BurnOffset",     "BurnCopy", "HeaderCrc",     "ImageSize",
        "KeySize",       "HeaderTag",      "CodeTag",  "CertConstants", "KeyHash",
        "CertSignature", "ImageSignature", "CodeCrc"};
    return kNames[size_t(id)];
}

// Renders a set as text so that a failed comparison prints check names instead of raw enum values.
// std::set iterates in ascending order, so equal sets give equal strings whatever order they were
// filled in: {} for none, {CertSignature, ImageSignature} for two.
std::string names(const std::set<CheckId>& s) {
    std::string out;
    for (CheckId id : s)
        out += std::string(out.empty() ? "" : ", ") + id_name(id);
    return "{" + out + "}";
}

// A null `aes` leaves the key fields of VerifyKeys at their defaults, which is how the tests ask
// for verification without a decryption key. Pointers are handed over rather than copies, so the
// caller's buffers must live through the call.
image::VerifyReport verify(const Bytes& file, const Bytes& key_hash, const SecureBytes* aes) {
    image::VerifyKeys keys;
    keys.key_hash = key_hash.data();
    if (aes != nullptr) {
        keys.aes_key = aes->data();
        keys.aes_key_size = aes->size();
    }
    image::VerifyReport report;
    // The return value is expected to be true even for damaged files; damage shows up in the
    // report's checks. EXPECT is used because the ASSERT macros return without a value and so do
    // not compile in a function that returns a report.
    EXPECT_TRUE(image::verify_image(file.data(), file.size(), keys, report));
    return report;
}

// Anything other than Pass counts, including outcomes that say a check could not run, such as
// NotSigned, NoKey or Undecrypted. This is why an intact unsigned image still yields the four ids
// of kUnsigned.
std::set<CheckId> failing(const image::VerifyReport& r) {
    std::set<CheckId> s;
    for (const auto& c : r.checks) {
        if (c.outcome != Outcome::Pass)
            s.insert(c.id);
    }
    return s;
}

// Unlike failing(), this keeps the reason a check did not pass. An id that is absent from the
// report is itself a test failure; Error is then returned so the caller can go on to its remaining
// expectations.
Outcome outcome_of(const image::VerifyReport& r, CheckId id) {
    for (const auto& c : r.checks) {
        if (c.id == id)
            return c.outcome;
    }
    ADD_FAILURE() << "no " << id_name(id) << " check";
    return Outcome::Error;
}

// Protected regions of an image; offsets for the test images' code_length.
enum class Region { None, Header, Code, Cert, CertSignature, Signature, HeaderTag, CodeTag };
// WrongHash and WrongAes each replace one key and leave the other right, so a row shows the effect
// of a single wrong key.
enum class Key { Right, WrongHash, WrongAes };

// Gives one byte inside the region, as an offset into an image without burn headers. The layout is
// a 256-byte header, then code_length bytes of code, then the certificate, with the signature at
// the very end. Region::None falls through to 0, which is not a marker: the caller must skip the
// change itself for None.
size_t region_offset(Region r, const Bytes& image, uint32_t code_length) {
    const size_t cert = 256 + code_length;
    switch (r) {
    case Region::None:
        break;
    case Region::Header:
        return 100; // buscfg_reg
    case Region::Code:
        return 256 + 5;
    case Region::Cert:
        return cert + 100; // image key modulus
    case Region::CertSignature:
        return cert + 600;
    case Region::Signature:
        // Counted from the end, because the signature is the last 256 bytes of the file; 10 bytes
        // back is well inside it.
        return image.size() - 10;
    case Region::HeaderTag:
        // Both tag offsets, 245 and 210, lie beyond the first 188 bytes that header_crc is
        // computed over. Flipping a tag therefore leaves HeaderCrc passing, and the rows for these
        // regions do not list it.
        return 245;
    case Region::CodeTag:
        return 210;
    }
    return 0;
}

struct TamperCase {
    State state;
    Region region;
    Key key;
    // The exact set, not a minimum: a check that fails without being listed breaks the test just
    // as a listed one that passes does. Checks that cannot run because of the change belong here
    // too.
    std::set<CheckId> failing;
};

// Each row follows from what covers the flipped byte. In an encrypted image a changed code_tag
// also fails HeaderTag, since the header tag covers that field, and CodeCrc, since the code can no
// longer be decrypted and its CRC cannot be confirmed. A changed header tag alone leaves the code
// readable, so CodeTag and CodeCrc still pass.
const TamperCase kTamper[] = {
    // Intact images: only an unsigned image fails, on the signature checks.
    {State::Plain, Region::None, Key::Right, kUnsigned},
    {State::PlainCrc, Region::None, Key::Right, kUnsigned},
    {State::Signed, Region::None, Key::Right, {}},
    {State::Encrypted, Region::None, Key::Right, kUnsigned},
    {State::EncryptedCrc, Region::None, Key::Right, kUnsigned},
    {State::SignedThenEncrypted, Region::None, Key::Right, {}},
    {State::EncryptedThenSigned, Region::None, Key::Right, {}},

    {State::PlainCrc, Region::Header, Key::Right, with_unsigned({CheckId::HeaderCrc})},
    {State::PlainCrc, Region::Code, Key::Right, with_unsigned({CheckId::CodeCrc})},

    {State::Signed, Region::Header, Key::Right, {CheckId::HeaderCrc, CheckId::ImageSignature}},
    {State::Signed, Region::Code, Key::Right, {CheckId::ImageSignature, CheckId::CodeCrc}},
    {State::Signed, Region::Cert, Key::Right, {CheckId::CertSignature, CheckId::ImageSignature}},
    {State::Signed,
     Region::CertSignature,
     Key::Right,
     {CheckId::CertSignature, CheckId::ImageSignature}},
    {State::Signed, Region::Signature, Key::Right, {CheckId::ImageSignature}},
    {State::Signed, Region::None, Key::WrongHash, {CheckId::KeyHash}},

    {State::Encrypted, Region::Header, Key::Right,
     with_unsigned({CheckId::HeaderCrc, CheckId::HeaderTag})},
    {State::Encrypted, Region::Code, Key::Right,
     with_unsigned({CheckId::CodeTag, CheckId::CodeCrc})},
    {State::Encrypted, Region::HeaderTag, Key::Right, with_unsigned({CheckId::HeaderTag})},
    {State::Encrypted, Region::CodeTag, Key::Right,
     with_unsigned({CheckId::HeaderTag, CheckId::CodeTag, CheckId::CodeCrc})},
    {State::Encrypted, Region::None, Key::WrongAes,
     with_unsigned({CheckId::HeaderTag, CheckId::CodeTag, CheckId::CodeCrc})},

    // Signed, then encrypted: certificate and signature are ciphertext, so
    // any change after the header leaves nothing readable behind code_tag.
    {State::SignedThenEncrypted,
     Region::Header,
     Key::Right,
     {CheckId::HeaderCrc, CheckId::HeaderTag, CheckId::ImageSignature}},
    {State::SignedThenEncrypted, Region::Code, Key::Right,
     with_unsigned({CheckId::CodeTag, CheckId::CodeCrc})},
    {State::SignedThenEncrypted, Region::Cert, Key::Right,
     with_unsigned({CheckId::CodeTag, CheckId::CodeCrc})},
    {State::SignedThenEncrypted, Region::Signature, Key::Right,
     with_unsigned({CheckId::CodeTag, CheckId::CodeCrc})},
    // Its signature was made before encrypt_info was filled.
    {State::SignedThenEncrypted, Region::HeaderTag, Key::Right, {CheckId::HeaderTag}},
    {State::SignedThenEncrypted, Region::CodeTag, Key::Right,
     with_unsigned({CheckId::HeaderTag, CheckId::CodeTag, CheckId::CodeCrc})},
    {State::SignedThenEncrypted, Region::None, Key::WrongAes,
     with_unsigned({CheckId::HeaderTag, CheckId::CodeTag, CheckId::CodeCrc})},
    {State::SignedThenEncrypted, Region::None, Key::WrongHash, {CheckId::KeyHash}},

    // Encrypted, then signed: the signature covers the final header and the
    // ciphertext; certificate and signature stand in clear.
    {State::EncryptedThenSigned,
     Region::Header,
     Key::Right,
     {CheckId::HeaderCrc, CheckId::HeaderTag, CheckId::ImageSignature}},
    {State::EncryptedThenSigned,
     Region::Code,
     Key::Right,
     {CheckId::CodeTag, CheckId::ImageSignature, CheckId::CodeCrc}},
    {State::EncryptedThenSigned,
     Region::Cert,
     Key::Right,
     {CheckId::CertSignature, CheckId::ImageSignature}},
    {State::EncryptedThenSigned,
     Region::CertSignature,
     Key::Right,
     {CheckId::CertSignature, CheckId::ImageSignature}},
    {State::EncryptedThenSigned, Region::Signature, Key::Right, {CheckId::ImageSignature}},
    {State::EncryptedThenSigned,
     Region::HeaderTag,
     Key::Right,
     {CheckId::HeaderTag, CheckId::ImageSignature}},
    {State::EncryptedThenSigned,
     Region::CodeTag,
     Key::Right,
     {CheckId::HeaderTag, CheckId::CodeTag, CheckId::ImageSignature, CheckId::CodeCrc}},
    {State::EncryptedThenSigned,
     Region::None,
     Key::WrongAes,
     {CheckId::HeaderTag, CheckId::CodeTag, CheckId::CodeCrc}},
    {State::EncryptedThenSigned, Region::None, Key::WrongHash, {CheckId::KeyHash}},
};

TEST(ImageVerify, EachTamperedRegionFailsExactlyTheChecksCoveringIt) {
    const test::ImageSet& set = test::image_set();
    Bytes wrong_hash = set.key_hash;
    // One changed bit in the last of the 32 bytes, so a comparison that stops early would be
    // noticed.
    wrong_hash[31] ^= 0x01;
    for (const TamperCase& t : kTamper) {
        // A copy, because the image set is shared between tests and must stay as it was built. The
        // XOR below flips one bit, so the byte is sure to differ from its old value whatever that
        // was, which writing a fixed value would not ensure.
        Bytes image = set.image(t.state);
        if (t.region != Region::None)
            image[region_offset(t.region, image, set.code_length)] ^= 0x20;
        const Bytes& hash = t.key == Key::WrongHash ? wrong_hash : set.key_hash;
        const SecureBytes& aes = t.key == Key::WrongAes ? set.other_aes_key : set.aes_key;
        const image::VerifyReport r = verify(image, hash, &aes);
        EXPECT_EQ(names(failing(r)), names(t.failing))
            << test::state_label(t.state) << ", region " << int(t.region) << ", key " << int(t.key);
        // Ties passed() to the same table: it must be true for precisely those rows that expect no
        // failing check.
        EXPECT_EQ(r.passed(), t.failing.empty()) << test::state_label(t.state);
    }
}

// A burn image holds two copies of a 32-byte header, one at the start of each of the first two
// erase units, and then the image. With units of 4096 the image starts at 8192; with units of 32,
// which a header fills completely, it starts at 64.
TEST(ImageVerify, BurnImagesOfEveryStatePassTheBurnChecks) {
    const test::ImageSet& set = test::image_set();
    struct Geometry {
        uint32_t erase_gran, pagesize, pagespblock;
    } const geometries[] = {{4096, 0xFFFFFFFF, 0xFFFFFFFF}, {32, 2048, 64}};
    for (State s : {State::Plain, State::Signed, State::Encrypted, State::SignedThenEncrypted,
                    State::EncryptedThenSigned}) {
        // Naming the two unsigned states is enough for the list above. If PlainCrc or EncryptedCrc
        // were added to the loop, they would have to be named here as well.
        const bool is_signed = s != State::Plain && s != State::Encrypted;
        for (const Geometry& g : geometries) {
            const Bytes burn =
                test::burn_image(set.image(s), g.erase_gran, g.pagesize, g.pagespblock);
            const image::VerifyReport r = verify(burn, set.key_hash, &set.aes_key);
            EXPECT_TRUE(r.where.is_burn_image);
            EXPECT_EQ(r.where.offset, 2 * g.erase_gran);
            EXPECT_EQ(names(failing(r)), names(is_signed ? std::set<CheckId>{} : kUnsigned))
                << test::state_label(s) << " behind units of " << g.erase_gran;
            // The burn checks are expected ahead of those for the image, so callers that read the
            // report in order meet the outer layer first.
            EXPECT_EQ(r.checks.front().id, CheckId::BurnChecksum);
        }
    }
}

// Damage to the burn header: which check fails, and whether the image behind
// it is still found.
TEST(ImageVerify, DamagedBurnHeaderFailsItsCheck) {
    const test::ImageSet& set = test::image_set();
    const uint32_t unit = 4096;
    const Bytes good = test::burn_image(set.signed_image, unit);
    // What fails when image_offset cannot be used: the offset check itself, and the header and
    // size checks of an image that was not found. BurnCopy is not among them, because the case
    // using this set writes identical headers to both places.
    const std::set<CheckId> lost = {CheckId::BurnOffset, CheckId::HeaderCrc, CheckId::ImageSize};
    struct Case {
        const char* name;
        size_t offset; // word to change in the first burn header
        uint32_t value;
        // The two switches separate the checks. Without `restamp` the header's own checksum is
        // stale; without `both` the two copies differ. Restamping the first header but leaving the
        // second alone thus fails BurnCopy and nothing else.
        bool restamp; // stamp burn_crc to match
        bool both;    // copy the first header over the second
        std::set<CheckId> failing;
    } const cases[] = {
        {"burn_crc", 28, 0x12345678, false, true, {CheckId::BurnChecksum}},
        {"pagesize", 8, 2048, false, true, {CheckId::BurnChecksum}},
        {"first copy only", 8, 2048, true, false, {CheckId::BurnCopy}},
        {"odd image_offset", 4, 2 * unit + 1, true, true, lost},
        {"image_offset beyond the file",
         4,
         0x7FFFFFFE,
         true,
         true,
         {CheckId::BurnOffset, CheckId::BurnCopy, CheckId::HeaderCrc, CheckId::ImageSize}},
    };
    for (const auto& c : cases) {
        Bytes file = good;
        // Change, restamp and copy must happen in this order. burn_crc sits at offset 28 and
        // covers the 28 bytes before it, so it has to be computed after the change, and the copy
        // has to come last to carry the new checksum into the second header.
        write_le32(file.data() + c.offset, c.value);
        if (c.restamp)
            write_le32(file.data() + 28, test::reference_checksum(file.data(), 28));
        if (c.both)
            std::copy(file.begin(), file.begin() + 32, file.begin() + unit);
        const image::VerifyReport r = verify(file, set.key_hash, &set.aes_key);
        // Damage must not turn the file into something else: it is still recognized as a burn
        // image in all of these cases, even when the image behind the header is lost.
        EXPECT_TRUE(r.where.is_burn_image) << c.name;
        EXPECT_EQ(names(failing(r)), names(c.failing)) << c.name;
    }

    // An image_offset that is even and within the file but wrong: the second
    // header and the image are looked for where they are not.
    Bytes file = good;
    // 2 * 64 is 128, while the real image starts at 2 * 4096 = 8192. With the checksum restamped
    // the header is consistent in itself, so BurnOffset passes and the error only shows where the
    // offset leads.
    write_le32(file.data() + 4, 2 * 64);
    write_le32(file.data() + 28, test::reference_checksum(file.data(), 28));
    const image::VerifyReport r = verify(file, set.key_hash, &set.aes_key);
    EXPECT_EQ(outcome_of(r, CheckId::BurnOffset), Outcome::Pass);
    EXPECT_EQ(outcome_of(r, CheckId::BurnCopy), Outcome::Mismatch);
    EXPECT_EQ(outcome_of(r, CheckId::HeaderCrc), Outcome::Mismatch);
    EXPECT_FALSE(r.passed());
}

// Covers what the failing sets cannot tell apart: why a check did not pass, and how the order of
// signing and encryption was found. A missing key gives NoKey, a key that does not open the image
// gives Undecrypted.
TEST(ImageVerify, ReportsOrderAndWhyChecksCannotRun) {
    const test::ImageSet& set = test::image_set();
    struct Case {
        State state;
        const SecureBytes* aes;
        image::ProtectionOrder order;
        // True when the order was settled with the help of decryption. For EncryptedThenSigned
        // under the wrong key the order is still known, because the certificate is readable, but
        // this is false.
        bool from_tag;
        Outcome cert_checks; // outcome of the key hash check
        Outcome code_crc;
    } const cases[] = {
        {State::Plain, nullptr, image::ProtectionOrder::None, false, Outcome::NotSigned,
         Outcome::Pass},
        {State::SignedThenEncrypted, &set.aes_key, image::ProtectionOrder::SignedThenEncrypted,
         true, Outcome::Pass, Outcome::Pass},
        {State::EncryptedThenSigned, &set.aes_key, image::ProtectionOrder::EncryptedThenSigned,
         true, Outcome::Pass, Outcome::Pass},
        // Without a key that opens it, an image encrypted after signing hides
        // its certificate; one signed after encryption still shows it.
        {State::SignedThenEncrypted, &set.other_aes_key, image::ProtectionOrder::Unknown, false,
         Outcome::Undecrypted, Outcome::Undecrypted},
        {State::EncryptedThenSigned, &set.other_aes_key,
         image::ProtectionOrder::EncryptedThenSigned, false, Outcome::Pass, Outcome::Undecrypted},
        {State::SignedThenEncrypted, nullptr, image::ProtectionOrder::Unknown, false,
         Outcome::NoKey, Outcome::NoKey},
    };
    for (const auto& c : cases) {
        const image::VerifyReport r = verify(set.image(c.state), set.key_hash, c.aes);
        EXPECT_EQ(r.order, c.order) << test::state_label(c.state);
        EXPECT_EQ(r.order_from_tag, c.from_tag) << test::state_label(c.state);
        EXPECT_EQ(outcome_of(r, CheckId::KeyHash), c.cert_checks) << test::state_label(c.state);
        EXPECT_EQ(outcome_of(r, CheckId::CodeCrc), c.code_crc) << test::state_label(c.state);
    }
}

// Unknown flags are reported through the ImageSize check, as are files too short or of the wrong
// length, so one column of outcomes covers all cases.
TEST(ImageVerify, SizeAndFlagsAgainstTheHeader) {
    const test::ImageSet& set = test::image_set();
    struct Case {
        const char* name;
        // Held by value, since one case builds its file in place: the first 255 bytes of the plain
        // image, one less than a header needs.
        Bytes file;
        Outcome size;
    };
    Bytes longer = set.signed_image;
    longer.push_back(0xFF);
    Bytes odd_flags = set.plain;
    write_le32(odd_flags.data() + 4, 0x02);
    // The flags word at offset 4 lies within the 188 bytes under header_crc. Restamping keeps the
    // header valid, so the flags and not a broken CRC are what the case tests.
    write_le32(odd_flags.data() + 188, test::reference_checksum(odd_flags.data(), 188));
    // A plain image that claims to be signed: the size cannot fit.
    Bytes claims_signed = set.plain;
    write_le32(claims_signed.data() + 4, 0x0C);
    write_le32(claims_signed.data() + 188, test::reference_checksum(claims_signed.data(), 188));
    const Case cases[] = {
        {"one byte too many", longer, Outcome::WrongSize},
        {"short of a header", Bytes(set.plain.begin(), set.plain.begin() + 255), Outcome::TooShort},
        {"flags 0x02", odd_flags, Outcome::UnknownFlags},
        {"claims to be signed", claims_signed, Outcome::WrongSize},
    };
    for (const auto& c : cases) {
        const image::VerifyReport r = verify(c.file, set.key_hash, &set.aes_key);
        EXPECT_EQ(outcome_of(r, CheckId::ImageSize), c.size) << c.name;
        EXPECT_FALSE(r.passed()) << c.name;
    }
}

// Writes single bytes at the start of the certificate: version at 0, CID mask at 1, tag at 2 and
// 3. For the mask, 0x00 and 0x0F are accepted while 0x02 and 0x1F are refused.
TEST(ImageVerify, CertificateConstants) {
    const test::ImageSet& set = test::image_set();
    const size_t cert = 256 + set.code_length;
    struct Case {
        size_t offset; // within the certificate
        uint8_t value;
        Outcome outcome;
    } const cases[] = {
        {0, 0x03, Outcome::BadVersion}, {2, 0x44, Outcome::BadTag},     {3, 0x4E, Outcome::BadTag},
        {1, 0x02, Outcome::BadCidMask}, {1, 0x1F, Outcome::BadCidMask}, {1, 0x0F, Outcome::Pass},
        {1, 0x00, Outcome::Pass},
    };
    for (const auto& c : cases) {
        Bytes image = set.signed_image;
        image[cert + c.offset] = c.value;
        const image::VerifyReport r = verify(image, set.key_hash, nullptr);
        // Only this one check is looked at. The certificate is covered by both signatures, so a
        // changed byte fails those as well, even where the new value is an acceptable constant.
        EXPECT_EQ(outcome_of(r, CheckId::CertConstants), c.outcome)
            << "byte " << c.offset << " = " << int(c.value);
    }
}

// decrypt(encimage(x)) gives x back, apart from what encryption erased for
// good: FLAG_CODE_CRC, and the signature it replaced.
TEST(ImageDecrypt, GivesTheImageBeforeEncryptionBack) {
    const test::ImageSet& set = test::image_set();
    struct Case {
        State state;
        const Bytes& expected;
        // For SignedThenEncrypted this stops 256 bytes short of the end, leaving out the signature
        // that encryption replaced. The size of the whole output is still compared.
        // EncryptedThenSigned is expected to come back as the plain image, without certificate and
        // signature.
        size_t compare_to; // bytes of `expected` that must match
        image::ProtectionOrder order;
    } const cases[] = {
        {State::Encrypted, set.plain, set.plain.size(), image::ProtectionOrder::None},
        {State::SignedThenEncrypted, set.signed_image, set.signed_image.size() - 256,
         image::ProtectionOrder::SignedThenEncrypted},
        {State::EncryptedThenSigned, set.plain, set.plain.size(),
         image::ProtectionOrder::EncryptedThenSigned},
    };
    for (const auto& c : cases) {
        // Unit 0 stands for a bare image, so the terms 2 * unit vanish and the prefix comparison
        // is empty. With unit 64 the image starts at 128, and those first 128 bytes must reach the
        // output unchanged.
        for (const uint32_t unit : {0u, 64u}) {
            const Bytes file =
                unit ? test::burn_image(set.image(c.state), unit) : set.image(c.state);
            Bytes out;
            image::ProtectionOrder order = image::ProtectionOrder::Unknown;
            ASSERT_EQ(image::decrypt_image(file.data(), file.size(), set.aes_key, out, order),
                      image::DecryptStatus::Ok)
                << test::state_label(c.state);
            EXPECT_EQ(order, c.order);
            // Fatal on purpose: std::equal below takes only the start of `out` and would read
            // beyond its end if the output were too short.
            ASSERT_EQ(out.size(), 2 * unit + c.expected.size()) << test::state_label(c.state);
            EXPECT_TRUE(std::equal(file.begin(), file.begin() + 2 * unit, out.begin()));
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.begin() + c.compare_to,
                                   out.begin() + 2 * unit))
                << test::state_label(c.state);
        }
    }

    // The CRC flag is gone: everything else of the header comes back, with
    // header_crc stamped for flags 0.
    Bytes out;
    image::ProtectionOrder order;
    ASSERT_EQ(image::decrypt_image(set.encrypted_crc.data(), set.encrypted_crc.size(), set.aes_key,
                                   out, order),
              image::DecryptStatus::Ok);
    // Builds the expected result from the image before encryption: the flags word at offset 4 is
    // cleared first, then header_crc is computed over the 188 bytes that contain it. The
    // comparison covers the whole file, so other header fields may not change.
    Bytes expected = set.plain_crc;
    write_le32(expected.data() + 4, 0);
    write_le32(expected.data() + 188, test::reference_checksum(expected.data(), 188));
    EXPECT_EQ(out, expected);
}

TEST(ImageDecrypt, RefusesWhatItCannotOpenAndLeavesTheOutputAlone) {
    const test::ImageSet& set = test::image_set();
    Bytes code_changed = set.encrypted;
    // Offset 300 is past the 256-byte header, so the header tag still matches and the refusal
    // comes from the code tag.
    code_changed[300] ^= 1;
    Bytes header_changed = set.encrypted_then_signed;
    header_changed[100] ^= 1;
    Bytes cert_changed = set.signed_then_encrypted;
    // Ten bytes into the certificate. This image was encrypted after signing, so the certificate
    // is ciphertext under the code tag, and the change is reported as CodeTagMismatch, not as a
    // signature error.
    cert_changed[256 + set.code_length + 10] ^= 1;
    Bytes truncated = set.encrypted;
    truncated.pop_back();
    const SecureBytes key24(24, 0x42);
    struct Case {
        const char* name;
        // References avoid copying the images. The last case binds one to a temporary; brace
        // initialization of an aggregate extends its life to that of `cases`. Giving Case a
        // constructor would end that and leave the reference dangling.
        const Bytes& file;
        const SecureBytes& key;
        image::DecryptStatus status;
    } const cases[] = {
        {"wrong key", set.encrypted, set.other_aes_key, image::DecryptStatus::HeaderTagMismatch},
        {"changed code", code_changed, set.aes_key, image::DecryptStatus::CodeTagMismatch},
        {"changed header", header_changed, set.aes_key, image::DecryptStatus::HeaderTagMismatch},
        {"changed certificate", cert_changed, set.aes_key, image::DecryptStatus::CodeTagMismatch},
        {"truncated", truncated, set.aes_key, image::DecryptStatus::WrongSize},
        {"plain", set.plain, set.aes_key, image::DecryptStatus::NotEncrypted},
        {"signed", set.signed_image, set.aes_key, image::DecryptStatus::NotEncrypted},
        {"24-byte key", set.encrypted, key24, image::DecryptStatus::AesKeySize},
        {"no header", Bytes(100, 0x10), set.aes_key, image::DecryptStatus::NotAnImage},
    };
    for (const auto& c : cases) {
        // Preset with recognizable bytes, so that clearing, resizing or partly filling the output
        // before a refusal would be noticed.
        Bytes out = {1, 2, 3};
        image::ProtectionOrder order;
        EXPECT_EQ(image::decrypt_image(c.file.data(), c.file.size(), c.key, out, order), c.status)
            << c.name;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << c.name;
    }
}

// The entry of the report tree at the path of JSON keys `keys`, or null.
const image::ReportEntry* tree_entry(const image::ReportEntry& tree,
                                     std::initializer_list<const char*> keys) {
    // Descends one level per key and takes the first entry whose key matches. An empty path gives
    // the root. The result points into `tree`, so it is valid only while the tree exists and its
    // entries are not changed.
    const image::ReportEntry* at = &tree;
    for (const char* key : keys) {
        const auto& entries = at->entries;
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [key](const image::ReportEntry& e) { return e.key == key; });
        if (found == entries.end())
            return nullptr;
        at = &*found;
    }
    return at;
}

// Inspection takes no key, so it reports only what is readable in the file as it stands. Both
// orders of signing and encryption give SignedEncrypted; they differ in has_certificate, which is
// true only where signing came last.
TEST(ImageInspect, ReadsStateCertificateAndChecksums) {
    const test::ImageSet& set = test::image_set();
    struct Case {
        State state;
        image::ImageState expected;
        bool certificate;
        bool code_crc_known;
    } const cases[] = {
        {State::Plain, image::ImageState::Plain, false, true},
        {State::Signed, image::ImageState::Signed, true, true},
        {State::Encrypted, image::ImageState::Encrypted, false, false},
        {State::SignedThenEncrypted, image::ImageState::SignedEncrypted, false, false},
        {State::EncryptedThenSigned, image::ImageState::SignedEncrypted, true, false},
    };
    for (const auto& c : cases) {
        const Bytes& file = set.image(c.state);
        image::ImageReport r;
        ASSERT_TRUE(image::inspect_image(file.data(), file.size(), r));
        EXPECT_EQ(r.state, c.expected) << test::state_label(c.state);
        EXPECT_EQ(r.has_certificate, c.certificate) << test::state_label(c.state);
        EXPECT_EQ(r.code_crc_known, c.code_crc_known) << test::state_label(c.state);
        // Stored checksums are read straight from the file, header_crc at offset 188 and the code
        // CRC at offset 20, and must equal the computed ones. The code CRC is compared only for
        // unencrypted images, where the code is readable.
        EXPECT_EQ(r.computed_header_crc, read_le32(file.data() + 188));
        EXPECT_EQ(r.expected_size, file.size());
        if (c.code_crc_known) {
            EXPECT_EQ(r.computed_code_crc, read_le32(file.data() + 20));
        }
        if (c.certificate) {
            image::ReportEntry tree;
            ASSERT_TRUE(image::build_report_tree(r, tree));
            const image::ReportEntry* cid_mask = tree_entry(tree, {"certificate", "cid_mask"});
            const image::ReportEntry* root_e = tree_entry(tree, {"certificate", "root_e"});
            // Stops the test before the null pointers that tree_entry returns for a missing path
            // could be dereferenced below.
            ASSERT_TRUE(cid_mask && root_e) << test::state_label(c.state);
            EXPECT_EQ(cid_mask->number, 0x03u);
            EXPECT_EQ(root_e->number, 65537u);
            EXPECT_EQ(Bytes(r.cert.key_hash, r.cert.key_hash + 32), set.key_hash);
        }
    }
}

// A file that starts with "HDRO" but whose first bytes hold a valid image
// header stays an image; a damaged burn header stays a burn image.
TEST(ImageInspect, TellsBurnImagesFromImages) {
    const test::ImageSet& set = test::image_set();
    Bytes image = set.plain;
    // Stored little-endian, 0x4F524448 becomes the bytes 48 44 52 4F, which read "HDRO". The word
    // lies under header_crc, so the restamp on the next line is what keeps this a valid image
    // header and lets it win over the burn marker.
    write_le32(image.data(), 0x4F524448);
    write_le32(image.data() + 188, test::reference_checksum(image.data(), 188));
    format::LocatedImage w = format::locate_image(image.data(), image.size());
    EXPECT_FALSE(w.is_burn_image);
    EXPECT_EQ(w.size, image.size());

    Bytes burn = test::burn_image(set.plain, 64, 2048, 64);
    w = format::locate_image(burn.data(), burn.size());
    EXPECT_TRUE(w.is_burn_image);
    EXPECT_EQ(w.burn.pagesize, 2048u);
    EXPECT_EQ(w.burn.pagespblock, 64u);
    EXPECT_EQ(w.offset, 128u);
    // Deliberately not restamped, so crc_ok() turns false. The offset must still be 2 * 64 = 128,
    // as image_offset itself was not touched.
    burn[20] ^= 1; // reserved byte, covered by burn_crc
    w = format::locate_image(burn.data(), burn.size());
    EXPECT_TRUE(w.is_burn_image);
    EXPECT_FALSE(w.burn.crc_ok());
    EXPECT_EQ(w.offset, 128u);
}

} // namespace
} // namespace varnolt
