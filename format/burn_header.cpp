/*
 * Builds a burn header and, in the other direction, finds which bytes of a file are the image.
 * locate_image starts with the whole file as the image and moves to image_offset only once it has
 * accepted the burn header and its offset. The located data points into the caller's buffer, which
 * must outlive it.
 */
#include "format/burn_header.h"

#include "common/bytes.h"
#include "format/boot_checksum.h"
#include "format/image_header.h"

#include <algorithm>

namespace varnolt::format {
namespace {

constexpr FieldDescription kFields[] = {
    {"magic", kBurnMagicOffset, 4, FieldShow::Hex},
    {"image_offset", kImageOffsetOffset, 4, FieldShow::Hex},
    {"pagesize", kPageSizeOffset, 4, FieldShow::Hex, FieldMeaning::PageGeometry},
    {"pagespblock", kPagesPerBlockOffset, 4, FieldShow::Hex, FieldMeaning::PageGeometry},
    {"burn_crc", kBurnCrcOffset, 4, FieldShow::Hex},
};

} // namespace

FieldTable burn_header_fields() {
    return field_table(kFields);
}

void write_burn_header(uint8_t* out, uint32_t image_offset, uint32_t pagesize,
                       uint32_t pagespblock) {
    set_le32_at(out, kBurnMagicOffset, kBurnMagic);
    set_le32_at(out, kImageOffsetOffset, image_offset);
    set_le32_at(out, kPageSizeOffset, pagesize);
    set_le32_at(out, kPagesPerBlockOffset, pagespblock);
    // The checksum below covers these bytes too, so they must be filled before it is computed.
    std::fill(out + kBurnReservedOffset, out + kBurnCrcOffset, 0xFF);
    set_le32_at(out, kBurnCrcOffset,
                boot_checksum32(out, uint32_t(kBurnCrcOffset), kBootChecksumInitial));
}

bool burn_offset_ok(uint32_t image_offset, uint64_t file_size) {
    // The smallest offset that passes is 64; one equal to file_size also passes and leaves an
    // image of 0 bytes.
    return image_offset % 2 == 0 && image_offset >= 2 * kBurnHeaderSize &&
           image_offset <= file_size;
}

bool burn_copy_in_file(uint32_t image_offset, uint64_t file_size) {
    const uint64_t unit = image_offset / 2;
    // The sum is done in 64 bits, so it cannot wrap. Offset 0x2000 gives unit 4096, and the file
    // needs at least 4128 bytes.
    return unit >= kBurnHeaderSize && unit + kBurnHeaderSize <= file_size;
}

LocatedImage locate_image(const uint8_t* file, size_t size) {
    LocatedImage r;
    r.data = file;
    r.size = size;
    if (size < kBurnHeaderSize || le32_at(file, kBurnMagicOffset) != kBurnMagic)
        return r;
    BurnHeader b;
    std::copy(file, file + kBurnHeaderSize, b.bytes);
    b.magic = kBurnMagic;
    b.image_offset = le32_at(file, kImageOffsetOffset);
    b.pagesize = le32_at(file, kPageSizeOffset);
    b.pagespblock = le32_at(file, kPagesPerBlockOffset);
    b.burn_crc = le32_at(file, kBurnCrcOffset);
    b.computed_crc = boot_checksum32(file, uint32_t(kBurnCrcOffset), kBootChecksumInitial);
    // An image whose first bytes happen to spell "HDRO" stays an image.
    if (!b.crc_ok() && size >= kHeaderSize && header_crc_ok(file))
        return r;

    r.is_burn_image = true;
    b.offset_ok = burn_offset_ok(b.image_offset, size);
    const size_t unit = b.image_offset / 2;
    b.copy_in_file = burn_copy_in_file(b.image_offset, size);
    // copy_in_file is tested first because it keeps the comparison from reading past the end of
    // the file.
    b.copy_ok = b.copy_in_file && std::equal(file, file + kBurnHeaderSize, file + unit);
    r.burn = b;
    if (b.offset_ok) {
        r.offset = b.image_offset;
        r.data = file + r.offset;
        r.size = size - r.offset;
    } else {
        // The file still counts as a burn image, with its header details in r.burn, but no bytes
        // are offered as the image.
        r.data = nullptr;
        r.size = 0;
    }
    return r;
}

bool image_header_found(const LocatedImage& where) {
    return image_header_at(where.data, where.size);
}

} // namespace varnolt::format
