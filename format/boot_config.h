#pragma once

// The boot configuration: header bytes 28..187, where the boot ROM finds the
// storage device's clock and command settings, the SPI NAND bad blocks, the
// eMMC settings and the PLL settings. This module is the one place that lays
// these fields out, packs them into the header and unpacks them again, and
// holds the table of the numeric fields (header field, offset, packing,
// maximum, when read, limits) that the window, the command line and the
// inspector all go by. The words the form shows for them (settings keys,
// names, default texts, warnings) are in media/boot_config_form.h.
#include "common/bytes.h"
#include "format/field_table.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::format {

// Offsets within the image header, chained field to field. load_address sits
// among the image header's own fields.
inline constexpr size_t kLoadAddressOffset = 8;
inline constexpr size_t kBootConfigOffset = 28;
inline constexpr size_t kSpiClkFreqOffset = 28;
inline constexpr size_t kSpiEgranCmdOffset = 32;
inline constexpr size_t kQspiEnableOffset = 36;
inline constexpr size_t kRstaCmdOffset = 37;
inline constexpr size_t kWstaCmdOffset = 38;
inline constexpr size_t kSnFregOffset = 39;
inline constexpr size_t kQeBitOffset = 40;
inline constexpr size_t kInstructionOffset = 41;
inline constexpr size_t kInsLinesOffset = 42;
inline constexpr size_t kAddrLinesOffset = 43;
inline constexpr size_t kDummyCyclesOffset = 44;
inline constexpr size_t kDataLinesOffset = 45;
inline constexpr size_t kSnBadblockOffset = 48;
inline constexpr size_t kEmmcClkFreqOffset = 80;
inline constexpr size_t kEmmcBusWidthOffset = 84;
inline constexpr size_t kEmmcCfgOffset = 88;
inline constexpr size_t kAhbpllRegOffset = 92;
inline constexpr size_t kCpupllRegOffset = 96;
inline constexpr size_t kBuscfgRegOffset = 100;
inline constexpr size_t kPllOnDelayOffset = 104;
inline constexpr size_t kPllOffDelayOffset = 108;
inline constexpr size_t kEhseSrcOffset = 110;
inline constexpr size_t kEhseDivOffset = 111;
inline constexpr size_t kEfuseDelayOffset = 112;
inline constexpr size_t kSpiSampleDelayOffset = 116;
inline constexpr size_t kSpeedModeOffset = 120;
inline constexpr size_t kBootConfigEnd = 124; // the rest up to header_crc is 0xFF
inline constexpr size_t kBootConfigSize = 160;

inline constexpr size_t kBadBlockCount = 8;

static_assert(kSpiEgranCmdOffset == kSpiClkFreqOffset + 4);
static_assert(kQspiEnableOffset == kSpiEgranCmdOffset + 4);
static_assert(kDataLinesOffset == kQspiEnableOffset + 9, "ten QSPI bytes");
static_assert(kSnBadblockOffset == kDataLinesOffset + 1 + 2, "two reserved bytes");
static_assert(kEmmcClkFreqOffset == kSnBadblockOffset + 4 * kBadBlockCount);
static_assert(kEmmcBusWidthOffset == kEmmcClkFreqOffset + 4);
static_assert(kEmmcCfgOffset == kEmmcBusWidthOffset + 4);
static_assert(kAhbpllRegOffset == kEmmcCfgOffset + 4);
static_assert(kCpupllRegOffset == kAhbpllRegOffset + 4);
static_assert(kBuscfgRegOffset == kCpupllRegOffset + 4);
static_assert(kPllOnDelayOffset == kBuscfgRegOffset + 4);
static_assert(kPllOffDelayOffset == kPllOnDelayOffset + 4);
static_assert(kEhseSrcOffset == kPllOffDelayOffset + 2);
static_assert(kEhseDivOffset == kEhseSrcOffset + 1);
static_assert(kEfuseDelayOffset == kEhseDivOffset + 1);
static_assert(kSpiSampleDelayOffset == kEfuseDelayOffset + 4);
static_assert(kSpeedModeOffset == kSpiSampleDelayOffset + 4);
static_assert(kBootConfigEnd == kSpeedModeOffset + 4);

