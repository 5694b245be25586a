#include "common/number_parse.h"

namespace varnolt {
namespace {

int digit_value(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d;
}

// Unsigned 64-bit conversion as the toolkit converts a field's text: one
// leading "+" is allowed; false for an empty text, a stray character or a
// value that does not fit in 64 bits.
bool to_u64(std::string_view digits, unsigned base, uint64_t& out) {
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return false;
    uint64_t v = 0;
    for (char c : digits) {
        int d = digit_value(c, base);
        if (d < 0)
            return false;
        if (v > (UINT64_MAX - uint64_t(d)) / base)
            return false;
        v = v * base + uint64_t(d);
    }
    out = v;
    return true;
}

} // namespace

NumberStatus parse_field_number(std::string_view text, uint32_t max, uint32_t& value) {
    if (text.empty())
        return NumberStatus::Empty;

    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    uint64_t converted = 0;
    const bool ok = hex ? to_u64(text.substr(2), 16, converted) : to_u64(text, 10, converted);
    if (!ok)
        converted = 0;

    if (converted > UINT32_MAX || converted > max)
        return NumberStatus::OutOfRange;
    if (!ok) {
        value = 0;
        return NumberStatus::Malformed;
    }
    value = uint32_t(converted);
    return NumberStatus::Ok;
}

} // namespace varnolt
