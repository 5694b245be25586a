#pragma once

// The 256-byte image header at the start of every boot image. Fields are read
// and written in place, in the buffer holding the image, at these offsets.
#include "common/bytes.h"
#include "common/file_io.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::image {

inline constexpr size_t kHeaderSize = 256;
inline constexpr size_t kCertSize = 780;      // ImageKeyCert
inline constexpr size_t kSignatureSize = 256; // RSA-2048, stored byte-reversed
inline constexpr size_t kSignedTrailerSize = kCertSize + kSignatureSize; // 1036

// code_length is 32 bits and a multiple of 16: a program padded to 16 bytes
// must still fit.
inline constexpr uint32_t kLargestCodeLength = 0xFFFFFFF0;
// The largest image file: that code behind its header (encrypt_info
// included), with the certificate and signature of a signed image.
inline constexpr InputLimit kImageFileLimit{
    uint64_t(kLargestCodeLength) + kHeaderSize + kSignedTrailerSize, "an image file"};

inline constexpr uint32_t kMagic = 0x48474D49; // "IMGH"

// Offsets of the header fields.
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kFlagsOffset = 4;
inline constexpr size_t kLoadAddressOffset = 8;
inline constexpr size_t kCodeLengthOffset = 12;
inline constexpr size_t kCodeWord1Offset = 16;
inline constexpr size_t kCodeCrcOffset = 20;
inline constexpr size_t kKeySizeOffset = 24;
inline constexpr size_t kBootConfigOffset = 28;
inline constexpr size_t kBootConfigSize = 160;
inline constexpr size_t kHeaderCrcOffset = 188;
inline constexpr size_t kHeaderCrcCovered = 188; // bytes 0..187
inline constexpr size_t kEncryptInfoOffset = 192;
inline constexpr size_t kEncryptInfoSize = 64;

// encrypt_info: two GCM pre-counter blocks J0 = IV || 00 00 00 01, two tags.
inline constexpr size_t kCodeIvOffset = 192;
inline constexpr size_t kCodeCounterOffset = 204;
inline constexpr size_t kCodeTagOffset = 208;
inline constexpr size_t kHeaderIvOffset = 224;
inline constexpr size_t kHeaderCounterOffset = 236;
inline constexpr size_t kHeaderTagOffset = 240;
inline constexpr size_t kHeaderTagCovered = 240; // AAD: bytes 0..239
inline constexpr size_t kIvSize = 12;
inline constexpr size_t kTagSize = 16;

static_assert(kHeaderTagOffset + kTagSize == kHeaderSize, "encrypt_info fills the header");
static_assert(kSignedTrailerSize == 0x40C, "certificate and signature");

// flags bits. Encryption and signing replace the whole word.
inline constexpr uint32_t FLAG_CODE_CRC = 0x01;
inline constexpr uint32_t FLAG_PROTECTED = 0x04;
inline constexpr uint32_t FLAG_SIGNED = 0x08;
inline constexpr uint32_t FLAG_ENCRYPTED = 0x10;

inline constexpr uint32_t kFlagsEncrypted = FLAG_PROTECTED | FLAG_ENCRYPTED; // 0x14
inline constexpr uint32_t kFlagsSigned = FLAG_PROTECTED | FLAG_SIGNED;       // 0x0C
inline constexpr uint32_t kFlagsSignedEncrypted =
    FLAG_PROTECTED | FLAG_SIGNED | FLAG_ENCRYPTED; // 0x1C

inline uint32_t field(const uint8_t* header, size_t offset) {
    return read_le32(header + offset);
}
inline void set_field(uint8_t* header, size_t offset, uint32_t v) {
    write_le32(header + offset, v);
}

// The signed/encrypted tests look at the low byte of flags only.
inline uint8_t flags_low_byte(const uint8_t* header) {
    return header[kFlagsOffset];
}

// boot_checksum32 over bytes 0..187, initial value 0xFFFFFFFF.
uint32_t compute_header_crc(const uint8_t* header);
// True when header_crc matches bytes 0..187.
bool header_crc_ok(const uint8_t* header);
// Writes header_crc after a change to bytes 0..187.
void restamp_header_crc(uint8_t* header);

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
    const uint32_t code_length = field(header, kCodeLengthOffset);
    return (flags_low_byte(header) & FLAG_SIGNED) ? signed_image_size(code_length)
                                                  : plain_image_size(code_length);
}

} // namespace varnolt::image
