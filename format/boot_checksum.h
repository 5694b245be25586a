#pragma once

#include <cstdint>

namespace varnolt {

// Every checksum the boot ROM checks (code_crc, header_crc, burn_crc) starts
// its register at all ones.
inline constexpr uint32_t kBootChecksumInitial = 0xFFFFFFFF;

enum BootChecksumWidth : uint32_t {
    kChecksumWidth8 = 0,
    kChecksumWidth16 = 1,
    kChecksumWidth32 = 2, // any other selector is 32 bits too
};

// The boot ROM's checksum: a CRC that takes each byte least significant bit
// first into an unreflected register, with no final XOR. Widths 8 and 16 give
// their result in the low bits of the value returned.
uint32_t boot_checksum(const uint8_t* data, uint32_t length, uint32_t initial, uint32_t width);
uint32_t boot_checksum32(const uint8_t* data, uint32_t length, uint32_t initial);

// Bit-by-bit form of the same checksum, kept as the reference the table-driven
// fast path is tested against.
uint32_t boot_checksum_bitwise(const uint8_t* data, uint32_t length, uint32_t initial,
                               uint32_t width);

} // namespace varnolt
