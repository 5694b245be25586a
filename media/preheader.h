#pragma once

// The pre-header: a raw program wrapped in a 256-byte image header carrying
// the boot ROM's storage, clock and PLL settings. Shared by the window and the
// command line; no toolkit types here.
#include "common/bytes.h"
#include "common/file_io.h"
#include "image/image_header.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::media {

// The largest program whose length, padded to 16 bytes, still fits the
// header's code_length.
inline constexpr InputLimit kProgramFileLimit{image::kLargestCodeLength, "a program for an image"};

// Storage device, as the index of the storage combo box. Not stored in the
// header; it only decides which groups of fields carry values.
enum class StorageType : uint32_t {
    None = 0,
    Emmc = 1,
    SpiNor = 2,
    SpiNand = 3,
};

inline constexpr size_t kBadBlockCount = 8;

// Boot configuration, as the boot ROM reads it from the header.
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

// Every boot configuration value, as plain numbers. Defaults are the values of
// the form's default texts (an unchecked box, the first combo entry).
struct BootConfig {
    uint32_t load_address = 0x104000;
    uint32_t spi_egran_cmd = 0x20;
    uint32_t spi_clk_freq = 12000000;
    uint32_t emmc_clk_freq = 24000000;
    uint32_t spi_sample_delay = 0xFFFFFFFF;
    uint32_t sn_badblock[kBadBlockCount] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t emmc_bus_width = 1;
    uint32_t drv_delay = 0;    // 0..127, emmc_cfg bits 20..26
    uint32_t sample_delay = 0; // 0..127, emmc_cfg bits 13..19
    bool clk_div = false;      // emmc_cfg bit 5
    bool clk_drv_div = false;  // emmc_cfg bit 8
    uint32_t speed_mode = 0;   // 0 Legacy, 1 HS, 2 HS200, 3 HS400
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

