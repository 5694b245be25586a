/*
 * Tests the length before the header's content, so a short file gets its own reason with its size;
 * a real image gets an empty one.
 */
#include "image/not_an_image.h"

#include "format/image_header.h"

namespace varnolt::image {

Reason not_an_image(const char* name, const uint8_t* data, size_t size) {
    const std::string file = name != nullptr ? name : kUnnamedImage;
    if (size < format::kHeaderSize)
        return Reason(kShorterThanHeaderWords, {file, std::to_string(size)});
    if (!format::image_header_at(data, size))
        return Reason(kNotAnImageWords, {file});
    return {};
}

} // namespace varnolt::image
