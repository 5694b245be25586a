/*
 * Checks that the boot image builder puts a 256-byte header before a program padded with 0xFF to a
 * multiple of 16 bytes. The image tests send a BootConfig and a few program bytes through build,
 * which expects success, and read the header back at fixed offsets with le32, read_le16 and
 * all_ff; fields that no setting fills are expected as 0xFF. The last two tests go through the
 * refusals instead: an empty program, and sizes whose image would not fit 32 bits, for the
 * in-memory builder and for the functions that work on files.
 */
#include "media/preheader.h"

#include "common/bytes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace varnolt::media {
namespace {

using namespace varnolt::format;

// A failed status is recorded, yet the image is still returned, since GoogleTest's ASSERT macros
// need a function returning void. Callers that index the image rely on the build having succeeded.
Bytes build(const BootConfig& config, const Bytes& program) {
    Bytes image;
    EXPECT_EQ(build_preheader_image(config, program.data(), program.size(), image),
              PreheaderStatus::Ok);
    return image;
}

Bytes ascii(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// The offset must leave four bytes inside b; nothing here checks it.
uint32_t le32(const Bytes& b, size_t offset) {
    return read_le32(b.data() + offset);
}

// The range is half-open: all_ff(image, 80, 92) reads the twelve bytes 80 to 91. `to` must not
// pass b.size(), and an empty range gives true.
bool all_ff(const Bytes& b, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0xFF)
            return false;
    return true;
}

// The form's defaults with the 16 bytes "0123456789abcdef": known answers of
// the boot ROM's tool chain.
TEST(Preheader, DefaultsGiveTheKnownImage) {
    const Bytes program = ascii("0123456789abcdef");
    const Bytes image = build(BootConfig{}, program);

    // 256 header bytes and 16 code bytes, which need no padding. As an ASSERT it also keeps the
    // fixed offsets below within the image.
    ASSERT_EQ(image.size(), 272u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), ascii("IMGH"));
    EXPECT_EQ(le32(image, 4), 0u);           // flags
    EXPECT_EQ(le32(image, 8), 0x104000u);    // load_address
    EXPECT_EQ(le32(image, 12), 16u);         // code_length
    // Bytes 4 to 7 of the program are the characters 4567, that is 0x34 to 0x37, read as a
    // little-endian word.
    EXPECT_EQ(le32(image, 16), 0x37363534u); // code_word1
    EXPECT_EQ(le32(image, 20), 0x33F0DCE9u); // code_crc
    EXPECT_EQ(le32(image, 24), 0xFFFFFFFFu); // key_size
    EXPECT_EQ(le32(image, 28), 0x00B71B00u); // spi_clk_freq
    EXPECT_EQ(le32(image, 32), 0x20u);       // spi_egran_cmd
    EXPECT_TRUE(all_ff(image, 36, 48));      // QSPI group and padding
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(le32(image, 48 + 4 * i), 0u); // sn_badblock
    EXPECT_TRUE(all_ff(image, 80, 92));         // eMMC group
    EXPECT_EQ(le32(image, 92), 0x00B05A03u);
    EXPECT_EQ(le32(image, 96), 0x00A0C803u);
    EXPECT_EQ(le32(image, 100), 0x18u);
    EXPECT_EQ(le32(image, 104), 0u);              // pll_on_delay
    EXPECT_EQ(read_le16(image.data() + 108), 0u); // pll_off_delay
    EXPECT_EQ(image[110], 1);                     // ehse_src
    EXPECT_EQ(image[111], 0);                     // ehse_div 1, stored minus one
    EXPECT_EQ(le32(image, 112), 0u);              // efuse_delay
    EXPECT_EQ(le32(image, 116), 0xFFFFFFFFu);     // spi_sample_delay
    EXPECT_EQ(le32(image, 120), 0u);              // speed_mode
    EXPECT_TRUE(all_ff(image, 124, 188));
    EXPECT_EQ(le32(image, 188), 0x1584C3DFu); // header_crc
    EXPECT_TRUE(all_ff(image, 192, 256));     // encrypt_info
    EXPECT_EQ(Bytes(image.begin() + 256, image.end()), program);
}

