#pragma once

// A file with no image header is no image at all: most often a raw program
// that never went through the pre-header. Its fifth byte reads as flags by
// chance, so every operation on images asks this first, before any flag, and
// says what the file is rather than "already signed" or "already encrypted".
#include "common/reason.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt::image {

// %1 names the file.
inline constexpr char kNotAnImageWords[] =
    "%1 is not an image: it has no image header (neither the magic \"IMGH\" nor a matching "
    "header_crc); a raw program needs the pre-header first";
// %1 names the file, %2 is its size.
inline constexpr char kShorterThanHeaderWords[] =
    "%1 is not an image: its %2 bytes cannot hold the 256-byte image header; a raw program "
    "needs the pre-header first";

// What a file is called when no name is given (an image in memory).
inline constexpr char kUnnamedImage[] = "the input";

// Why the file named `name` (null: kUnnamedImage) is no image, from its first
// `size` bytes at `data` (only the first 256 are looked at): empty when they
// begin with an image header (format::image_header_at). `size` below 256 is
// the whole file.
[[nodiscard]] Reason not_an_image(const char* name, const uint8_t* data, size_t size);

} // namespace varnolt::image
