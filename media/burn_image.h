#pragma once

#include <cstddef>
#include <cstdint>

namespace varnolt {

namespace media {

// The 32-byte burn header at the start of both erase units. The image follows
// the two units, at image_offset = 2 x the erase unit.
inline constexpr size_t kBurnHeaderSize = 32;
inline constexpr uint32_t kBurnMagic = 0x4F524448; // "HDRO"
inline constexpr size_t kBurnMagicOffset = 0;
inline constexpr size_t kImageOffsetOffset = 4;
inline constexpr size_t kPageSizeOffset = 8;
inline constexpr size_t kPagesPerBlockOffset = 12;
inline constexpr size_t kBurnCrcOffset = 28;            // over bytes 0..27
inline constexpr uint32_t kNoPageGeometry = 0xFFFFFFFF; // pagesize, pagespblock: not SPI NAND
static_assert(kBurnCrcOffset + 4 == kBurnHeaderSize, "burn header size");

} // namespace media

// Lays an image out behind two erase units of `erase_gran` bytes, each
// starting with the burn header. pagesize and pagespblock are 0xFFFFFFFF
// unless the storage is SPI NAND. 0 on success, -1 on any failure.
int genburnimage(const char* image_path, uint32_t erase_gran, const char* output_path,
                 uint32_t pagesize, uint32_t pagespblock);

} // namespace varnolt
