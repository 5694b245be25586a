#pragma once

#include "format/burn_header.h"

#include <cstddef>
#include <cstdint>

namespace varnolt {

namespace media {

// Why a file cannot be laid out as a burn image: the boot ROM jumps to
// image_offset and expects an image header there.
enum class BurnInput {
    Ok,
    NoHeader,  // shorter than an image header
    BadMagic,  // no "IMGH"
    BadCrc,    // header_crc does not match bytes 0..187
    BadFlags,  // a flags word no tool writes
    WrongSize, // the size does not fit code_length and the flags
};

// Checks that `file` is an image in one of its five states.
[[nodiscard]] BurnInput check_burn_input(const uint8_t* file, size_t size);

} // namespace media

// Lays an image out behind two erase units of `erase_gran` bytes, each
// starting with the burn header. pagesize and pagespblock are 0xFFFFFFFF
// unless the storage is SPI NAND. A file that is not an image is refused.
// 0 on success, -1 on any failure.
int genburnimage(const char* image_path, uint32_t erase_gran, const char* output_path,
                 uint32_t pagesize, uint32_t pagespblock);

} // namespace varnolt
