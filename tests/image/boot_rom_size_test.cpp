// Images whose sizes pass the boot ROM's 32-bit sums: code_length near 2^32
// with the header, the certificate and signature, or a burn image's erase
// units in front. Every operation refuses them as the wrong length and
// writes nothing. The inputs are sparse files of the size the header calls
// for, and a file size limit stands guard: an operation that started to
// write such an image would fail on the limit instead of filling the disk.
#include "format/burn_header.h"
#include "format/image_header.h"
#include "image/encimage.h"
#include "image/image_decrypt.h"
#include "image/image_inspect.h"
#include "image/signimage.h"
#include "media/burn_image.h"
#include "support/operation_runs.h"

#include "support/image_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnolt {
namespace {

using namespace test;
using media::genburnimage;

constexpr uint64_t k4GiB = uint64_t(1) << 32;

// The boot ROM's sum at its limit and one past it, for each part an
// operation adds to code_length.
TEST(BootRomSize, SumsFitIn32BitsOrAreRefused) {
    struct Row {
        uint32_t code_length;
        bool is_signed;
        uint64_t before;
        std::optional<uint32_t> size;
    };
    const Row rows[] = {
        {768, false, 0, 1024},
        {768, true, 0, 2060},
        {768, true, 8192, 10252},
        {0xFFFFFEFF, false, 0, 0xFFFFFFFF}, // header
        {0xFFFFFF00, false, 0, std::nullopt},
        {0xFFFFFAF3, true, 0, 0xFFFFFFFF}, // header, certificate, signature
        {0xFFFFFAF4, true, 0, std::nullopt},
        {0xFFFFFFFF, true, 0, std::nullopt},
        {0xFFFFFEBF, false, 64, 0xFFFFFFFF}, // two erase units of 32 bytes
        {0xFFFFFEBF, false, 65, std::nullopt},
        {0, false, k4GiB, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.code_length) + (r.is_signed ? " signed" : " plain") +
                     " behind " + std::to_string(r.before));
        EXPECT_EQ(format::boot_rom_size(r.code_length, r.is_signed, r.before), r.size);
        // The header's own flags say whether it is signed.
        for (const uint32_t flags : r.is_signed ? std::vector<uint32_t>{0x0C, 0x1C}
                                                : std::vector<uint32_t>{0x00, 0x01, 0x14}) {
            Bytes h = plain_image(0, flags);
            write_le32(h.data() + 12, r.code_length);
            EXPECT_EQ(format::boot_rom_size(h.data(), r.before), r.size) << flags;
        }
    }
    // The pre-header's largest program still gives a bootable image.
    EXPECT_EQ(format::boot_rom_size(format::padded_code_length(format::kLargestProgramSize), false),
              0xFFFFFFF0u);
}

// A header claiming `code_length` with `flags` (and key_size 16), valid
// header_crc, at `offset` in a sparse file of `size` bytes; behind two burn
// headers of erase units of offset / 2 bytes when offset is not 0.
std::string sparse_image(const TempDir& dir, uint32_t flags, uint32_t code_length, uint64_t size,
                         uint64_t offset = 0) {
    Bytes header = plain_image(0, flags);
    write_le32(header.data() + 12, code_length);
    write_le32(header.data() + 24, (flags & 0x10) ? 16 : 0xFFFFFFFF);
    stamp_header_crc(header);
    std::vector<std::pair<uint64_t, Bytes>> parts = {{offset, header}};
    if (offset != 0) {
        Bytes burn(format::kBurnHeaderSize);
        format::write_burn_header(burn.data(), uint32_t(offset), 0xFFFFFFFF, 0xFFFFFFFF);
        parts.push_back({0, burn});
        parts.push_back({offset / 2, burn});
    }
    const std::string path = dir.file("big.bin");
    write_sparse_file(path, parts, size);
    return path;
}

struct Result {
    int code;
    std::string log;
    std::string reason;
};

// One operation over the sparse image `in`, writing `out`.
using Operation = std::function<test::OperationRun(const ImageFiles& f, const std::string& in,
                                                   const std::string& out)>;

