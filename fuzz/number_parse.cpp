// Numeric fields: the first four bytes are the field's maximum (little-endian),
// the rest is the text. The result is compared with an independent reading
// through std::from_chars.
#include "fuzz_support.h"

#include "common/number_parse.h"

#include <charconv>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    if (size < 4)
        return 0;
    const uint32_t max = read_le32(data);
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

    const uint32_t untouched = 0xDEADBEEF;
    uint32_t value = untouched;
    const NumberStatus status = parse_field_number(text, max, value);

    if (text.empty()) {
        FUZZ_CHECK(status == NumberStatus::Empty && value == untouched);
        return 0;
    }
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string_view digits = hex ? text.substr(2) : text;
    // One leading "+" is part of the number, as the toolkit reads it.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    uint64_t expected = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), expected, hex ? 16 : 10);
    const bool converts =
        !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();

    if (converts && (expected > UINT32_MAX || expected > max)) {
        FUZZ_CHECK(status == NumberStatus::OutOfRange && value == untouched);
    } else if (converts) {
        FUZZ_CHECK(status == NumberStatus::Ok && value == expected);
    } else {
        FUZZ_CHECK(status == NumberStatus::Malformed && value == 0);
    }
    return 0;
}