// Storage device. Not stored in the header; it only decides which groups of
// fields carry values.
enum class StorageType : uint32_t {
    None = 0,
    Emmc = 1,
    SpiNor = 2,
    SpiNand = 3,
};

// The eMMC speed modes, by the value speed_mode holds.
inline constexpr const char* kSpeedModeNames[] = {"Legacy", "HS", "HS200", "HS400"};
inline constexpr size_t kSpeedModeCount = sizeof kSpeedModeNames / sizeof kSpeedModeNames[0];
// The name of a speed_mode value, or null when it has none.
[[nodiscard]] const char* speed_mode_name(uint32_t speed_mode);

// Every boot configuration value, as plain numbers. A new one holds the boot
// ROM's default settings (the form's default texts say the same), unchecked
// boxes, the first storage and speed mode, and empty QSPI fields.
struct BootConfig {
    uint32_t load_address = 0x104000;
    uint32_t spi_egran_cmd = 0x20;
    uint32_t spi_clk_freq = 12000000;
    uint32_t emmc_clk_freq = 24000000;
    uint32_t spi_sample_delay = 0xFFFFFFFF; // 0xFFFFFFFF: the boot ROM's own delay
    uint32_t sn_badblock[kBadBlockCount] = {};
    uint32_t emmc_bus_width = 1;
    uint32_t drv_delay = 0;    // 0..127, emmc_cfg bits 20..26
    uint32_t sample_delay = 0; // 0..127, emmc_cfg bits 13..19
    bool clk_div = false;      // emmc_cfg bit 5
    bool clk_drv_div = false;  // emmc_cfg bit 8
    uint32_t speed_mode = 0;   // index into kSpeedModeNames
    StorageType storage = StorageType::None;
    // The eMMC group box is enabled by selecting the eMMC storage; the eMMC
    // fields are written only when both hold.
    bool emmc_group_enabled = false;

    // QSPI bytes 36..45 are written only when `qspi` is set. rsta/wsta count
    // only for SPI NOR and sn_freg only for SPI NAND; otherwise 0xFF is written
    // whatever they hold. Their fields start empty; 0xFF stands for that here.
    bool qspi = false;
    uint8_t rsta_cmd = 0xFF;
    uint8_t wsta_cmd = 0xFF;
    uint8_t sn_freg = 0xFF;
    uint8_t qe_bit = 0xFF;
    uint8_t instruction = 0xFF;
    uint8_t ins_lines = 0xFF;
    uint8_t addr_lines = 0xFF;
    uint8_t dummy_cycles = 0xFF;
    uint8_t data_lines = 0xFF;

    uint32_t ahbpll_reg = 0x00B05A03;
    uint32_t cpupll_reg = 0x00A0C803;
    uint32_t buscfg_reg = 0x18;
    uint32_t pll_on_delay = 0;
    uint32_t pll_off_delay = 0; // at most 0xFFFF; stored in 16 bits
    uint32_t ehse_src = 1;      // low 8 bits stored
    uint32_t ehse_div = 1;      // the divider as typed, 1..32; stored as ehse_div - 1
    uint32_t efuse_delay = 0;
    bool crc_check = false; // sets FLAG_CODE_CRC
};

// Which numeric field a table row fills.
enum class PreheaderFieldId {
    LoadAddress,
    SpiEgranCmd,
    SpiClkFreq,
    EmmcClkFreq,
    SpiSampleDelay,
    BadBlock0,
    BadBlock1,
    BadBlock2,
    BadBlock3,
    BadBlock4,
    BadBlock5,
    BadBlock6,
    BadBlock7,
    EmmcBusWidth,
    DrvDelay,
    SampleDelay,
    SnFreg,
    RstaCmd,
    WstaCmd,
    QeBit,
    Instruction,
    InsLines,
    AddrLines,
    DummyCycles,
    DataLines,
    AhbpllReg,
    CpupllReg,
    BuscfgReg,
    PllOnDelay,
    EfuseDelay,
    PllOffDelay,
    EhseSrc,
    EhseDiv,
};