    uint32_t ahbpll_reg = 0x00b05a03;
    uint32_t cpupll_reg = 0x00a0c803;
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
// an empty text there does not matter.
enum class FieldReadWhen {
    Always,
    Qspi,        // QSPI checked
    QspiSpiNand, // QSPI checked and storage SPI NAND
    QspiSpiNor,  // QSPI checked and storage SPI NOR
};

struct PreheaderField {
    PreheaderFieldId id;
    const char* key;        // settings key: the line edit's object name without "Edit"
    const char* check_name; // name shown in the field's warnings
    uint32_t max;           // largest accepted value
    FieldReadWhen when;
    const char* default_text; // the form's text at start
    // The three clock and delay fields: a failed read puts default_text back
    // into the field and stops, instead of stopping with the field as it is.
    bool reset_on_failure;
};

// The numeric line edits of the pre-header pages, in the order they are read.
// Reading stops at the first field that fails.
inline constexpr PreheaderField kPreheaderFields[] = {
    {PreheaderFieldId::LoadAddress, "loadaddr", "load_address", 0xFFFFFFFF, FieldReadWhen::Always,
     "0x104000", false},
    {PreheaderFieldId::SpiEgranCmd, "spierase", "spi_egran_cmd", 0xFFFFFFFF, FieldReadWhen::Always,
     "0x20", false},
    {PreheaderFieldId::SpiClkFreq, "spiclk", "spi clk freq", 0xFFFFFFFF, FieldReadWhen::Always,
     "12000000", true},
    {PreheaderFieldId::EmmcClkFreq, "emmclk", "emmc clk freq", 0xFFFFFFFF, FieldReadWhen::Always,
     "24000000", true},
    {PreheaderFieldId::SpiSampleDelay, "spisampledelay", "spi sample delay", 0xFFFFFFFF,
     FieldReadWhen::Always, "0xFFFFFFFF", true},
    {PreheaderFieldId::BadBlock0, "snblock1", "bad block[0]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::BadBlock1, "snblock2", "bad block[1]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::BadBlock2, "snblock3", "bad block[2]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::BadBlock3, "snblock4", "bad block[3]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::BadBlock4, "snblock5", "bad block[4]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::BadBlock5, "snblock6", "bad block[5]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::BadBlock6, "snblock7", "bad block[6]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::BadBlock7, "snblock8", "bad block[7]", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::EmmcBusWidth, "emmcbus", "emmc_bus_width", 0xFFFFFFFF, FieldReadWhen::Always,
     "1", false},
    {PreheaderFieldId::DrvDelay, "drvdelay", "drv_delay", 127, FieldReadWhen::Always, "0", false},
    {PreheaderFieldId::SampleDelay, "sampledelay", "sample_delay", 127, FieldReadWhen::Always, "0",
     false},
    {PreheaderFieldId::SnFreg, "snfreg", "sn_freg", 255, FieldReadWhen::QspiSpiNand, "", false},
    {PreheaderFieldId::RstaCmd, "rsta", "rsta_cmd", 255, FieldReadWhen::QspiSpiNor, "", false},
    {PreheaderFieldId::WstaCmd, "wsta", "wsta_cmd", 255, FieldReadWhen::QspiSpiNor, "", false},
    {PreheaderFieldId::QeBit, "qebit", "qe_bit", 255, FieldReadWhen::Qspi, "", false},
    {PreheaderFieldId::Instruction, "qri", "instruction", 255, FieldReadWhen::Qspi, "", false},
    {PreheaderFieldId::InsLines, "qins", "ins_lines", 255, FieldReadWhen::Qspi, "", false},
    {PreheaderFieldId::AddrLines, "qspiaddr", "addr_lines", 255, FieldReadWhen::Qspi, "", false},
    {PreheaderFieldId::DummyCycles, "dummycycle", "dummy_cycles", 255, FieldReadWhen::Qspi, "",
     false},
    {PreheaderFieldId::DataLines, "qspidata", "data_lines", 255, FieldReadWhen::Qspi, "", false},
    {PreheaderFieldId::AhbpllReg, "ahbreg", "ahbpll_reg", 0xFFFFFFFF, FieldReadWhen::Always,
     "0x00b05a03", false},
    {PreheaderFieldId::CpupllReg, "cpureg", "cpupll_reg", 0xFFFFFFFF, FieldReadWhen::Always,
     "0x00a0c803", false},
    {PreheaderFieldId::BuscfgReg, "busreg", "buscfg_reg", 0xFFFFFFFF, FieldReadWhen::Always, "0x18",
     false},
    {PreheaderFieldId::PllOnDelay, "pllondelay", "pll_on_delay", 0xFFFFFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::EfuseDelay, "efuse", "efuse_delay", 0xFFFFFFFF, FieldReadWhen::Always, "0",
     false},
    {PreheaderFieldId::PllOffDelay, "plloffdelay", "pll_off_delay", 0xFFFF, FieldReadWhen::Always,
     "0", false},
    {PreheaderFieldId::EhseSrc, "ehseSrc", "ehse_src", 0xFFFFFFFF, FieldReadWhen::Always, "1",
     false},
    {PreheaderFieldId::EhseDiv, "ehseDiv", "ehse_div", 0xFFFFFFFF, FieldReadWhen::Always, "1",
     false},
};

inline constexpr size_t kPreheaderFieldCount = sizeof kPreheaderFields / sizeof kPreheaderFields[0];
static_assert(kPreheaderFieldCount == 33, "26 reads, the bad-block read being eight");

// Whether a field is read with this QSPI state and storage type.
[[nodiscard]] bool field_is_read(FieldReadWhen when, bool qspi, StorageType storage);

// Stores a value read for a field (a QSPI byte takes the low 8 bits; the
// table's maximum keeps it in range).
void set_field_value(BootConfig& config, PreheaderFieldId id, uint32_t value);
// The value a field holds in the configuration.
[[nodiscard]] uint32_t field_value(const BootConfig& config, PreheaderFieldId id);

// The packed eMMC settings word.
[[nodiscard]] uint32_t emmc_cfg_word(const BootConfig& config);

enum class PreheaderStatus {
    Ok,
    EmptyProgram, // a program of 0 bytes: nothing to boot
    TooLarge,     // the padded code length does not fit in 32 bits
    NoMemory,     // the image buffer could not be allocated
};

// Builds the whole image: header, 64 bytes of 0xFF for encrypt_info, and the
// program padded with 0xFF to a multiple of 16. On any status other than Ok
// `image` is left empty and callers write nothing.
[[nodiscard]] PreheaderStatus
build_preheader_image(const BootConfig& config, const uint8_t* program, size_t size, Bytes& image);

} // namespace varnolt::media
