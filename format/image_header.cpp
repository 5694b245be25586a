/*
 * Judges and updates an image header in the caller's buffer, keeping no state of its own.
 * Predicates test the flags word, the checksum and the bytes no field uses, while the size
 * functions combine code_length with the signed flag to find images too large for 32 bits. Code
 * that changes bytes 0 to 187 must restamp the checksum afterwards, or header_crc_ok no longer
 * accepts the header.
 */
#include "format/image_header.h"

#include "format/boot_checksum.h"

#include <algorithm>

namespace varnolt::format {
namespace {

using M = FieldMeaning;
using S = FieldShow;

constexpr FieldDescription kFields[] = {
    {"magic", kMagicOffset, 4, S::Hex},
    {"flags", kFlagsOffset, 4, S::Hex},
    {"load_address", kLoadAddressOffset, 4, S::Hex},
    {"code_length", kCodeLengthOffset, 4, S::Hex, M::Decimal},
    {"code_word1", kCodeWord1Offset, 4, S::Hex},
    {"code_crc", kCodeCrcOffset, 4, S::Hex},
    {"key_size", kKeySizeOffset, 4, S::Hex, M::KeySize},
    {"header_crc", kHeaderCrcOffset, 4, S::Hex},
};

bool all_ff(const uint8_t* p, size_t size) {
    return std::all_of(p, p + size, [](uint8_t b) { return b == 0xFF; });
}

} // namespace

bool known_flags(uint32_t flags) {
    // Whole words are compared, so 0x04 alone or 0x1D is refused although its bits all have names.
    return flags == 0 || flags == FLAG_CODE_CRC || flags == kFlagsEncrypted ||
           flags == kFlagsSigned || flags == kFlagsSignedEncrypted;
}

uint32_t compute_header_crc(const uint8_t* header) {
    return boot_checksum32(header, kHeaderCrcCovered, kBootChecksumInitial);
}

bool header_crc_ok(const uint8_t* header) {
    return compute_header_crc(header) == le32_at(header, kHeaderCrcOffset);
}

void restamp_header_crc(uint8_t* header) {
    // header_crc sits just past the bytes it covers, so storing it does not change the sum, and
    // restamping twice gives the same word.
    set_le32_at(header, kHeaderCrcOffset, compute_header_crc(header));
}

bool image_header_at(const uint8_t* data, size_t size) {
    // The null and length tests come first because the reads after them need the full header.
    // Either match is enough: a header with the magic passes even with a stale checksum.
    return data != nullptr && size >= kHeaderSize &&
           (le32_at(data, kMagicOffset) == kMagic || header_crc_ok(data));
}

std::optional<uint32_t> boot_rom_size(const uint8_t* header, uint64_t before) {
    return boot_rom_size(le32_at(header, kCodeLengthOffset),
                         (flags_low_byte(header) & FLAG_SIGNED) != 0, before);
}

Reason beyond_boot_rom(const std::string& what, uint32_t code_length, bool is_signed,
                       uint64_t before) {
    // With code_length 0xFFFFFFF0, no signature and nothing in front, this is 4294967280 + 256 =
    // 4294967536; in 32 bits it would wrap to 240.
    const uint64_t sum =
        before + (is_signed ? signed_image_size(code_length) : plain_image_size(code_length));
    // A value's place in this list is its placeholder number, so %5 is appended only for the texts
    // that mention erase units.
    std::vector<std::string> values{what, std::to_string(code_length), std::to_string(sum),
                                    std::to_string(UINT32_MAX)};
    if (before > 0) {
        values.push_back(std::to_string(before));
        return Reason(is_signed ? "%1: code_length %2 with the header, certificate and signature "
                                  "and %5 bytes of erase units in front makes %3 bytes, more "
                                  "than the boot ROM's 32-bit sizes hold (%4)"
                                : "%1: code_length %2 with the header and %5 bytes of erase "
                                  "units in front makes %3 bytes, more than the boot ROM's "
                                  "32-bit sizes hold (%4)",
                      std::move(values));
    }
    return Reason(is_signed ? "%1: code_length %2 with the header, certificate and signature "
                              "makes %3 bytes, more than the boot ROM's 32-bit sizes hold (%4)"
                            : "%1: code_length %2 with the header makes %3 bytes, more than the "
                              "boot ROM's 32-bit sizes hold (%4)",
                  std::move(values));
}

FieldTable image_header_fields() {
    return field_table(kFields);
}

bool reserved_bytes_erased(const uint8_t* header) {
    return std::all_of(std::begin(kReservedHeaderBytes), std::end(kReservedHeaderBytes),
                       [header](const ByteRange& r) { return all_ff(header + r.offset, r.size); });
}

} // namespace varnolt::format