// When a field is read: a field that is not read is not looked at at all, so
// an empty text there does not matter. A QSPI field that is not read leaves
// 0xFF in the header.
enum class FieldReadWhen {
    Always,
    Qspi,        // QSPI checked
    QspiSpiNand, // QSPI checked and storage SPI NAND
    QspiSpiNor,  // QSPI checked and storage SPI NOR
};

// How a value goes into the header.
enum class Packing {
    Word,            // 32 bits at the field's offset
    Half,            // 16 bits
    Byte,            // the low 8 bits
    DividerMinusOne, // the low 8 bits of value - 1 (ehse_div)
    EmmcCfg,         // 7 bits of emmc_cfg, at the row's shift
    Qspi,            // one of the QSPI bytes, written with qspi_enable
};

// What the fix-up does with a value it does not keep.
enum class FixUp {
    None,            // the field has no fix-up
    PutsDefaultBack, // the field gets its default again
    EmptiesField,    // the field is left empty
};

// What the pre-header pages let a field hold beyond its read's maximum: the
// range the field's validator lets the user type, and the fix-up that
// replaces a value the boot ROM cannot use when the user leaves the field.
// Values that reach the pre-header any other way (config.ini, the command
// line) are held to the same limits, so that no divider 0 becomes 256 and no
// ehse_src 0x100 becomes 0 in the header. Null rule: no limits of its own.
struct FieldLimit {
    // The validator: an integer range, or only 1, 4 or 8 for the bus width.
    uint32_t low;
    uint32_t high;
    bool bus_width;
    // The fix-up run when the user leaves the field keeps fixup_low to
    // fixup_high and otherwise warns and replaces the value.
    FixUp fixup;
    uint32_t fixup_low;
    uint32_t fixup_high;
    const char* rule; // the accepted values, in English
};

inline constexpr FieldLimit kNoLimit{0, 0, false, FixUp::None, 0, 0, nullptr};
inline constexpr FieldLimit kClockLimit{
    0, 0xFFFFFFFF, false, FixUp::PutsDefaultBack, 1, 0xFFFFFFFF, "1 to 0xFFFFFFFF Hz"};
// The boot ROM takes a sample delay of 1 to 7; 0xFFFFFFFF, the default, leaves its own.
inline constexpr FieldLimit kSpiSampleDelayLimit{
    0, 0xFFFFFFFF, false, FixUp::PutsDefaultBack, 1, 7, "1 to 7, or 0xFFFFFFFF"};
inline constexpr FieldLimit kBusWidthLimit{1, 8, true, FixUp::None, 0, 0, "1, 4 or 8"};
inline constexpr FieldLimit kEmmcDelayLimit{0, 127, false, FixUp::None, 0, 0, "0 to 127"};
inline constexpr FieldLimit kEhseSrcLimit{0, 2, false, FixUp::None, 0, 0, "0, 1 or 2"};
// Stored as the divider minus one: 0 would become divider 256.
inline constexpr FieldLimit kEhseDivLimit{0, 32, false, FixUp::EmptiesField, 1, 32, "1 to 32"};

struct PreheaderField {
    PreheaderFieldId id;
    const char* header_name; // the header field it fills, for messages in English
    size_t offset;           // where in the header
    Packing packing;
    uint32_t max; // largest accepted value
    FieldReadWhen when;
    bool emmc_group; // written only with the eMMC storage and its group enabled
    FieldLimit limit;
};

