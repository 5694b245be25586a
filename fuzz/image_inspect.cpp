// Reading a finished image from outside, without keys: where the image
// starts, whether an image header stands there, its header fields, its
// state. What it reports is compared with the bytes read here.
#include "fuzz_support.h"

#include "format/boot_config.h"
#include "image/image_inspect.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    using namespace varnolt::format;
    using namespace varnolt::image;
    ImageReport report;
    FUZZ_CHECK(inspect_image(data, size, report));
    const LocatedImage& where = report.where;

    if (where.is_burn_image) {
        FUZZ_CHECK(size >= 32 && read_le32(data) == 0x4F524448);
        FUZZ_CHECK(where.burn.image_offset == read_le32(data + 4));
        FUZZ_CHECK(where.burn.computed_crc == fuzz::reference_checksum32(data, 28));
    }
    if (where.data == nullptr) {
        FUZZ_CHECK(where.is_burn_image && where.size == 0);
        return 0;
    }
    // The image is read in chunks: where.data holds a copy of its header bytes.
    FUZZ_CHECK(where.offset + where.size == size);
    FUZZ_CHECK(std::equal(data + where.offset, data + where.offset + std::min<size_t>(where.size, 256),
                          where.data));
    // An image header: 256 bytes with the magic "IMGH" or a matching
    // header_crc. Anything else (random bytes, a key, a text) holds none.
    const uint8_t* h = where.data;
    const bool header = where.size >= 256 && (read_le32(h) == 0x48474D49 ||
                                              fuzz::reference_header_crc_ok(h));
    if (!header) {
        FUZZ_CHECK(report.state == ImageState::NoHeader);
        return 0;
    }
    const bool is_signed = h[4] & 0x08;
    const bool encrypted = h[4] & 0x10;
    const ImageState state = is_signed && encrypted ? ImageState::SignedEncrypted
                             : is_signed            ? ImageState::Signed
                             : encrypted            ? ImageState::Encrypted
                                                    : ImageState::Plain;
    FUZZ_CHECK(report.state == state);
    FUZZ_CHECK(report.computed_header_crc == fuzz::reference_checksum32(h, 188));
    FUZZ_CHECK(report.expected_size == uint64_t(read_le32(h + 12)) + (is_signed ? 1292 : 256));

    for (const FieldTable& table : {image_header_fields(), boot_config_fields()}) {
        for (const FieldDescription& f : table) {
            FUZZ_CHECK(f.offset + f.size * f.count <= 188 + 4);
            for (size_t i = 0; i < f.count; ++i) {
                const uint8_t* p = h + f.offset + i * f.size;
                uint32_t expected = 0;
                for (size_t b = 0; b < f.size; ++b)
                    expected |= uint32_t(p[b]) << (8 * b);
                FUZZ_CHECK(field_number(h, f, i) == expected);
            }
        }
    }

    // The packed boot configuration read back: emmc_cfg's parts, packed
    // again, give its bits (the reserved ones aside); ehse_div is the
    // divider minus one.
    const uint32_t emmc_cfg = read_le32(h + 88);
    const EmmcCfg parts = unpack_emmc_cfg(emmc_cfg);
    BootConfig repacked;
    repacked.drv_delay = parts.drv_delay;
    repacked.sample_delay = parts.sample_delay;
    repacked.clk_drv_div = parts.clk_drv_div;
    repacked.clk_div = parts.clk_div;
    FUZZ_CHECK(emmc_cfg_word(repacked) == (emmc_cfg & 0x07FFE120));
    FUZZ_CHECK(ehse_divider(h[111]) == uint32_t(h[111]) + 1);
    return 0;
}
