/*
 * Turns raw header and certificate bytes into values a report can print, driven by tables of
 * offsets and sizes instead of code for single fields.
 */
#include "format/field_table.h"

#include <cstdio>

namespace varnolt::format {

uint32_t field_number(const uint8_t* data, const FieldDescription& f, size_t index) {
    const uint8_t* p = data + f.offset + index * f.size;
    switch (f.size) {
    case 1:
        return p[0];
    case 2:
        return read_le16(p);
    // A size other than 1 or 2 reads four bytes.
    default:
        return read_le32(p);
    }
}

std::vector<FieldValue> decode_fields(const uint8_t* data, FieldTable table) {
    std::vector<FieldValue> values;
    values.reserve(table.count);
    for (const FieldDescription& f : table) {
        // The value points at the caller's description without copying it, so the table must
        // outlive the result.
        FieldValue v{&f, {}, {}};
        // A Fingerprint keeps the whole number here; no hash is taken.
        if (f.show == FieldShow::Bytes || f.show == FieldShow::Fingerprint) {
            v.bytes.assign(data + f.offset, data + f.offset + f.size);
        } else {
            for (size_t i = 0; i < f.count; ++i)
                v.numbers.push_back(field_number(data, f, i));
        }
        values.push_back(std::move(v));
    }
    return values;
}

std::string hex_text(uint64_t v, size_t bytes) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%0*llX", int(2 * bytes), static_cast<unsigned long long>(v));
    return buf;
}

} // namespace varnolt::format
