/*
 * Computes, tests and rewrites the header checksum, which lies just past the bytes it covers, so
 * storing it leaves the result unchanged.
 */
#include "image/image_header.h"

#include "image/boot_checksum.h"

namespace varnolt::image {

uint32_t compute_header_crc(const uint8_t* header) {
    return boot_checksum32(header, kHeaderCrcCovered, 0xFFFFFFFFu);
}

bool header_crc_ok(const uint8_t* header) {
    return compute_header_crc(header) == field(header, kHeaderCrcOffset);
}

void restamp_header_crc(uint8_t* header) {
    set_field(header, kHeaderCrcOffset, compute_header_crc(header));
}

} // namespace varnolt::image