inline constexpr uint32_t kEmmcDrvDelayShift = 20;
inline constexpr uint32_t kEmmcSampleDelayShift = 13;
inline constexpr uint32_t kEmmcClkDrvDivBit = 8;
inline constexpr uint32_t kEmmcClkDivBit = 5;

// The numeric fields of the pre-header pages, one row each, in the order
// they are read (the order of PreheaderFieldId). Reading stops at the first
// field that fails.
// clang-format off
inline constexpr PreheaderField kPreheaderFields[] = {
    // field                             header field       offset                  packing                    max         read when                     eMMC   limits
    {PreheaderFieldId::LoadAddress,    "load_address",     kLoadAddressOffset,     Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::SpiEgranCmd,    "spi_egran_cmd",    kSpiEgranCmdOffset,     Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::SpiClkFreq,     "spi_clk_freq",     kSpiClkFreqOffset,      Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kClockLimit},
    {PreheaderFieldId::EmmcClkFreq,    "emmc_clk_freq",    kEmmcClkFreqOffset,     Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      true,  kClockLimit},
    {PreheaderFieldId::SpiSampleDelay, "spi_sample_delay", kSpiSampleDelayOffset,  Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kSpiSampleDelayLimit},
    {PreheaderFieldId::BadBlock0,      "sn_badblock[0]",   kSnBadblockOffset + 0,  Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BadBlock1,      "sn_badblock[1]",   kSnBadblockOffset + 4,  Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BadBlock2,      "sn_badblock[2]",   kSnBadblockOffset + 8,  Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BadBlock3,      "sn_badblock[3]",   kSnBadblockOffset + 12, Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BadBlock4,      "sn_badblock[4]",   kSnBadblockOffset + 16, Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BadBlock5,      "sn_badblock[5]",   kSnBadblockOffset + 20, Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BadBlock6,      "sn_badblock[6]",   kSnBadblockOffset + 24, Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BadBlock7,      "sn_badblock[7]",   kSnBadblockOffset + 28, Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::EmmcBusWidth,   "emmc_bus_width",   kEmmcBusWidthOffset,    Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      true,  kBusWidthLimit},
    {PreheaderFieldId::DrvDelay,       "drv_delay",        kEmmcCfgOffset,         Packing::EmmcCfg,         127,        FieldReadWhen::Always,      true,  kEmmcDelayLimit},
    {PreheaderFieldId::SampleDelay,    "sample_delay",     kEmmcCfgOffset,         Packing::EmmcCfg,         127,        FieldReadWhen::Always,      true,  kEmmcDelayLimit},
    {PreheaderFieldId::SnFreg,         "sn_freg",          kSnFregOffset,          Packing::Qspi,            255,        FieldReadWhen::QspiSpiNand, false, kNoLimit},
    {PreheaderFieldId::RstaCmd,        "rsta_cmd",         kRstaCmdOffset,         Packing::Qspi,            255,        FieldReadWhen::QspiSpiNor,  false, kNoLimit},
    {PreheaderFieldId::WstaCmd,        "wsta_cmd",         kWstaCmdOffset,         Packing::Qspi,            255,        FieldReadWhen::QspiSpiNor,  false, kNoLimit},
    {PreheaderFieldId::QeBit,          "qe_bit",           kQeBitOffset,           Packing::Qspi,            255,        FieldReadWhen::Qspi,        false, kNoLimit},
    {PreheaderFieldId::Instruction,    "instruction",      kInstructionOffset,     Packing::Qspi,            255,        FieldReadWhen::Qspi,        false, kNoLimit},
    {PreheaderFieldId::InsLines,       "ins_lines",        kInsLinesOffset,        Packing::Qspi,            255,        FieldReadWhen::Qspi,        false, kNoLimit},
    {PreheaderFieldId::AddrLines,      "addr_lines",       kAddrLinesOffset,       Packing::Qspi,            255,        FieldReadWhen::Qspi,        false, kNoLimit},
    {PreheaderFieldId::DummyCycles,    "dummy_cycles",     kDummyCyclesOffset,     Packing::Qspi,            255,        FieldReadWhen::Qspi,        false, kNoLimit},
    {PreheaderFieldId::DataLines,      "data_lines",       kDataLinesOffset,       Packing::Qspi,            255,        FieldReadWhen::Qspi,        false, kNoLimit},
    {PreheaderFieldId::AhbpllReg,      "ahbpll_reg",       kAhbpllRegOffset,       Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::CpupllReg,      "cpupll_reg",       kCpupllRegOffset,       Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::BuscfgReg,      "buscfg_reg",       kBuscfgRegOffset,       Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::PllOnDelay,     "pll_on_delay",     kPllOnDelayOffset,      Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::EfuseDelay,     "efuse_delay",      kEfuseDelayOffset,      Packing::Word,            0xFFFFFFFF, FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::PllOffDelay,    "pll_off_delay",    kPllOffDelayOffset,     Packing::Half,            0xFFFF,     FieldReadWhen::Always,      false, kNoLimit},
    {PreheaderFieldId::EhseSrc,        "ehse_src",         kEhseSrcOffset,         Packing::Byte,            0xFFFFFFFF, FieldReadWhen::Always,      false, kEhseSrcLimit},
    {PreheaderFieldId::EhseDiv,        "ehse_div",         kEhseDivOffset,         Packing::DividerMinusOne, 0xFFFFFFFF, FieldReadWhen::Always,      false, kEhseDivLimit},
};
// clang-format on

