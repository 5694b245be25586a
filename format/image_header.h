#pragma once

// The 256-byte image header at the start of every boot image. Fields are read
// and written in place, in the buffer holding the image (or just its first
// 256 bytes), at these offsets. The boot configuration's fields are in
// format/boot_config.h, encrypt_info's in format/encrypt_info.h.
#include "common/bytes.h"
#include "common/file_io.h"
#include "format/boot_config.h"
#include "format/encrypt_info.h"
#include "format/field_table.h"
#include "format/key_cert.h"
#include "format/signature.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnolt::format {

inline constexpr size_t kHeaderSize = 256;
inline constexpr size_t kSignedTrailerSize = kCertSize + kSignatureSize; // 1036

// code_length is 32 bits and the pre-header writes a multiple of 16.
inline constexpr uint32_t kCodeAlignment = 16;

// code_length of a program of `size` bytes: padded with 0xFF to a multiple
// of 16.
[[nodiscard]] constexpr uint32_t padded_code_length(uint64_t size) {
    return uint32_t((size + kCodeAlignment - 1) / kCodeAlignment * kCodeAlignment);
}

// The boot ROM adds an image's lengths in 32 bits: code_length, the 256-byte
// header (encrypt_info included), the certificate and signature of a signed
// image, and the erase units a burn image lays in front of it (`before`).
// This is that sum, or nothing when it passes 0xFFFFFFFF: the boot ROM's
// would wrap around to a small number, so no such image is made or accepted.
[[nodiscard]] constexpr std::optional<uint32_t> boot_rom_size(uint32_t code_length, bool is_signed,
                                                              uint64_t before = 0) {
    const uint64_t sum = before + code_length + kHeaderSize + (is_signed ? kSignedTrailerSize : 0);
    if (before > UINT32_MAX || sum > UINT32_MAX)
        return std::nullopt;
    return uint32_t(sum);
}

// The largest program the pre-header takes: padded to 16 bytes, behind its
// header, its image still fits the boot ROM's 32-bit sums.
inline constexpr uint32_t kLargestProgramSize = 0xFFFFFEF0;
static_assert(boot_rom_size(padded_code_length(kLargestProgramSize), false) &&
              !boot_rom_size(padded_code_length(uint64_t(kLargestProgramSize) + 1), false));
inline constexpr InputLimit kProgramFileLimit{kLargestProgramSize, "a program for an image"};
// The largest image file the boot ROM can take.
inline constexpr InputLimit kImageFileLimit{UINT32_MAX, "an image file"};

inline constexpr uint32_t kMagic = 0x48474D49; // "IMGH"

// Offsets of the header fields.
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kFlagsOffset = 4;
inline constexpr size_t kCodeLengthOffset = 12;
inline constexpr size_t kCodeWord1Offset = 16;
inline constexpr size_t kCodeCrcOffset = 20;
inline constexpr size_t kKeySizeOffset = 24;
inline constexpr size_t kHeaderCrcOffset = 188;
inline constexpr size_t kHeaderCrcCovered = 188; // bytes 0..187

static_assert(kFlagsOffset == kMagicOffset + 4);
static_assert(kLoadAddressOffset == kFlagsOffset + 4);
static_assert(kCodeLengthOffset == kLoadAddressOffset + 4);
static_assert(kCodeWord1Offset == kCodeLengthOffset + 4);
static_assert(kCodeCrcOffset == kCodeWord1Offset + 4);
static_assert(kKeySizeOffset == kCodeCrcOffset + 4);
static_assert(kBootConfigOffset == kKeySizeOffset + 4);
static_assert(kBootConfigEnd <= kHeaderCrcOffset, "boot configuration fits the header");
static_assert(kHeaderCrcOffset == kBootConfigOffset + kBootConfigSize);
static_assert(kHeaderCrcCovered == kHeaderCrcOffset);
static_assert(kEncryptInfoOffset == kHeaderCrcOffset + 4);
static_assert(kEncryptInfoOffset + kEncryptInfoSize == kHeaderSize, "encrypt_info ends the header");
static_assert(kSignedTrailerSize == 0x40C, "certificate and signature");

