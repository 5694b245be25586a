/*
 * Formats numbers and columns for reports; the second argument of format::hex_text counts bytes,
 * so 4 gives eight digits.
 */
#include "cli/report_words.h"

#include "format/field_table.h"

namespace varnolt::cli {

std::string hex32(uint64_t v) {
    return format::hex_text(v, 4);
}

std::string hex_width(uint32_t v, unsigned width) {
    return format::hex_text(v, width);
}

std::string file_size_text(uint64_t size, bool lower_bound) {
    return (lower_bound ? "at least " : "") + std::to_string(size) + " bytes";
}

std::string padded(const std::string& s, size_t width) {
    // At width 17, an 8-character label gets 9 spaces.
    return s.size() >= width ? s + ' ' : s + std::string(width - s.size(), ' ');
}

} // namespace varnolt::cli
