/*
 * Runs parse_field_number over a table of texts and limits, and checks both the status and what
 * the output variable holds afterwards. In these cases malformed text leaves 0 there, while empty
 * text and numbers above the limit leave the earlier value, so a caller has to look at the status
 * before using the value.
 */
#include "common/number_parse.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

struct NumberCase {
    const char* text;
    uint32_t max;
    NumberStatus status;
    uint32_t value; // expected value after the call (starts at 77)
};

TEST(ParseFieldNumber, Table) {
    const NumberCase cases[] = {
        {"", 255, NumberStatus::Empty, 77},
        {"0", 255, NumberStatus::Ok, 0},
        {"255", 255, NumberStatus::Ok, 255},
        {"0XfF", 255, NumberStatus::Ok, 255},
        {"0x100", 255, NumberStatus::OutOfRange, 77},
        {"256", 255, NumberStatus::OutOfRange, 77},
        {"4294967295", 0xFFFFFFFF, NumberStatus::Ok, 0xFFFFFFFF},
        {"0xFFFFFFFF", 0xFFFFFFFF, NumberStatus::Ok, 0xFFFFFFFF},
        {"4294967296", 0xFFFFFFFF, NumberStatus::OutOfRange, 77},
        {"0x100000000", 0xFFFFFFFF, NumberStatus::OutOfRange, 77},
        {"0x", 0xFFFFFFFF, NumberStatus::Malformed, 0},
        {"0X", 0xFFFFFFFF, NumberStatus::Malformed, 0},
        {"12a", 0xFFFFFFFF, NumberStatus::Malformed, 0},
        {"-1", 0xFFFFFFFF, NumberStatus::Malformed, 0},
        {" 1", 0xFFFFFFFF, NumberStatus::Malformed, 0},
        {"0x1x", 0xFFFFFFFF, NumberStatus::Malformed, 0},
        {"0xg", 0xFFFFFFFF, NumberStatus::Malformed, 0},
        {"0x1000", 0xFFFFFFFF, NumberStatus::Ok, 4096},
        {"007", 0xFFFFFFFF, NumberStatus::Ok, 7},
        // Beyond 64 bits the conversion itself fails: a malformed text.
        {"99999999999999999999999", 0xFFFFFFFF, NumberStatus::Malformed, 0},
    };
    for (const auto& c : cases) {
        // No case yields 77, so finding it afterwards proves that the call did not touch the
        // variable, which a start value of 0 could not show.
        uint32_t value = 77;
        EXPECT_EQ(parse_field_number(c.text, c.max, value), c.status) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

} // namespace
} // namespace varnolt
