#pragma once

// The burn image: two erase units, each starting with the 32-byte burn
// header, then the image at image_offset = 2 x the erase unit. The one place
// that writes and parses the burn header, and finds where the image of a
// file starts.
#include "format/field_table.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::format {

inline constexpr size_t kBurnHeaderSize = 32;
inline constexpr uint32_t kBurnMagic = 0x4F524448; // "HDRO"
inline constexpr size_t kBurnMagicOffset = 0;
inline constexpr size_t kImageOffsetOffset = 4;
inline constexpr size_t kPageSizeOffset = 8;
inline constexpr size_t kPagesPerBlockOffset = 12;
inline constexpr size_t kBurnReservedOffset = 16;       // 12 bytes of 0xFF
inline constexpr size_t kBurnCrcOffset = 28;            // over bytes 0..27
inline constexpr uint32_t kNoPageGeometry = 0xFFFFFFFF; // pagesize, pagespblock: not SPI NAND
// Each erase unit holds a whole burn header.
inline constexpr uint32_t kMinEraseGran = uint32_t(kBurnHeaderSize);

static_assert(kImageOffsetOffset == kBurnMagicOffset + 4);
static_assert(kPageSizeOffset == kImageOffsetOffset + 4);
static_assert(kPagesPerBlockOffset == kPageSizeOffset + 4);
static_assert(kBurnReservedOffset == kPagesPerBlockOffset + 4);
static_assert(kBurnCrcOffset == kBurnReservedOffset + 12);
static_assert(kBurnCrcOffset + 4 == kBurnHeaderSize, "burn header size");

// Writes the 32-byte burn header at `out`: burn_crc last, over bytes 0..27.
void write_burn_header(uint8_t* out, uint32_t image_offset, uint32_t pagesize,
                       uint32_t pagespblock);

// The burn header's fields as a report lists them, in their order.
[[nodiscard]] FieldTable burn_header_fields();

// The burn header as found at the start of a burn image.
struct BurnHeader {
    uint8_t bytes[kBurnHeaderSize] = {}; // as stored
    uint32_t magic = 0;
    uint32_t image_offset = 0;
    uint32_t pagesize = 0;
    uint32_t pagespblock = 0;
    uint32_t burn_crc = 0;
    uint32_t computed_crc = 0; // boot_checksum32 over bytes 0..27
    bool offset_ok = false;    // image_offset even, at least 2 x 32, within the file
    bool copy_in_file = false; // the second unit's header lies within the file
    bool copy_ok = false;      // ... and equals the first one
    bool crc_ok() const { return burn_crc == computed_crc; }
};

// Where the image lies in a file.
struct LocatedImage {
    bool is_burn_image = false;
    BurnHeader burn;
    size_t offset = 0;             // image start within the file
    const uint8_t* data = nullptr; // null when a burn header points outside the file
    size_t size = 0;
};

// image_offset is even, at least 2 x 32, and within a file of `file_size`
// bytes: the image can be found.
[[nodiscard]] bool burn_offset_ok(uint32_t image_offset, uint64_t file_size);
// The second erase unit's burn header lies within the file.
[[nodiscard]] bool burn_copy_in_file(uint32_t image_offset, uint64_t file_size);

// A file starting with "HDRO" is a burn image when its burn header checksum
// matches, or when it does not read as an image header either (so a damaged
// burn header is reported as one, not as a broken image).
[[nodiscard]] LocatedImage locate_image(const uint8_t* file, size_t size);

// Whether an image header stands where the file's image should start
// (image_header_at).
[[nodiscard]] bool image_header_found(const LocatedImage& where);

} // namespace varnolt::format
