/*
 * Holds the boot checksum to known results, then compares its two implementations with each other.
 * The fixed table runs through both the selectable-width function and the bit-serial one, which is
 * what lets the random rounds use the bit-serial one as their reference. The cases share no state
 * and can run in any order.
 */
#include "format/boot_checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace varnolt {
namespace {

struct CheckValue {
    const char* input;
    uint32_t width;
    uint32_t initial;
    uint32_t mask;
    uint32_t expected;
};

// Check values of the boot checksum, all three widths.
const CheckValue kCheckValues[] = {
    {"123456789", kChecksumWidth32, 0xFFFFFFFF, 0xFFFFFFFF, 0x9B63D02C},
    {"123456789", kChecksumWidth32, 0, 0xFFFFFFFF, 0x11B4BFB4},
    {"abc", kChecksumWidth32, 0xFFFFFFFF, 0xFFFFFFFF, 0xBC7DDB53},
    {"123456789", kChecksumWidth16, 0xFFFF, 0xFFFF, 0x89F6},
    {"123456789", kChecksumWidth8, 0xFF, 0xFF, 0xE9},
    {"123456789", 7, 0xFFFFFFFF, 0xFFFFFFFF, 0x9B63D02C}, // any other selector: 32 bits
};

TEST(BootChecksum, CheckValues) {
    for (const auto& c : kCheckValues) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.input);
        const auto length = uint32_t(std::strlen(c.input));
        // The mask limits the comparison to the row's low bits: at 16 bits only the low half must
        // be 0x89F6, and what stands above it is not checked.
        EXPECT_EQ(boot_checksum(data, length, c.initial, c.width) & c.mask, c.expected)
            << c.input << " width " << c.width;
        EXPECT_EQ(boot_checksum_bitwise(data, length, c.initial, c.width) & c.mask, c.expected)
            << c.input << " width " << c.width << " (reference)";
    }
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(boot_checksum32(digits, 9, 0xFFFFFFFF), 0x9B63D02Cu);
}

TEST(BootChecksum, EmptyInputIsTheInitialValue) {
    const uint8_t none = 0;
    for (uint32_t initial : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
        EXPECT_EQ(boot_checksum32(&none, 0, initial), initial);
        // Even at 8 bits the initial value comes back whole: 0x12345678 is not cut to 0x78.
        EXPECT_EQ(boot_checksum(&none, 0, initial, kChecksumWidth8), initial);
    }
}

// The table-driven path against the bit-serial reference, on random data,
// random lengths, random start alignments and random initial values.
TEST(BootChecksum, FastPathMatchesBitSerialReference) {
    std::mt19937 rng(20261215);
    std::vector<uint8_t> data(70000);
    for (auto& b : data)
        b = uint8_t(rng());
    for (int round = 0; round < 300; ++round) {
        const uint32_t offset = rng() % 8;
        // The first 64 rounds take the lengths 0 to 63 in turn, so each short tail occurs. The
        // furthest read ends at 7 + 64999 = 65006, inside the 70000 bytes.
        const uint32_t length = round < 64 ? uint32_t(round) : rng() % 65000;
        const uint32_t initial = round % 3 == 0 ? 0xFFFFFFFFu : uint32_t(rng());
        const uint8_t* p = data.data() + offset;
        ASSERT_EQ(boot_checksum32(p, length, initial),
                  boot_checksum_bitwise(p, length, initial, kChecksumWidth32))
            << "offset " << offset << " length " << length << " initial " << initial;
    }
}

} // namespace
} // namespace varnolt
