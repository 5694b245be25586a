#pragma once

// The pre-header: a raw program wrapped in a 256-byte image header carrying
// the boot ROM's storage, clock and PLL settings. Shared by the window and the
// command line; no toolkit types here.
#include "common/bytes.h"
#include "format/boot_config.h"
#include "format/image_header.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::media {

enum class PreheaderStatus {
    Ok,
    EmptyProgram, // a program of 0 bytes: nothing to boot
    TooLarge,     // the padded code length does not fit in 32 bits
    NoMemory,     // the image buffer could not be allocated
};

// Builds the whole image: header, 64 bytes of 0xFF for encrypt_info, and the
// program padded with 0xFF to a multiple of 16. On any status other than Ok
// `image` is left empty and callers write nothing.
[[nodiscard]] PreheaderStatus build_preheader_image(const format::BootConfig& config,
                                                    const uint8_t* program, size_t size,
                                                    Bytes& image);

} // namespace varnolt::media
