/*
 * Validates text sequence by sequence: the lead byte sets the length and the second byte's range,
 * and is_utf8() stops at the first length of 0.
 */
#include "common/utf8.h"

namespace varnolt {

size_t utf8_sequence_length(std::string_view text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    // The second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 9F BF would be U+07FF in three bytes, so after E0 the second byte starts at A0.
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // byte(1) is read.
    if (at + n > text.size() || byte(1) < lo || byte(1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return 0;
    }
    return n;
}

bool is_utf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8_sequence_length(text, at);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

} // namespace varnolt
