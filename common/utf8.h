#pragma once

// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
#include <cstddef>
#include <string_view>

namespace varnolt {

// The length of the well-formed UTF-8 sequence that starts at text[at]: 1
// for ASCII, 2 to 4 for a longer one, 0 when the bytes there are not UTF-8.
[[nodiscard]] size_t utf8_sequence_length(std::string_view text, size_t at);

// Whether the whole text is well-formed UTF-8.
[[nodiscard]] bool is_utf8(std::string_view text);

} // namespace varnolt
