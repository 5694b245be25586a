#pragma once

// The boot configuration: header bytes 28..187, where the boot ROM finds the
// storage device's clock and command settings, the SPI NAND bad blocks, the
// eMMC settings and the PLL settings. This module is the one place that names
// these fields, packs them into the header and unpacks them again, and holds
// the table of the pre-header pages' numeric fields (settings key, header
// field, maximum, default text, when read, limits) that the window, the
// command line and the inspector all go by.
#include "common/bytes.h"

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

// Storage device, as the index of the storage combo box. Not stored in the
// header; it only decides which groups of fields carry values.
enum class StorageType : uint32_t {
    None = 0,
    Emmc = 1,
    SpiNor = 2,
    SpiNand = 3,
};

// The entries of the storage and speed-mode combo boxes, by index. The
// speed mode's index is what speed_mode holds.
inline constexpr const char* kStorageNames[] = {"None", "emmc", "spi nor", "spi nand"};
inline constexpr const char* kSpeedModeNames[] = {"Legacy", "HS", "HS200", "HS400"};
inline constexpr size_t kStorageCount = sizeof kStorageNames / sizeof kStorageNames[0];
inline constexpr size_t kSpeedModeCount = sizeof kSpeedModeNames / sizeof kSpeedModeNames[0];
// The name of a speed_mode value, or null when it has none.
[[nodiscard]] const char* speed_mode_name(uint32_t speed_mode);

// Settings keys of the combo boxes and check boxes the configuration reads.
inline constexpr const char* kStorageKey = "storage";
inline constexpr const char* kSpeedModeKey = "emmcspeedmode";
inline constexpr const char* kQspiKey = "qspi";
inline constexpr const char* kCrcKey = "crc";
inline constexpr const char* kClkDivKey = "clkdiv";
inline constexpr const char* kClkDrvDivKey = "clkdrvdiv";

// Every boot configuration value, as plain numbers. A new one holds the
// default texts of the table below, an unchecked box and each combo box's
// first entry.
struct BootConfig {
    BootConfig();

    uint32_t load_address = 0;
    uint32_t spi_egran_cmd = 0;
    uint32_t spi_clk_freq = 0;
    uint32_t emmc_clk_freq = 0;
    uint32_t spi_sample_delay = 0;
    uint32_t sn_badblock[kBadBlockCount] = {};
    uint32_t emmc_bus_width = 0;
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

