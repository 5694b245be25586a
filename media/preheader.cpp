#include "media/preheader.h"

#include "format/boot_checksum.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace varnolt::media {

using namespace varnolt::format;

PreheaderStatus build_preheader_image(const BootConfig& c, const uint8_t* program, size_t size,
                                      Bytes& image) {
    image.clear();
    if (size == 0)
        return PreheaderStatus::EmptyProgram;
    // code_length is a 32-bit field: the padded length must stay below 2^32.
    if (uint64_t(size) > kLargestCodeLength)
        return PreheaderStatus::TooLarge;
    const uint32_t code_length = padded_code_length(size);

    try {
        // Header bytes no field fills, encrypt_info and the code padding are 0xFF.
        image.assign(kHeaderSize + size_t(code_length), 0xFF);
    } catch (const std::bad_alloc&) {
        image.clear();
        return PreheaderStatus::NoMemory;
    } catch (const std::length_error&) {
        image.clear();
        return PreheaderStatus::NoMemory;
    }
    uint8_t* h = image.data();
    uint8_t* code = h + kHeaderSize;
    std::copy(program, program + size, code);

    set_field(h, kMagicOffset, kMagic);
    set_field(h, kFlagsOffset, c.crc_check ? FLAG_CODE_CRC : 0);
    set_field(h, kCodeLengthOffset, code_length);
    set_field(h, kCodeWord1Offset, read_le32(code + 4)); // code_length >= 16
    set_field(h, kCodeCrcOffset, boot_checksum32(code, code_length, kBootChecksumInitial));
    write_boot_config(h, c);
    restamp_header_crc(h);
    return PreheaderStatus::Ok;
}

} // namespace varnolt::media
