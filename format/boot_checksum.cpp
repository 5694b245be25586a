/*
 * Computes one CRC in two ways, a bit-by-bit register for three widths and zlib's table-driven
 * crc32_z for 32 bits, with boot_checksum() choosing by width.
 */
#include "format/boot_checksum.h"

#include <zlib.h>

namespace varnolt {
namespace {

// Swaps neighbouring bits, then pairs, nibbles, bytes and halves, so bit k ends up at bit 31 - k:
// 0x00000001 becomes 0x80000000.
uint32_t bit_reverse32(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

} // namespace

uint32_t boot_checksum_bitwise(const uint8_t* data, uint32_t length, uint32_t initial,
                               uint32_t width) {
    uint32_t poly = 0x04C11DB7u;
    uint32_t top = 31;
    if (width == kChecksumWidth8) {
        poly = 0x1Du;
        top = 7;
    } else if (width == kChecksumWidth16) {
        poly = 0x1021u;
        top = 15;
    }
    uint32_t r = initial;
    for (uint32_t n = 0; n < length; ++n) {
        const uint32_t byte = data[n];
        for (uint32_t i = 0; i < 8; ++i) {
            // Only bit `top` feeds back. The register is not masked, so for widths 8 and 16 the
            // bits above `top` are leftovers that the caller must cut off.
            const uint32_t t = ((byte >> i) ^ (r >> top)) & 1u;
            r <<= 1;
            if (t)
                r ^= poly;
        }
    }
    return r;
}

// Feeding bytes LSB first into an unreflected register is the reflected CRC-32
// with the register bit-reversed. zlib keeps the reflected register inverted,
// so: result = rev(zlib(rev(initial) ^ ~0, data) ^ ~0), for any initial value.
uint32_t boot_checksum32(const uint8_t* data, uint32_t length, uint32_t initial) {
    // With an initial value of all ones this gives 0, zlib's usual start.
    const uLong start = bit_reverse32(initial) ^ 0xFFFFFFFFu;
    const uLong crc = crc32_z(start, data, length);
    return bit_reverse32(uint32_t(crc) ^ 0xFFFFFFFFu);
}

uint32_t boot_checksum(const uint8_t* data, uint32_t length, uint32_t initial, uint32_t width) {
    // zlib's CRC has only the 32-bit polynomial, so the narrow widths take the slow form.
    if (width == kChecksumWidth8 || width == kChecksumWidth16)
        return boot_checksum_bitwise(data, length, initial, width);
    return boot_checksum32(data, length, initial);
}

} // namespace varnolt