    uint32_t ahbpll_reg = 0;
    uint32_t cpupll_reg = 0;
    uint32_t buscfg_reg = 0;
    uint32_t pll_on_delay = 0;
    uint32_t pll_off_delay = 0; // at most 0xFFFF; stored in 16 bits
    uint32_t ehse_src = 0;      // low 8 bits stored
    uint32_t ehse_div = 0;      // the divider as typed, 1..32; stored as ehse_div - 1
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

struct PreheaderField {
    PreheaderFieldId id;
    const char* key;         // settings key: the line edit's object name without "Edit"
    const char* check_name;  // name shown in the field's warnings
    const char* header_name; // the header field it fills, for messages in English
    size_t offset;           // where in the header
    Packing packing;
    uint32_t max; // largest accepted value
    FieldReadWhen when;
    const char* default_text; // the form's text at start
    // The three clock and delay fields: a failed read puts default_text back
    // into the field and stops, instead of stopping with the field as it is.
    bool reset_on_failure;
    bool emmc_group; // written only with the eMMC storage and its group enabled
    FieldLimit limit;
};

inline constexpr FieldLimit kNoLimit{0, 0, false, 0, 0, nullptr, nullptr, nullptr, nullptr};
inline constexpr uint32_t kEmmcDrvDelayShift = 20;
inline constexpr uint32_t kEmmcSampleDelayShift = 13;
inline constexpr uint32_t kEmmcClkDrvDivBit = 8;
inline constexpr uint32_t kEmmcClkDivBit = 5;

// The eight bad-block fields differ only in their index.
constexpr PreheaderField bad_block_field(size_t i, const char* key, const char* check_name,
                                         const char* header_name) {
    return {PreheaderFieldId(size_t(PreheaderFieldId::BadBlock0) + i),
            key,
            check_name,
            header_name,
            kSnBadblockOffset + 4 * i,
            Packing::Word,
            0xFFFFFFFF,
            FieldReadWhen::Always,
            "0",
            false,
            false,
            kNoLimit};
}

// The numeric line edits of the pre-header pages, in the order they are read.
// Reading stops at the first field that fails.
inline constexpr PreheaderField kPreheaderFields[] = {
    {PreheaderFieldId::LoadAddress, "loadaddr", "load_address", "load_address", kLoadAddressOffset,
     Packing::Word, 0xFFFFFFFF, FieldReadWhen::Always, "0x104000", false, false, kNoLimit},
    {PreheaderFieldId::SpiEgranCmd, "spierase", "spi_egran_cmd", "spi_egran_cmd",
     kSpiEgranCmdOffset, Packing::Word, 0xFFFFFFFF, FieldReadWhen::Always, "0x20", false, false,
     kNoLimit},
    {PreheaderFieldId::SpiClkFreq,
     "spiclk",
     "spi clk freq",
     "spi_clk_freq",
     kSpiClkFreqOffset,
     Packing::Word,
     0xFFFFFFFF,
     FieldReadWhen::Always,
     "12000000",
     true,
     false,
     {0, 0xFFFFFFFF, false, 1, 0xFFFFFFFF, "spi clk freq", "spi clk freq 输入有误, 将使用默认值",
      "12000000", "1 to 0xFFFFFFFF Hz"}},
    {PreheaderFieldId::EmmcClkFreq,
     "emmclk",
     "emmc clk freq",
     "emmc_clk_freq",
     kEmmcClkFreqOffset,
     Packing::Word,
     0xFFFFFFFF,
     FieldReadWhen::Always,
     "24000000",
     true,
     true,
     {0, 0xFFFFFFFF, false, 1, 0xFFFFFFFF, "emmc clk freq", "emmc clk freq 输入有误, 将使用默认值",
      "24000000", "1 to 0xFFFFFFFF Hz"}},
    // 0xFFFFFFFF leaves the boot ROM's own sample delay.
    {PreheaderFieldId::SpiSampleDelay,
     "spisampledelay",
     "spi sample delay",
     "spi_sample_delay",
     kSpiSampleDelayOffset,
     Packing::Word,
     0xFFFFFFFF,
     FieldReadWhen::Always,
     "0xFFFFFFFF",
     true,
     false,
     {0, 0xFFFFFFFF, false, 1, 7, "spi sample delay", "spi sample delay 输入有误, 将使用默认值",
      "0xFFFFFFFF", "1 to 7, or 0xFFFFFFFF"}},
    bad_block_field(0, "snblock1", "bad block[0]", "sn_badblock[0]"),
    bad_block_field(1, "snblock2", "bad block[1]", "sn_badblock[1]"),
    bad_block_field(2, "snblock3", "bad block[2]", "sn_badblock[2]"),
    bad_block_field(3, "snblock4", "bad block[3]", "sn_badblock[3]"),
    bad_block_field(4, "snblock5", "bad block[4]", "sn_badblock[4]"),
    bad_block_field(5, "snblock6", "bad block[5]", "sn_badblock[5]"),
    bad_block_field(6, "snblock7", "bad block[6]", "sn_badblock[6]"),
    bad_block_field(7, "snblock8", "bad block[7]", "sn_badblock[7]"),
    {PreheaderFieldId::EmmcBusWidth,
     "emmcbus",
     "emmc_bus_width",
     "emmc_bus_width",
     kEmmcBusWidthOffset,
     Packing::Word,
     0xFFFFFFFF,
     FieldReadWhen::Always,
     "1",
     false,
     true,
     {1, 8, true, 0, 0, nullptr, nullptr, nullptr, "1, 4 or 8"}},
    {PreheaderFieldId::DrvDelay,
     "drvdelay",
     "drv_delay",
     "drv_delay",
     kEmmcCfgOffset,
     Packing::EmmcCfg,
     127,
     FieldReadWhen::Always,
     "0",
     false,
     true,
     {0, 127, false, 0, 0, nullptr, nullptr, nullptr, "0 to 127"}},
    {PreheaderFieldId::SampleDelay,
     "sampledelay",
     "sample_delay",
     "sample_delay",
     kEmmcCfgOffset,
     Packing::EmmcCfg,
     127,
     FieldReadWhen::Always,
     "0",
     false,
     true,
     {0, 127, false, 0, 0, nullptr, nullptr, nullptr, "0 to 127"}},
    {PreheaderFieldId::SnFreg, "snfreg", "sn_freg", "sn_freg", kSnFregOffset, Packing::Qspi, 255,
     FieldReadWhen::QspiSpiNand, "", false, false, kNoLimit},
    {PreheaderFieldId::RstaCmd, "rsta", "rsta_cmd", "rsta_cmd", kRstaCmdOffset, Packing::Qspi, 255,
     FieldReadWhen::QspiSpiNor, "", false, false, kNoLimit},
    {PreheaderFieldId::WstaCmd, "wsta", "wsta_cmd", "wsta_cmd", kWstaCmdOffset, Packing::Qspi, 255,
     FieldReadWhen::QspiSpiNor, "", false, false, kNoLimit},
    {PreheaderFieldId::QeBit, "qebit", "qe_bit", "qe_bit", kQeBitOffset, Packing::Qspi, 255,
     FieldReadWhen::Qspi, "", false, false, kNoLimit},
    {PreheaderFieldId::Instruction, "qri", "instruction", "instruction", kInstructionOffset,
     Packing::Qspi, 255, FieldReadWhen::Qspi, "", false, false, kNoLimit},
    {PreheaderFieldId::InsLines, "qins", "ins_lines", "ins_lines", kInsLinesOffset, Packing::Qspi,
     255, FieldReadWhen::Qspi, "", false, false, kNoLimit},
    {PreheaderFieldId::AddrLines, "qspiaddr", "addr_lines", "addr_lines", kAddrLinesOffset,
     Packing::Qspi, 255, FieldReadWhen::Qspi, "", false, false, kNoLimit},
    {PreheaderFieldId::DummyCycles, "dummycycle", "dummy_cycles", "dummy_cycles",
     kDummyCyclesOffset, Packing::Qspi, 255, FieldReadWhen::Qspi, "", false, false, kNoLimit},
    {PreheaderFieldId::DataLines, "qspidata", "data_lines", "data_lines", kDataLinesOffset,
     Packing::Qspi, 255, FieldReadWhen::Qspi, "", false, false, kNoLimit},
    {PreheaderFieldId::AhbpllReg, "ahbreg", "ahbpll_reg", "ahbpll_reg", kAhbpllRegOffset,
     Packing::Word, 0xFFFFFFFF, FieldReadWhen::Always, "0x00b05a03", false, false, kNoLimit},
    {PreheaderFieldId::CpupllReg, "cpureg", "cpupll_reg", "cpupll_reg", kCpupllRegOffset,
     Packing::Word, 0xFFFFFFFF, FieldReadWhen::Always, "0x00a0c803", false, false, kNoLimit},
    {PreheaderFieldId::BuscfgReg, "busreg", "buscfg_reg", "buscfg_reg", kBuscfgRegOffset,
     Packing::Word, 0xFFFFFFFF, FieldReadWhen::Always, "0x18", false, false, kNoLimit},
    {PreheaderFieldId::PllOnDelay, "pllondelay", "pll_on_delay", "pll_on_delay", kPllOnDelayOffset,
     Packing::Word, 0xFFFFFFFF, FieldReadWhen::Always, "0", false, false, kNoLimit},
    {PreheaderFieldId::EfuseDelay, "efuse", "efuse_delay", "efuse_delay", kEfuseDelayOffset,
     Packing::Word, 0xFFFFFFFF, FieldReadWhen::Always, "0", false, false, kNoLimit},
    {PreheaderFieldId::PllOffDelay, "plloffdelay", "pll_off_delay", "pll_off_delay",
     kPllOffDelayOffset, Packing::Half, 0xFFFF, FieldReadWhen::Always, "0", false, false, kNoLimit},
    {PreheaderFieldId::EhseSrc,
     "ehseSrc",
     "ehse_src",
     "ehse_src",
     kEhseSrcOffset,
     Packing::Byte,
     0xFFFFFFFF,
     FieldReadWhen::Always,
     "1",
     false,
     false,
     {0, 2, false, 0, 0, nullptr, nullptr, nullptr, "0, 1 or 2"}},
    // Stored as the divider minus one: 0 would become divider 256.
    {PreheaderFieldId::EhseDiv,
     "ehseDiv",
     "ehse_div",
     "ehse_div",
     kEhseDivOffset,
     Packing::DividerMinusOne,
     0xFFFFFFFF,
     FieldReadWhen::Always,
     "1",
     false,
     false,
     {0, 32, false, 1, 32, "ehse div", "ehse div 输入有误, 该值必须设定在1-32之间", "", "1 to 32"}},
};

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
// be typed, and its fix-up keeps it or leaves it there (the sample delay's
// fix-up puts 0xFFFFFFFF back, so 0xFFFFFFFF is a value the field holds).
[[nodiscard]] LimitCheck check_field_limit(PreheaderFieldId id, uint32_t value);

// The fix-up's own test: true when it keeps `value` without a warning.
[[nodiscard]] bool fixup_keeps(const FieldLimit& limit, uint32_t value);

} // namespace varnolt::format
