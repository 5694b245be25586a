#pragma once

#include <cstdint>
#include <string_view>

namespace varnolt {

// Outcome of reading a numeric field: decimal digits, or "0x"/"0X" followed by
// hexadecimal digits, the digits led by at most one "+" as the toolkit allows.
// The window and the command line both read numbers here.
enum class NumberStatus {
    Ok,
    Empty,      // nothing typed
    OutOfRange, // 2^32 or more, or above the field's maximum
    Malformed,  // not a number (the bare prefix "0x", a stray character)
};

// The range test comes before the conversion result is looked at; a text that
// does not convert counts as 0 there, so it always ends as Malformed. On
// Malformed `value` is set to 0; on Empty and OutOfRange it is left alone.
[[nodiscard]] NumberStatus parse_field_number(std::string_view text, uint32_t max, uint32_t& value);

} // namespace varnolt
