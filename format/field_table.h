#pragma once

// Fields by name: where each field of a header or certificate lies and how a
// report shows its value. Each format module lists its own fields in a
// FieldTable; decode_fields() reads them out of the bytes, and the inspection
// report is built from what it returns. Every number is little-endian.
#include "common/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnolt::format {

// The 32-bit little-endian word at `offset` of a header or certificate.
[[nodiscard]] inline uint32_t le32_at(const uint8_t* bytes, size_t offset) {
    return read_le32(bytes + offset);
}
inline void set_le32_at(uint8_t* bytes, size_t offset, uint32_t v) {
    write_le32(bytes + offset, v);
}

// How a report shows a field's value.
enum class FieldShow {
    Number,      // in decimal: an exponent
    Hex,         // "0x", two digits a byte: a bit pattern, address, length, checksum
    Words,       // `count` equal words side by side, each in hex
    Bytes,       // the bytes as stored, two lowercase digits each: an IV, a tag
    Fingerprint, // an RSA modulus: the first kFingerprintSize bytes of SHA-256 of it as stored
};
inline constexpr size_t kFingerprintSize = 8;

// What a report adds to a number that does not say it alone.
enum class FieldMeaning {
    None,
    Decimal,      // a length, frequency or delay: also in decimal, unless all ones
    KeySize,      // decimal; kNoKeySize: never encrypted
    EmmcCfg,      // packed eMMC settings (unpack_emmc_cfg)
    EhseDiv,      // the divider minus one (ehse_divider)
    SpeedMode,    // an index into kSpeedModeNames
    PageGeometry, // decimal; kNoPageGeometry: not SPI NAND
};

struct FieldDescription {
    const char* name; // as the report prints it, and its JSON key
    size_t offset;    // from the start of the header or certificate
    size_t size;      // bytes of one value: 1, 2 or 4 for a number
    FieldShow show;
    FieldMeaning meaning = FieldMeaning::None;
    size_t count = 1; // Words: how many
};

// A module's fields, in the order a report lists them.
struct FieldTable {
    const FieldDescription* first;
    size_t count;
    const FieldDescription* begin() const { return first; }
    const FieldDescription* end() const { return first + count; }
};
template <size_t N>
[[nodiscard]] constexpr FieldTable field_table(const FieldDescription (&fields)[N]) {
    return {fields, N};
}

// A field read out of the bytes.
struct FieldValue {
    const FieldDescription* field;
    std::vector<uint32_t> numbers; // Number, Hex: one; Words: `count`
    std::vector<uint8_t> bytes;    // Bytes, Fingerprint: as stored
};

// The number of 1, 2 or 4 bytes of field `f` (its `index`th word).
[[nodiscard]] uint32_t field_number(const uint8_t* data, const FieldDescription& f,
                                    size_t index = 0);

// Every field of `table` out of `data`, which holds all of them.
[[nodiscard]] std::vector<FieldValue> decode_fields(const uint8_t* data, FieldTable table);

// "0xAB" for one byte, "0xABCD" for two, and so on: two digits a byte at least.
[[nodiscard]] std::string hex_text(uint64_t v, size_t bytes);

} // namespace varnolt::format
