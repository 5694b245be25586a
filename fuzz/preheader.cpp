// The pre-header around a program file from outside. The first byte sets the
// switches of the form (bit 0 crcCheck, bit 1 qspiCheck, bits 2-3 the storage
// type, bit 4 the eMMC group enabled), the rest is the program. The image is
// checked against the layout computed here.
#include "fuzz_support.h"

#include "media/preheader.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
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

    Bytes image{0xAB};
    const PreheaderStatus status = build_preheader_image(config, program, n, image);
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
    return 0;
}