TEST(BootRomSize, OperationsRefuseImagesPast32Bits) {
    const Operation sign = [](const ImageFiles& f, const std::string& in, const std::string& out) {
        return test::run_signimage(f.cert.c_str(), f.image_key.c_str(), in.c_str(), out.c_str(),
                                   f.aes_key.c_str());
    };
    const Operation encrypt = [](const ImageFiles& f, const std::string& in,
                                 const std::string& out) {
        return test::run_encimage(f.aes_key.c_str(), f.iv.c_str(), in.c_str(), out.c_str(),
                                  f.image_key.c_str());
    };
    const auto burn = [](uint32_t gran) {
        return Operation([gran](const ImageFiles&, const std::string& in, const std::string& out) {
            return test::run_genburnimage(in, gran, out, 0xFFFFFFFF, 0xFFFFFFFF);
        });
    };
    struct Row {
        const char* what;
        Operation run;
        uint32_t flags;
        uint32_t code_length;
        int code;
        std::string log;    // %s: the input
        const char* reason; // part of the failure reason
    };
    const char* const beyond = "more than the boot ROM's 32-bit sizes hold";
    const std::vector<Row> rows = {
        {"signing a plain image, signed size 2^32", sign, 0x01, 0xFFFFFAF4, -5,
         "wrong image length!\n", beyond},
        {"signing a plain image, plain size past 2^32", sign, 0x01, 0xFFFFFFFF, -5,
         "wrong image length!\n", beyond},
        {"signing an encrypted image", sign, 0x14, 0xFFFFFFF0, -5, "wrong image length!\n", beyond},
        {"encrypting a plain image of 2^32 bytes", encrypt, 0x00, 0xFFFFFF00, -6,
         "wrong image length!\n", beyond},
        {"encrypting a signed image of 2^32 bytes", encrypt, 0x0C, 0xFFFFFAF4, -6,
         "wrong image length!\n", beyond},
        {"laying out a signed image of 2^32 bytes", burn(4096), 0x0C, 0xFFFFFAF4, -1,
         "invalid image %s, wrong image length.\n", beyond},
        {"laying out an image that fits behind units that do not", burn(32), 0x01, 0xFFFFFEFF, -1,
         "burn image too large: 2 x 32 + 4294967232 bytes exceed 4 GiB.\n", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ImageFiles f;
        const std::string in =
            sparse_image(f.dir, r.flags, r.code_length,
                         (r.flags & 0x08 ? format::signed_image_size(r.code_length)
                                         : format::plain_image_size(r.code_length)));
        const size_t before = f.entries();
        Result got;
        {
            const FileSizeLimit guard(16 << 20);
            testing::internal::CaptureStdout();
            const test::OperationRun run = r.run(f, in, f.output);
            got.log = testing::internal::GetCapturedStdout();
            got.code = run.code;
            got.reason = run.reason;
        }
        std::string log = r.log;
        if (const auto at = log.find("%s"); at != std::string::npos)
            log.replace(at, 2, in);
        EXPECT_EQ(got.code, r.code);
        EXPECT_EQ(got.log, log);
        EXPECT_NE(got.reason.find(r.reason), std::string::npos) << got.reason;
        EXPECT_FALSE(file_exists(f.output));
        EXPECT_EQ(f.entries(), before);
    }
}

// Verification, inspection and decryption find no image to check or open:
// the size check fails, and nothing after the header counts.
TEST(BootRomSize, ReadingBackFindsTheWrongSize) {
    struct Row {
        const char* what;
        uint32_t flags;
        uint32_t code_length;
        uint64_t offset; // of the image behind its burn header, or 0
    };
    const Row rows[] = {
        {"plain size past 2^32", 0x14, 0xFFFFFFFF, 0},
        {"signed size 2^32", 0x1C, 0xFFFFFAF4, 0},
        {"an image that fits, behind erase units that do not", 0x14, 0xFFFFFEC0, 64},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ImageFiles f;
        const uint64_t image_size = (r.flags & 0x08) ? format::signed_image_size(r.code_length)
                                                     : format::plain_image_size(r.code_length);
        const std::string in =
            sparse_image(f.dir, r.flags, r.code_length, r.offset + image_size, r.offset);

        InputFile verified(in);
        ASSERT_TRUE(verified.open());
        FileSource source(verified);
        image::VerifyKeys keys;
        keys.aes_key = f.aes_key_bytes.data();
        keys.aes_key_size = f.aes_key_bytes.size();
        image::VerifyReport report;
        ASSERT_EQ(image::verify_image(source, keys, report), image::ScanStatus::Ok);
        EXPECT_FALSE(report.passed());
        EXPECT_EQ(report.where.offset, r.offset);
        bool size_checked = false;
        for (const image::CheckResult& c : report.checks) {
            if (c.id == image::CheckId::ImageSize) {
                size_checked = true;
                EXPECT_EQ(c.outcome, image::Outcome::WrongSize);
                EXPECT_EQ(c.computed, image_size);
            }
            if (c.id == image::CheckId::CodeTag) {
                EXPECT_EQ(c.outcome, image::Outcome::NotReached);
            }
        }
        EXPECT_TRUE(size_checked);

        InputFile inspected(in);
        ASSERT_TRUE(inspected.open());
        FileSource inspect_source(inspected);
        image::ImageReport inspection;
        ASSERT_EQ(image::inspect_image(inspect_source, inspection), image::ScanStatus::Ok);
        EXPECT_EQ(inspection.where.size, image_size);
        EXPECT_EQ(inspection.expected_size, image_size);
        EXPECT_FALSE(inspection.size_ok);

        SecureBytes key(f.aes_key_bytes.begin(), f.aes_key_bytes.end());
        const FileSizeLimit guard(16 << 20);
        const image::DecryptOutcome decrypted = image::decrypt_file(in, key, f.output);
        EXPECT_EQ(decrypted.status, image::DecryptStatus::WrongSize);
        EXPECT_NE(decrypted.reason.text().find("32-bit"), std::string::npos);
        EXPECT_FALSE(file_exists(f.output));
    }
}

} // namespace
} // namespace varnolt