TEST(Preheader, CodeIsPaddedToSixteenBytes) {
    struct Row {
        size_t input;
        uint32_t code_length;
        size_t file_size;
    };
    // 100 bytes round up to 112, and 256 + 112 gives 368. 64 is a multiple of 16 already and gets
    // no padding, while 17 shows the step to the next block.
    const Row rows[] = {{100, 112, 368}, {64, 64, 320}, {5, 16, 272}, {1, 16, 272}, {17, 32, 288}};
    for (const Row& r : rows) {
        Bytes program(r.input);
        // The pattern does not reach 0xFF within 100 bytes, so a padding byte cannot be mistaken
        // for a program byte.
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = uint8_t(i * 7 + 1);
        const Bytes image = build(BootConfig{}, program);
        ASSERT_EQ(image.size(), r.file_size) << r.input;
        EXPECT_EQ(le32(image, 12), r.code_length) << r.input;
        EXPECT_TRUE(std::equal(program.begin(), program.end(), image.begin() + 256)) << r.input;
        EXPECT_TRUE(all_ff(image, 256 + r.input, image.size())) << r.input;
    }
}

// code_word1 is taken from the padded code: input byte 4, then padding.
TEST(Preheader, CodeWordOfAFiveByteProgram) {
    const Bytes image = build(BootConfig{}, Bytes{0x10, 0x11, 0x12, 0x13, 0xA5});
    EXPECT_EQ(le32(image, 16), 0xFFFFFFA5u);
}

TEST(Preheader, CrcFlagAndEmmcExample) {
    BootConfig c;
    c.crc_check = true;
    c.storage = StorageType::Emmc;
    c.emmc_group_enabled = true;
    c.emmc_bus_width = 4;
    c.drv_delay = 5;
    c.sample_delay = 3;
    c.clk_div = true;
    c.clk_drv_div = true;
    c.speed_mode = 3;
    const Bytes image = build(c, ascii("0123456789abcdef"));
    EXPECT_EQ(le32(image, 4), 1u);
    // The test sets no eMMC clock, so this is BootConfig's default.
    EXPECT_EQ(le32(image, 80), 24000000u);
    EXPECT_EQ(le32(image, 84), 4u);
    EXPECT_EQ(le32(image, 88), 0x00506120u);
    EXPECT_EQ(le32(image, 120), 3u);

    // A disabled eMMC group, or another storage type, leaves the group 0xFF.
    c.emmc_group_enabled = false;
    EXPECT_TRUE(all_ff(build(c, ascii("x")), 80, 92));
    // The group is switched on again so that the storage type alone accounts for the 0xFF bytes.
    c.emmc_group_enabled = true;
    c.storage = StorageType::SpiNand;
    EXPECT_TRUE(all_ff(build(c, ascii("x")), 80, 92));
}

TEST(Preheader, QspiBytesFollowTheStorageType) {
    struct Row {
        StorageType storage;
        uint8_t rsta, wsta, sn_freg;
    };
    const Row rows[] = {
        {StorageType::SpiNand, 0xFF, 0xFF, 0x31},
        {StorageType::SpiNor, 0x05, 0x01, 0xFF},
        {StorageType::None, 0xFF, 0xFF, 0xFF},
        {StorageType::Emmc, 0xFF, 0xFF, 0xFF},
    };
    // The ten settings are the same for each row and only the storage type changes. SpiNor keeps
    // the rsta and wsta commands, SpiNand keeps sn_freg, and the other two types keep none of the
    // three; the remaining bytes do not depend on it.
    for (const Row& r : rows) {
        BootConfig c;
        c.qspi = true;
        c.storage = r.storage;
        c.rsta_cmd = 0x05;
        c.wsta_cmd = 0x01;
        c.sn_freg = 0x31;
        c.qe_bit = 0x02;
        c.instruction = 0xEB;
        c.ins_lines = 1;
        c.addr_lines = 4;
        c.dummy_cycles = 6;
        c.data_lines = 4;
        const Bytes image = build(c, ascii("0123456789abcdef"));
        const Bytes expected{1, r.rsta, r.wsta, r.sn_freg, 0x02, 0xEB, 1, 4, 6, 4, 0xFF, 0xFF};
        EXPECT_EQ(Bytes(image.begin() + 36, image.begin() + 48), expected) << int(r.storage);
    }
}