// flags bits. Encryption and signing replace the whole word.
inline constexpr uint32_t FLAG_CODE_CRC = 0x01;
inline constexpr uint32_t FLAG_PROTECTED = 0x04;
inline constexpr uint32_t FLAG_SIGNED = 0x08;
inline constexpr uint32_t FLAG_ENCRYPTED = 0x10;

// Each flags bit with its name, lowest first, for reports.
struct FlagName {
    uint32_t bit;
    const char* name;
};
inline constexpr FlagName kFlagNames[] = {{FLAG_CODE_CRC, "FLAG_CODE_CRC"},
                                          {FLAG_PROTECTED, "FLAG_PROTECTED"},
                                          {FLAG_SIGNED, "FLAG_SIGNED"},
                                          {FLAG_ENCRYPTED, "FLAG_ENCRYPTED"}};

inline constexpr uint32_t kFlagsEncrypted = FLAG_PROTECTED | FLAG_ENCRYPTED; // 0x14
inline constexpr uint32_t kFlagsSigned = FLAG_PROTECTED | FLAG_SIGNED;       // 0x0C
inline constexpr uint32_t kFlagsSignedEncrypted =
    FLAG_PROTECTED | FLAG_SIGNED | FLAG_ENCRYPTED; // 0x1C

// key_size in a header that was never encrypted.
inline constexpr uint32_t kNoKeySize = 0xFFFFFFFF;

// The signed/encrypted tests look at the low byte of flags only.
inline uint8_t flags_low_byte(const uint8_t* header) {
    return header[kFlagsOffset];
}

// The flags words the tools write: 0x00, 0x01, 0x14, 0x0C, 0x1C.
[[nodiscard]] bool known_flags(uint32_t flags);

// boot_checksum32 over bytes 0..187, initial value 0xFFFFFFFF.
uint32_t compute_header_crc(const uint8_t* header);
// True when header_crc matches bytes 0..187.
bool header_crc_ok(const uint8_t* header);
// Writes header_crc after a change to bytes 0..187.
void restamp_header_crc(uint8_t* header);

// Whether `size` bytes at `data` begin with an image header: 256 bytes that
// begin with the magic "IMGH" or whose header_crc matches (the signing and
// encryption tools accept either). Random bytes, a key file or a text file
// hold none.
[[nodiscard]] bool image_header_at(const uint8_t* data, size_t size);

// Expected file sizes, computed in 64 bits so a code_length near 2^32 cannot
// wrap around to a small size.
inline uint64_t plain_image_size(uint32_t code_length) {
    return uint64_t(code_length) + kHeaderSize;
}
inline uint64_t signed_image_size(uint32_t code_length) {
    return uint64_t(code_length) + kHeaderSize + kSignedTrailerSize;
}
// The size the header calls for: encryption keeps the size, signing adds
// the certificate and the signature.
inline uint64_t expected_image_size(const uint8_t* header) {
    const uint32_t code_length = le32_at(header, kCodeLengthOffset);
    return (flags_low_byte(header) & FLAG_SIGNED) ? signed_image_size(code_length)
                                                  : plain_image_size(code_length);
}

// boot_rom_size of the image `header` describes (signed by its flags).
[[nodiscard]] std::optional<uint32_t> boot_rom_size(const uint8_t* header, uint64_t before = 0);

// Why an image of `code_length`, signed or not, with `before` bytes in
// front, is refused: its size passes 32 bits. `what` names the image.
[[nodiscard]] Reason beyond_boot_rom(const std::string& what, uint32_t code_length, bool is_signed,
                                     uint64_t before = 0);

// The header's own fields, magic to key_size and header_crc, in header order;
// the boot configuration between them has its own table (boot_config_fields).
[[nodiscard]] FieldTable image_header_fields();

// Header byte ranges that no field fills; the tools leave them 0xFF.
struct ByteRange {
    size_t offset;
    size_t size;
};
inline constexpr ByteRange kReservedHeaderBytes[] = {
    {kDataLinesOffset + 1, kSnBadblockOffset - kDataLinesOffset - 1},
    {kBootConfigEnd, kHeaderCrcOffset - kBootConfigEnd}};
static_assert(kReservedHeaderBytes[0].size == 2 && kReservedHeaderBytes[1].size == 64);

[[nodiscard]] bool reserved_bytes_erased(const uint8_t* header);

} // namespace varnolt::format
