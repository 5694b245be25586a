/*
 * Lays out images with genburnimage in temporary folders and compares the exit code, the printed
 * log and the bytes written. The layout test takes the output apart piece by piece: two erase
 * units, each opening with the same 32-byte header and filled up with 0xFF, then the image
 * unchanged. The other tests cover calls that must fail without leaving an output, and an image
 * file that is overwritten by its own burn image. Calls go through burn, which collects standard
 * output for the comparison.
 */
#include "media/burn_image.h"
#include "media/preheader.h"

#include "support/image_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace varnolt {
namespace {

using media::genburnimage;
using test::TempDir;

struct Outcome {
    int code;
    std::string log;
};

// Googletest allows one capture of standard output at a time, so each call here ends its own
// before it returns. The code is taken first, as the log is complete only once genburnimage is
// done.
Outcome burn(const std::string& image, uint32_t gran, const std::string& out, uint32_t pagesize,
             uint32_t pagespblock) {
    testing::internal::CaptureStdout();
    const int code = genburnimage(image.c_str(), gran, out.c_str(), pagesize, pagespblock);
    return {code, testing::internal::GetCapturedStdout()};
}

// The boot checksum as the bit-reversed complement of zlib's CRC-32.
uint32_t zlib_boot_checksum(const uint8_t* data, size_t size) {
    // zlib inverts its register at the end and keeps it bit-reversed; the ~ undoes the first and
    // the loop the second, moving bit 0 to bit 31, bit 1 to bit 30 and so on. With no data zlib
    // gives 0, and the result is 0xFFFFFFFF, the register's starting value.
    const uint32_t z = uint32_t(crc32(0, data, uInt(size)));
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        r |= ((~z >> i) & 1u) << (31 - i);
    return r;
}

// A plain image around `program_size` bytes, as the pre-header makes it: only
// an image is laid out behind the burn headers.
Bytes plain_image(size_t program_size) {
    return test::preheader_image(test::patterned(program_size, 7, 29));
}

// Burn header check values of the boot ROM's tool chain.
TEST(BurnImage, LayoutAndHeaderCheckValues) {
    // A burn_crc of 0 means that no known answer is listed; the header's checksum is then compared
    // with the computed one only.
    struct Row {
        uint32_t gran;
        size_t program_size;
        uint32_t pagesize, pagespblock, burn_crc;
    };
    const Row rows[] = {
        {4096, 100, 0xFFFFFFFF, 0xFFFFFFFF, 0x998173FB},
        {4096, 100, 2048, 64, 0x7C5DFED8},
        {32, 100, 0xFFFFFFFF, 0xFFFFFFFF, 0}, // headers back to back
    };
    for (const Row& r : rows) {
        TempDir dir;
        const Bytes image = plain_image(r.program_size);
        test::write_file(dir.file("in.bin"), image);
        const Outcome o =
            burn(dir.file("in.bin"), r.gran, dir.file("out.bin"), r.pagesize, r.pagespblock);
        ASSERT_EQ(o.code, 0) << o.log;
        EXPECT_EQ(o.log, "");
        const Bytes out = test::read_file(dir.file("out.bin"));
        const size_t g = r.gran;
        ASSERT_EQ(out.size(), 2 * g + image.size());

        const Bytes header(out.begin(), out.begin() + 32);
        EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{'H', 'D', 'R', 'O'}));
        // The image's offset in the burn image, just past both units: 8192 for units of 4096
        // bytes, 64 for units of 32.
        EXPECT_EQ(read_le32(&header[4]), 2 * r.gran);
        EXPECT_EQ(read_le32(&header[8]), r.pagesize);
        EXPECT_EQ(read_le32(&header[12]), r.pagespblock);
        EXPECT_EQ(Bytes(header.begin() + 16, header.begin() + 28), Bytes(12, 0xFF));
        // Covers the 28 bytes before the checksum itself, the 0xFF filler at 16 to 27 included.
        EXPECT_EQ(read_le32(&header[28]), zlib_boot_checksum(header.data(), 28));
        if (r.burn_crc != 0) {
            EXPECT_EQ(read_le32(&header[28]), r.burn_crc);
        }
        EXPECT_EQ(Bytes(out.begin() + g, out.begin() + g + 32), header);
        // With 32-byte units the header fills its unit, so both sides of this comparison and the
        // next are empty.
        EXPECT_EQ(Bytes(out.begin() + 32, out.begin() + g), Bytes(g - 32, 0xFF));
        EXPECT_EQ(Bytes(out.begin() + g + 32, out.begin() + 2 * g), Bytes(g - 32, 0xFF));
        EXPECT_EQ(Bytes(out.begin() + 2 * g, out.end()), image);
    }
}

TEST(BurnImage, RefusalsWriteNothing) {
    struct Row {
        const char* what;
        uint32_t gran;
        bool image_exists;
        bool output_dir_exists;
        std::string log; // %s: the folder
    };
    // Each row breaks one thing and keeps the rest valid, so the log can only come from that
    // cause. In the 32-bit row the two units alone make 2 x 0x80000000 = 4294967296 bytes, which
    // is already 4 GiB before the image's first byte.
    const Row rows[] = {
        {"no image", 4096, false, true, "open %s/in.bin fail.\n"},
        {"erase unit below a burn header", 31, true, true,
         "invalid flash_erase_gran 31, should be at least 32 bytes.\n"},
        // The units leave no room: the read stops at the first byte.
        {"burn image beyond 32 bits", 0x80000000u, true, true,
         "burn image too large: 2 x 2147483648 + 1 bytes exceed 4 GiB.\n"},
        {"output folder missing", 4096, true, false, "craete %s/none/out.bin fail.\n"},
    };
    for (const Row& r : rows) {
        TempDir dir;
        if (r.image_exists)
            test::write_file(dir.file("in.bin"), plain_image(100));
        const std::string out =
            r.output_dir_exists ? dir.file("out.bin") : dir.file("none/out.bin");
        const Outcome o = burn(dir.file("in.bin"), r.gran, out, 0xFFFFFFFF, 0xFFFFFFFF);
        std::string log = r.log;
        // The temporary folder's name is known only at run time, so it is filled in here; rows
        // without %s are compared as they stand.
        if (const auto at = log.find("%s"); at != std::string::npos)
            log.replace(at, 2, dir.path());
        EXPECT_EQ(o.code, -1) << r.what;
        EXPECT_EQ(o.log, log) << r.what;
        EXPECT_FALSE(test::file_exists(out)) << r.what;
    }
}

// The whole image must still arrive behind the two 64-byte units although input and output are the
// same path; an output emptied before the input was read would lose it.
TEST(BurnImage, ImageMayBeItsOwnOutput) {
    TempDir dir;
    const Bytes image = plain_image(300);
    test::write_file(dir.file("img.bin"), image);
    ASSERT_EQ(burn(dir.file("img.bin"), 64, dir.file("img.bin"), 2048, 64).code, 0);
    const Bytes out = test::read_file(dir.file("img.bin"));
    ASSERT_EQ(out.size(), 128u + image.size());
    EXPECT_EQ(Bytes(out.begin() + 128, out.end()), image);

    test::write_file(dir.file("img.bin"), image); // a burn image is no image to lay out
    // /dev/full opens normally and fails each write for lack of space, so this reaches the write
    // error rather than the create error.
    const Outcome full = burn(dir.file("img.bin"), 64, "/dev/full", 2048, 64);
    EXPECT_EQ(full.code, -1);
    EXPECT_EQ(full.log, "write /dev/full fail.\n");
}

} // namespace
} // namespace varnolt
