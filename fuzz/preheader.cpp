// The pre-header around a program file from outside. The first byte sets the
// switches of the form (bit 0 crcCheck, bit 1 qspiCheck, bits 2-3 the storage
// type, bit 4 the eMMC group enabled, bit 5: program bytes 0-3 also offered
// as ehse_src, ehse_div, emmc_bus_width and spi_sample_delay, 0xFF standing
// for 0xFFFFFFFF), the rest is the program. A value is taken only when the
// window's limits accept it, and the limits must accept exactly what the
// window's fields can hold. The image is checked against the layout computed
// here, and the image streamed from a program file must be the same bytes.
#include "fuzz_support.h"

#include "format/boot_config.h"
#include "media/preheader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// The image written from the program as a file; empty when refused.
varnolt::Bytes streamed(const varnolt::format::BootConfig& config, const uint8_t* program,
                        size_t size, varnolt::media::PreheaderStatus& status) {
    const std::string in_path = varnolt::fuzz::scratch() + "/program.bin";
    const std::string out_path = varnolt::fuzz::scratch() + "/image.bin";
    varnolt::fuzz::write_scratch_file(in_path, program, size);
    std::filesystem::remove(out_path);
    status = varnolt::media::write_preheader_image(config, in_path, out_path).status;
    return varnolt::fuzz::read_scratch_file(out_path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    using namespace varnolt::format;
    using namespace varnolt::media;
    if (size < 1)
        return 0;
    BootConfig config;
    config.crc_check = data[0] & 1;
    config.qspi = data[0] & 2;
    config.storage = StorageType((data[0] >> 2) & 3);
    config.emmc_group_enabled = data[0] & 16;
    const uint8_t* program = data + 1;
    const size_t n = size - 1;

    const bool offered = (data[0] & 32) && n >= 4;
    if (offered) {
        struct Offer {
            PreheaderFieldId id;
            uint32_t value;
            bool window_holds; // the fields' validators and fix-ups
        };
        const auto wide = [](uint8_t b) { return b == 0xFF ? 0xFFFFFFFFu : uint32_t(b); };
        const uint32_t delay = wide(program[3]);
        const Offer offers[] = {
            {PreheaderFieldId::EhseSrc, program[0], program[0] <= 2},
            {PreheaderFieldId::EhseDiv, program[1], program[1] >= 1 && program[1] <= 32},
            {PreheaderFieldId::EmmcBusWidth, program[2],
             program[2] == 1 || program[2] == 4 || program[2] == 8},
            {PreheaderFieldId::SpiSampleDelay, delay,
             (delay >= 1 && delay <= 7) || delay == 0xFFFFFFFF},
        };
        for (const Offer& o : offers) {
            const bool ok = check_field_limit(o.id, o.value) == LimitCheck::Ok;
            FUZZ_CHECK(ok == o.window_holds);
            if (ok)
                set_field_value(config, o.id, o.value);
        }
    }

    Bytes image{0xAB};
    const PreheaderStatus status = build_preheader_image(config, program, n, image);
    PreheaderStatus file_status = PreheaderStatus::Ok;
    const Bytes from_file = streamed(config, program, n, file_status);
    FUZZ_CHECK(file_status == status && from_file == image);
    if (n == 0) {
        FUZZ_CHECK(status == PreheaderStatus::EmptyProgram && image.empty());
        return 0;
    }
    FUZZ_CHECK(status == PreheaderStatus::Ok);

    const size_t padded = (n + 15) / 16 * 16;
    FUZZ_CHECK(image.size() == 256 + padded);
    const uint8_t* h = image.data();
    const uint8_t* code = h + 256;
    FUZZ_CHECK(std::equal(program, program + n, code));
    FUZZ_CHECK(std::all_of(code + n, code + padded, [](uint8_t b) { return b == 0xFF; }));
    FUZZ_CHECK(std::all_of(h + 192, code, [](uint8_t b) { return b == 0xFF; }));
    FUZZ_CHECK(read_le32(image.data()) == 0x48474D49);
    FUZZ_CHECK(read_le32(image.data() + 4) == (config.crc_check ? 1u : 0u));
    FUZZ_CHECK(read_le32(image.data() + 12) == padded);
    FUZZ_CHECK(read_le32(image.data() + 16) == read_le32(code + 4));
    FUZZ_CHECK(read_le32(image.data() + 20) == fuzz::reference_checksum32(code, padded));
    FUZZ_CHECK(read_le32(image.data() + 24) == 0xFFFFFFFF);
    FUZZ_CHECK(fuzz::reference_header_crc_ok(image.data()));
    if (offered) {
        // The divider 1 to 32 is stored minus one; no accepted value wraps.
        FUZZ_CHECK(image[110] <= 2 && image[111] <= 31);
        const uint32_t delay = read_le32(image.data() + 116);
        FUZZ_CHECK((delay >= 1 && delay <= 7) || delay == 0xFFFFFFFF);
        const uint32_t width = read_le32(image.data() + 84);
        FUZZ_CHECK(width == 1 || width == 4 || width == 8 || width == 0xFFFFFFFF);
    }
    return 0;
}
