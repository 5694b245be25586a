#pragma once

// What the pre-header pages let each boot configuration field hold: the range
// the field's validator lets the user type, and the fix-up that replaces a
// value the boot ROM cannot use when the user leaves the field. Values that
// reach the pre-header any other way (config.ini, the command line) are held
// to the same limits, so that no divider 0 becomes 256 and no ehse_src 0x100
// becomes 0 in the header.
#include "media/preheader.h"

#include <cstdint>

namespace varnolt::media {

struct FieldLimit {
    PreheaderFieldId id;
    const char* header_name; // the header field, for messages in English
    // The validator: an integer range, or only 1, 4 or 8 for the bus width.
    uint32_t low;
    uint32_t high;
    bool bus_width;
    // The fix-up run when the user leaves the field: it keeps fixup_low to
    // fixup_high and otherwise warns and puts fixup_text back. Null
    // fixup_warning: the field has none.
    uint32_t fixup_low;
    uint32_t fixup_high;
    const char* fixup_name;    // the name its field read is given
    const char* fixup_warning; // the warning text, as the window shows it
    const char* fixup_text;    // what the field gets ("" empties it)
    const char* rule;          // the accepted values, in English
};

// The fields whose limits are tighter than the maximum their read passes
// (every other field may hold any value up to that maximum).
inline constexpr FieldLimit kFieldLimits[] = {
    {PreheaderFieldId::SpiClkFreq, "spi_clk_freq", 0, 0xFFFFFFFF, false, 1, 0xFFFFFFFF,
     "spi clk freq", "spi clk freq 输入有误, 将使用默认值", "12000000", "1 to 0xFFFFFFFF Hz"},
    {PreheaderFieldId::EmmcClkFreq, "emmc_clk_freq", 0, 0xFFFFFFFF, false, 1, 0xFFFFFFFF,
     "emmc clk freq", "emmc clk freq 输入有误, 将使用默认值", "24000000", "1 to 0xFFFFFFFF Hz"},
    // 0xFFFFFFFF leaves the boot ROM's own sample delay.
    {PreheaderFieldId::SpiSampleDelay, "spi_sample_delay", 0, 0xFFFFFFFF, false, 1, 7,
     "spi sample delay", "spi sample delay 输入有误, 将使用默认值", "0xFFFFFFFF",
     "1 to 7, or 0xFFFFFFFF"},
    {PreheaderFieldId::EmmcBusWidth, "emmc_bus_width", 1, 8, true, 0, 0, nullptr, nullptr, nullptr,
     "1, 4 or 8"},
    {PreheaderFieldId::DrvDelay, "drv_delay", 0, 127, false, 0, 0, nullptr, nullptr, nullptr,
     "0 to 127"},
    {PreheaderFieldId::SampleDelay, "sample_delay", 0, 127, false, 0, 0, nullptr, nullptr, nullptr,
     "0 to 127"},
    {PreheaderFieldId::EhseSrc, "ehse_src", 0, 2, false, 0, 0, nullptr, nullptr, nullptr,
     "0, 1 or 2"},
    // Stored as the divider minus one: 0 would become divider 256.
    {PreheaderFieldId::EhseDiv, "ehse_div", 0, 32, false, 1, 32, "ehse div",
     "ehse div 输入有误, 该值必须设定在1-32之间", "", "1 to 32"},
};

// The limits of a field, or null when only its read's maximum applies.
[[nodiscard]] const FieldLimit* field_limit(PreheaderFieldId id);

enum class LimitCheck {
    Ok,
    OutOfRange, // the validator would not let it be typed
    FixedUp,    // the fix-up would replace it
};

// Whether the window could hold `value` in the field: its validator lets it
// be typed, and its fix-up keeps it or leaves it there (the sample delay's
// fix-up puts 0xFFFFFFFF back, so 0xFFFFFFFF is a value the field holds).
[[nodiscard]] LimitCheck check_field_limit(PreheaderFieldId id, uint32_t value);

// The fix-up's own test: true when it keeps `value` without a warning.
[[nodiscard]] bool fixup_keeps(const FieldLimit& limit, uint32_t value);

} // namespace varnolt::media
