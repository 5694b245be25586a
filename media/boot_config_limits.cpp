/*
 * Judges a field's number against its kFieldLimits row: first whether it could be typed, then
 * whether the fix-up would keep it.
 */
#include "media/boot_config_limits.h"

#include "common/number_parse.h"

namespace varnolt::media {

const FieldLimit* field_limit(PreheaderFieldId id) {
    for (const FieldLimit& limit : kFieldLimits) {
        if (limit.id == id)
            return &limit;
    }
    return nullptr;
}

bool fixup_keeps(const FieldLimit& limit, uint32_t value) {
    return limit.fixup_warning == nullptr ||
           (value >= limit.fixup_low && value <= limit.fixup_high);
}

LimitCheck check_field_limit(PreheaderFieldId id, uint32_t value) {
    const FieldLimit* limit = field_limit(id);
    if (limit == nullptr)
        return LimitCheck::Ok;
    const bool typable = limit->bus_width ? (value == 1 || value == 4 || value == 8)
                                          : (value >= limit->low && value <= limit->high);
    if (!typable)
        return LimitCheck::OutOfRange;
    if (fixup_keeps(*limit, value))
        return LimitCheck::Ok;
    // What the fix-up puts back is what the field then holds.
    uint32_t restored = 0;
    // A row with a null fixup_text never gets here, as its fixup_warning is null too. For
    // spi_sample_delay, 0xFFFFFFFF fails the 1 to 7 test but equals the restored text, so it is
    // Ok; 8 is FixedUp.
    if (parse_field_number(limit->fixup_text, 0xFFFFFFFF, restored) == NumberStatus::Ok &&
        restored == value)
        return LimitCheck::Ok;
    return LimitCheck::FixedUp;
}

} // namespace varnolt::media
