/*
 * Describes the boot configuration's fields and writes a BootConfig into a header.
 * write_boot_config() walks kPreheaderFields, fetches each value by id through field_value() and
 * stores it at the field's offset in the way its packing asks. field_value() and set_field_value()
 * share two lookups, byte_slot() and word_slot(), which turn an id into a pointer into the
 * configuration. The limit functions take their rules from the same table and tell whether a value
 * is in range and whether the fix-up would leave it alone.
 */
#include "format/boot_config.h"

namespace varnolt::format {

namespace {

using M = FieldMeaning;
using S = FieldShow;

// emmc_cfg is one entry here although its word packs four values, which unpack_emmc_cfg() takes
// apart; sn_badblock is one entry that covers kBadBlockCount words.
constexpr FieldDescription kFields[] = {
    {"spi_clk_freq", kSpiClkFreqOffset, 4, S::Hex, M::Decimal},
    {"spi_egran_cmd", kSpiEgranCmdOffset, 4, S::Hex},
    {"qspi_enable", kQspiEnableOffset, 1, S::Hex},
    {"rsta_cmd", kRstaCmdOffset, 1, S::Hex},
    {"wsta_cmd", kWstaCmdOffset, 1, S::Hex},
    {"sn_freg", kSnFregOffset, 1, S::Hex},
    {"qe_bit", kQeBitOffset, 1, S::Hex},
    {"instruction", kInstructionOffset, 1, S::Hex},
    {"ins_lines", kInsLinesOffset, 1, S::Hex},
    {"addr_lines", kAddrLinesOffset, 1, S::Hex},
    {"dummy_cycles", kDummyCyclesOffset, 1, S::Hex},
    {"data_lines", kDataLinesOffset, 1, S::Hex},
    {"sn_badblock", kSnBadblockOffset, 4, S::Words, M::None, kBadBlockCount},
    {"emmc_clk_freq", kEmmcClkFreqOffset, 4, S::Hex, M::Decimal},
    {"emmc_bus_width", kEmmcBusWidthOffset, 4, S::Hex, M::Decimal},
    {"emmc_cfg", kEmmcCfgOffset, 4, S::Hex, M::EmmcCfg},
    {"ahbpll_reg", kAhbpllRegOffset, 4, S::Hex},
    {"cpupll_reg", kCpupllRegOffset, 4, S::Hex},
    {"buscfg_reg", kBuscfgRegOffset, 4, S::Hex},
    {"pll_on_delay", kPllOnDelayOffset, 4, S::Hex, M::Decimal},
    {"pll_off_delay", kPllOffDelayOffset, 2, S::Hex, M::Decimal},
    {"ehse_src", kEhseSrcOffset, 1, S::Hex},
    {"ehse_div", kEhseDivOffset, 1, S::Hex, M::EhseDiv},
    {"efuse_delay", kEfuseDelayOffset, 4, S::Hex, M::Decimal},
    {"spi_sample_delay", kSpiSampleDelayOffset, 4, S::Hex, M::Decimal},
    {"speed_mode", kSpeedModeOffset, 4, S::Hex, M::SpeedMode},
};

} // namespace

FieldTable boot_config_fields() {
    return field_table(kFields);
}

// Gives null for a mode past the end of the name table, so callers must test the result before
// using it as a string.
const char* speed_mode_name(uint32_t speed_mode) {
    return speed_mode < kSpeedModeCount ? kSpeedModeNames[speed_mode] : nullptr;
}

const PreheaderField& preheader_field(PreheaderFieldId id) {
    // The id is the index, so kPreheaderFields must stay in the order of PreheaderFieldId.
    return kPreheaderFields[size_t(id)];
}

// With qspi set and SPI NOR storage, a QspiSpiNand field is not read, and write_boot_config() then
// fills its byte with 0xFF.
bool field_is_read(FieldReadWhen when, bool qspi, StorageType storage) {
    switch (when) {
    case FieldReadWhen::Always:
        return true;
    case FieldReadWhen::Qspi:
        return qspi;
    case FieldReadWhen::QspiSpiNand:
        return qspi && storage == StorageType::SpiNand;
    case FieldReadWhen::QspiSpiNor:
        return qspi && storage == StorageType::SpiNor;
    }
    return false;
}

namespace {

// Where a 32-bit field's value lives in the configuration; null for the
// QSPI bytes.
template <typename Config> auto* word_slot(Config& c, PreheaderFieldId id) {
    using Id = PreheaderFieldId;
    switch (id) {
    case Id::LoadAddress:
        return &c.load_address;
    case Id::SpiEgranCmd:
        return &c.spi_egran_cmd;
    case Id::SpiClkFreq:
        return &c.spi_clk_freq;
    case Id::EmmcClkFreq:
        return &c.emmc_clk_freq;
    case Id::SpiSampleDelay:
        return &c.spi_sample_delay;
    case Id::BadBlock0:
    case Id::BadBlock1:
    case Id::BadBlock2:
    case Id::BadBlock3:
    case Id::BadBlock4:
    case Id::BadBlock5:
    case Id::BadBlock6:
    case Id::BadBlock7:
        // The eight ids must stay consecutive in the enum: BadBlock3 is three past BadBlock0 and
        // gives sn_badblock[3].
        return &c.sn_badblock[size_t(id) - size_t(Id::BadBlock0)];
    case Id::EmmcBusWidth:
        return &c.emmc_bus_width;
    case Id::DrvDelay:
        return &c.drv_delay;
    case Id::SampleDelay:
        return &c.sample_delay;
    case Id::AhbpllReg:
        return &c.ahbpll_reg;
    case Id::CpupllReg:
        return &c.cpupll_reg;
    case Id::BuscfgReg:
        return &c.buscfg_reg;
    case Id::PllOnDelay:
        return &c.pll_on_delay;
    case Id::EfuseDelay:
        return &c.efuse_delay;
    case Id::PllOffDelay:
        return &c.pll_off_delay;
    case Id::EhseSrc:
        return &c.ehse_src;
    case Id::EhseDiv:
        return &c.ehse_div;
    default:
        break;
    }
    // The deduced return type must be the same at every return, so the null is spelled as a typed
    // pointer; it is const when Config is. This also means that each member returned above must
    // have load_address's type, even one the header stores in a single byte.
    return decltype(&c.load_address){};
}

// Finds the QSPI settings held as single bytes. Callers ask here first and take null as the sign
// to try word_slot().
template <typename Config> auto* byte_slot(Config& c, PreheaderFieldId id) {
    using Id = PreheaderFieldId;
    switch (id) {
    case Id::SnFreg:
        return &c.sn_freg;
    case Id::RstaCmd:
        return &c.rsta_cmd;
    case Id::WstaCmd:
        return &c.wsta_cmd;
    case Id::QeBit:
        return &c.qe_bit;
    case Id::Instruction:
        return &c.instruction;
    case Id::InsLines:
        return &c.ins_lines;
    case Id::AddrLines:
        return &c.addr_lines;
    case Id::DummyCycles:
        return &c.dummy_cycles;
    case Id::DataLines:
        return &c.data_lines;
    default:
        break;
    }
    return decltype(&c.sn_freg){};
}

} // namespace

// A byte field keeps only the low 8 bits, so 0x1EB is stored as 0xEB. An id with no slot is
// ignored here and reads as 0 in field_value().
void set_field_value(BootConfig& c, PreheaderFieldId id, uint32_t v) {
    if (uint8_t* byte = byte_slot(c, id)) {
        *byte = uint8_t(v);
        return;
    }
    if (uint32_t* word = word_slot(c, id))
        *word = v;
}

uint32_t field_value(const BootConfig& c, PreheaderFieldId id) {
    if (const uint8_t* byte = byte_slot(c, id))
        return *byte;
    const uint32_t* word = word_slot(c, id);
    return word != nullptr ? *word : 0;
}

// Each delay is cut to 7 bits so that a larger one cannot spill into bits outside its own: 0x85 is
// packed as 0x05.
uint32_t emmc_cfg_word(const BootConfig& c) {
    return (c.drv_delay & 0x7F) << kEmmcDrvDelayShift |
           (c.sample_delay & 0x7F) << kEmmcSampleDelayShift |
           uint32_t(c.clk_drv_div) << kEmmcClkDrvDivBit | uint32_t(c.clk_div) << kEmmcClkDivBit;
}

// Reverses emmc_cfg_word(); bits of the word outside the four values are dropped.
EmmcCfg unpack_emmc_cfg(uint32_t word) {
    return {(word >> kEmmcDrvDelayShift) & 0x7F, (word >> kEmmcSampleDelayShift) & 0x7F,
            ((word >> kEmmcClkDrvDivBit) & 1) != 0, ((word >> kEmmcClkDivBit) & 1) != 0};
}

// Undoes the DividerMinusOne packing: a stored 0 means 1, and 255 means 256, which needs the wider
// return type.
uint32_t ehse_divider(uint8_t stored) {
    return uint32_t(stored) + 1;
}

void write_boot_config(uint8_t* h, const BootConfig& c) {
    // Both conditions must hold for the eMMC group to be written; otherwise its bytes in the
    // header keep what they held before.
    const bool emmc = c.storage == StorageType::Emmc && c.emmc_group_enabled;
    for (const PreheaderField& f : kPreheaderFields) {
        if (f.emmc_group && !emmc)
            continue;
        const uint32_t v = field_value(c, f.id);
        switch (f.packing) {
        case Packing::Word:
            set_le32_at(h, f.offset, v);
            break;
        case Packing::Half:
            // Only the low 16 bits reach the header.
            write_le16(h + f.offset, uint16_t(v));
            break;
        case Packing::Byte:
            h[f.offset] = uint8_t(v);
            break;
        case Packing::DividerMinusOne:
            h[f.offset] = uint8_t(v - 1); // the ROM takes the divider minus one
            break;
        case Packing::EmmcCfg:
            // The word is gathered from four members of the configuration, so `v` plays no part
            // here.
            set_le32_at(h, f.offset, emmc_cfg_word(c));
            break;
        case Packing::Qspi:
            // All ten bytes go together; a field that is not read is 0xFF.
            if (c.qspi) {
                // Set again with each QSPI field, to the same value. Without qspi neither this
                // byte nor the fields' own bytes are touched.
                h[kQspiEnableOffset] = 1;
                h[f.offset] = field_is_read(f.when, c.qspi, c.storage) ? uint8_t(v) : 0xFF;
            }
            break;
        }
    }
    // Stands outside the loop, so it is written for every storage type.
    set_le32_at(h, kSpeedModeOffset, c.speed_mode);
}

const FieldLimit* field_limit(PreheaderFieldId id) {
    const PreheaderField& f = preheader_field(id);
    // A null rule marks a field without a limit, for which check_field_limit() accepts any value.
    return f.limit.rule != nullptr ? &f.limit : nullptr;
}

// Both bounds are inclusive, and a limit without a fix-up keeps every value.
bool fixup_keeps(const FieldLimit& limit, uint32_t value) {
    return limit.fixup == FixUp::None || (value >= limit.fixup_low && value <= limit.fixup_high);
}

LimitCheck check_field_limit(PreheaderFieldId id, uint32_t value) {
    const FieldLimit* limit = field_limit(id);
    if (limit == nullptr)
        return LimitCheck::Ok;
    // A bus width is a set, not a range: 2 lies between 1 and 8 but is refused.
    const bool typable = limit->bus_width ? (value == 1 || value == 4 || value == 8)
                                          : (value >= limit->low && value <= limit->high);
    if (!typable)
        return LimitCheck::OutOfRange;
    if (fixup_keeps(*limit, value))
        return LimitCheck::Ok;
    // What the fix-up puts back is what the field then holds.
    if (limit->fixup == FixUp::PutsDefaultBack && field_value(BootConfig{}, id) == value)
        return LimitCheck::Ok;
    // What is left is in range, yet the fix-up would replace it with something else.
    return LimitCheck::FixedUp;
}

} // namespace varnolt::format