TEST(Preheader, PllAndDividerFields) {
    struct Row {
        uint32_t ehse_div;
        uint8_t stored;
    };
    for (const Row& r : {Row{1, 0x00}, Row{32, 0x1F}}) {
        BootConfig c;
        c.ehse_div = r.ehse_div;
        c.ehse_src = 0x102; // low 8 bits only
        c.pll_off_delay = 0xBEEF;
        // Word 3 of the group that starts at 48, hence offset 48 + 4 * 3 = 60 below.
        c.sn_badblock[3] = 0xA1B2C3D4;
        const Bytes image = build(c, ascii("p"));
        EXPECT_EQ(image[111], r.stored);
        EXPECT_EQ(image[110], 0x02);
        EXPECT_EQ(read_le16(image.data() + 108), 0xBEEF);
        EXPECT_EQ(le32(image, 60), 0xA1B2C3D4u);
    }
}

TEST(Preheader, EmptyAndOversizedProgramsAreRefused) {
    // Starts filled, so that an empty vector after the call proves the refusal cleared it.
    Bytes image{1, 2, 3};
    const uint8_t byte = 0;
    EXPECT_EQ(build_preheader_image(BootConfig{}, &byte, 0, image), PreheaderStatus::EmptyProgram);
    EXPECT_TRUE(image.empty());
    // The size alone decides; the program bytes are never touched.
    EXPECT_EQ(build_preheader_image(BootConfig{}, &byte, size_t(0xFFFFFFF1), image),
              PreheaderStatus::TooLarge);
    EXPECT_TRUE(image.empty());
}

// A program whose image, header and padded code, would pass the boot ROM's
// 32-bit sizes is refused before anything is written; one byte less is
// taken. The programs are sparse files, and a file size limit stands guard
// against writing gigabytes.
TEST(Preheader, ProgramsWhoseImagePasses32BitsAreRefused) {
    struct Row {
        uint64_t size;
        PreheaderStatus status;
    };
    // The largest program is 0xFFFFFEF0 bytes: with 256 header bytes the image is 0xFFFFFFF0. One
    // byte more pads to 0xFFFFFF00, and the header then brings the image to exactly 2^32.
    const Row rows[] = {
        {kLargestProgramSize, PreheaderStatus::Ok},                     // image 0xFFFFFFF0 bytes
        {uint64_t(kLargestProgramSize) + 1, PreheaderStatus::TooLarge}, // image 2^32 bytes
        {0xFFFFFFF0, PreheaderStatus::TooLarge},
        {0xFFFFFFF1, PreheaderStatus::TooLarge},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        test::TempDir dir;
        const std::string program = dir.file("program.bin");
        test::write_sparse_file(program, {{0, ascii("code")}}, r.size);
        const PreheaderOutcome checked = check_preheader_program(program);
        EXPECT_EQ(checked.status, r.status);
        if (r.status == PreheaderStatus::Ok) {
            // The accepted row ends with the check, because writing its image would take nearly 4
            // GiB of disk.
            EXPECT_TRUE(checked.detail.reason.empty());
            continue;
        }
        EXPECT_NE(checked.detail.reason.text().find("32-bit"), std::string::npos);
        const test::FileSizeLimit guard(16 << 20);
        const std::string out = dir.file("image.bin");
        EXPECT_EQ(write_preheader_image(BootConfig{}, program, out).status, r.status);
        EXPECT_FALSE(test::file_exists(out));
    }
}

} // namespace
} // namespace varnolt::media