inline constexpr size_t kPreheaderFieldCount = sizeof kPreheaderFields / sizeof kPreheaderFields[0];
static_assert(kPreheaderFieldCount == 33, "26 reads, the bad-block read being eight");

// The table's row of a field.
[[nodiscard]] const PreheaderField& preheader_field(PreheaderFieldId id);

// Whether a field is read with this QSPI state and storage type.
[[nodiscard]] bool field_is_read(FieldReadWhen when, bool qspi, StorageType storage);

// Stores a value read for a field (a QSPI byte takes the low 8 bits; the
// table's maximum keeps it in range).
void set_field_value(BootConfig& config, PreheaderFieldId id, uint32_t value);
// The value a field holds in the configuration.
[[nodiscard]] uint32_t field_value(const BootConfig& config, PreheaderFieldId id);

// The packed eMMC settings word, and its parts again.
[[nodiscard]] uint32_t emmc_cfg_word(const BootConfig& config);
struct EmmcCfg {
    uint32_t drv_delay;
    uint32_t sample_delay;
    bool clk_drv_div;
    bool clk_div;
};
[[nodiscard]] EmmcCfg unpack_emmc_cfg(uint32_t word);

// ehse_div holds the divider minus one.
[[nodiscard]] uint32_t ehse_divider(uint8_t stored);

// The boot configuration's fields as a report lists them, in header order;
// offsets are the image header's.
[[nodiscard]] FieldTable boot_config_fields();

// Writes every boot configuration field into `header` (kHeaderSize bytes);
// the bytes of fields that are not written keep what they hold (0xFF in a
// new header).
void write_boot_config(uint8_t* header, const BootConfig& config);

// The limits of a field, or null when only its read's maximum applies.
[[nodiscard]] const FieldLimit* field_limit(PreheaderFieldId id);

enum class LimitCheck {
    Ok,
    OutOfRange, // the validator would not let it be typed
    FixedUp,    // the fix-up would replace it
};

// Whether the window could hold `value` in the field: its validator lets it
// be typed, and its fix-up keeps it or puts that very value back (the sample
// delay's fix-up puts its default 0xFFFFFFFF back, so 0xFFFFFFFF is a value
// the field holds).
[[nodiscard]] LimitCheck check_field_limit(PreheaderFieldId id, uint32_t value);

// The fix-up's own test: true when it keeps `value` without a warning.
[[nodiscard]] bool fixup_keeps(const FieldLimit& limit, uint32_t value);

} // namespace varnolt::format
