/*
 * Pins the image header's byte layout, the reach of its CRC and the width of the image size sums.
 * The header tests start from one stamped header and read or change its bytes in place. The stamp
 * goes on last, because header_crc_ok compares it with the bytes as they then stand.
 */
#include "format/image_header.h"

#include <gtest/gtest.h>

namespace varnolt::format {
namespace {

Bytes stamped_header() {
    Bytes h(kHeaderSize, 0xFF);
    set_le32_at(h.data(), kMagicOffset, kMagic);
    set_le32_at(h.data(), kFlagsOffset, FLAG_CODE_CRC);
    set_le32_at(h.data(), kCodeLengthOffset, 16);
    restamp_header_crc(h.data());
    return h;
}

TEST(ImageHeader, FieldsAreLittleEndianInPlace) {
    Bytes h = stamped_header();
    EXPECT_EQ(h[0], 'I');
    EXPECT_EQ(h[1], 'M');
    EXPECT_EQ(h[2], 'G');
    EXPECT_EQ(h[3], 'H');
    EXPECT_EQ(h[kCodeLengthOffset], 16);
    EXPECT_EQ(le32_at(h.data(), kCodeLengthOffset), 16u);
    EXPECT_EQ(flags_low_byte(h.data()), FLAG_CODE_CRC);
}

// encrypt_info lies outside header_crc; flags and key_size inside it.
TEST(ImageHeader, CrcCoversBytesBeforeEncryptInfo) {
    const Bytes base = stamped_header();
    ASSERT_TRUE(header_crc_ok(base.data()));

    struct Change {
        size_t offset;
        bool still_ok;
    };
    const Change changes[] = {
        {kEncryptInfoOffset, true}, {kHeaderTagOffset + 15, true},  {kFlagsOffset, false},
        {kKeySizeOffset, false},    {kHeaderCrcCovered - 1, false}, {kHeaderCrcOffset, false},
    };
    for (const auto& c : changes) {
        Bytes h = base;
        // One flipped bit in a fresh copy of base, so a row's result owes nothing to earlier rows.
        h[c.offset] ^= 0x01;
        EXPECT_EQ(header_crc_ok(h.data()), c.still_ok) << "offset " << c.offset;
        restamp_header_crc(h.data());
        EXPECT_TRUE(header_crc_ok(h.data()));
    }
}

TEST(ImageHeader, ExpectedSizesDoNotWrap) {
    // A 32-bit sum would wrap here: 0xFFFFFFF0 + 256 would come out as 0xF0.
    EXPECT_EQ(plain_image_size(0xFFFFFFF0u), 0xFFFFFFF0ull + 256);
    EXPECT_EQ(signed_image_size(0xFFFFFFFFu), 0xFFFFFFFFull + 1292);
    // 256 header + 768 code + 780 certificate + 256 signature = 2060.
    EXPECT_EQ(signed_image_size(768), 2060u);
}

} // namespace
} // namespace varnolt::format
