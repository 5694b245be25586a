#pragma once

// The words of the pre-header pages' form, which the window shows and the
// command line prints when it reads config.ini the same way: each numeric
// field's settings key (also its line edit's object name, with "Edit"), the
// name its warnings give it, the text it starts with and its fix-up's
// warning; the settings keys and entries of the combo boxes and check boxes.
// The fields' layout and limits are format::kPreheaderFields'.
#include "format/boot_config.h"

#include <cstddef>
#include <iterator>

namespace varnolt::media {

// Settings keys of the combo boxes and check boxes the configuration reads.
inline constexpr const char* kStorageKey = "storage";
inline constexpr const char* kSpeedModeKey = "emmcspeedmode";
inline constexpr const char* kQspiKey = "qspi";
inline constexpr const char* kCrcKey = "crc";
inline constexpr const char* kClkDivKey = "clkdiv";
inline constexpr const char* kClkDrvDivKey = "clkdrvdiv";

// The storage combo box's entries, by format::StorageType. The speed-mode
// combo box's are format::kSpeedModeNames.
inline constexpr const char* kStorageNames[] = {"None", "emmc", "spi nor", "spi nand"};
inline constexpr size_t kStorageCount = sizeof kStorageNames / sizeof kStorageNames[0];
static_assert(kStorageCount == size_t(format::StorageType::SpiNand) + 1);

// The warnings of a field read, after the field's name.
inline constexpr const char* kEmptyFieldWarning = " 的输入不能为空!";
inline constexpr const char* kOutOfRangeWarning = " 的值超出范围!";

// A fix-up's words: the name its own read gives the field, and the warning
// shown when it replaces a value.
struct FixUpWords {
    const char* name = nullptr;
    const char* warning = nullptr;
};

struct FormField {
    format::PreheaderFieldId id;
    const char* key;          // settings key; the line edit is named key + "Edit"
    const char* name;         // the field's name in the warnings of its read
    const char* default_text; // the form's text at start ("": the field starts empty)
    FixUpWords fixup{};       // for a field whose limit has a fix-up
};

// One row per field of format::kPreheaderFields, in that order.
// clang-format off
inline constexpr FormField kFormFields[] = {
    // field                                     key               name               default text  fix-up: name, warning
    {format::PreheaderFieldId::LoadAddress,    "loadaddr",       "load_address",     "0x104000"},
    {format::PreheaderFieldId::SpiEgranCmd,    "spierase",       "spi_egran_cmd",    "0x20"},
    {format::PreheaderFieldId::SpiClkFreq,     "spiclk",         "spi clk freq",     "12000000",   {"spi clk freq",     "spi clk freq 输入有误, 将使用默认值"}},
    {format::PreheaderFieldId::EmmcClkFreq,    "emmclk",         "emmc clk freq",    "24000000",   {"emmc clk freq",    "emmc clk freq 输入有误, 将使用默认值"}},
    {format::PreheaderFieldId::SpiSampleDelay, "spisampledelay", "spi sample delay", "0xFFFFFFFF", {"spi sample delay", "spi sample delay 输入有误, 将使用默认值"}},
    {format::PreheaderFieldId::BadBlock0,      "snblock1",       "bad block[0]",     "0"},
    {format::PreheaderFieldId::BadBlock1,      "snblock2",       "bad block[1]",     "0"},
    {format::PreheaderFieldId::BadBlock2,      "snblock3",       "bad block[2]",     "0"},
    {format::PreheaderFieldId::BadBlock3,      "snblock4",       "bad block[3]",     "0"},
    {format::PreheaderFieldId::BadBlock4,      "snblock5",       "bad block[4]",     "0"},
    {format::PreheaderFieldId::BadBlock5,      "snblock6",       "bad block[5]",     "0"},
    {format::PreheaderFieldId::BadBlock6,      "snblock7",       "bad block[6]",     "0"},
    {format::PreheaderFieldId::BadBlock7,      "snblock8",       "bad block[7]",     "0"},
    {format::PreheaderFieldId::EmmcBusWidth,   "emmcbus",        "emmc_bus_width",   "1"},
    {format::PreheaderFieldId::DrvDelay,       "drvdelay",       "drv_delay",        "0"},
    {format::PreheaderFieldId::SampleDelay,    "sampledelay",    "sample_delay",     "0"},
    {format::PreheaderFieldId::SnFreg,         "snfreg",         "sn_freg",          ""},
    {format::PreheaderFieldId::RstaCmd,        "rsta",           "rsta_cmd",         ""},
    {format::PreheaderFieldId::WstaCmd,        "wsta",           "wsta_cmd",         ""},
    {format::PreheaderFieldId::QeBit,          "qebit",          "qe_bit",           ""},
    {format::PreheaderFieldId::Instruction,    "qri",            "instruction",      ""},
    {format::PreheaderFieldId::InsLines,       "qins",           "ins_lines",        ""},
    {format::PreheaderFieldId::AddrLines,      "qspiaddr",       "addr_lines",       ""},
    {format::PreheaderFieldId::DummyCycles,    "dummycycle",     "dummy_cycles",     ""},
    {format::PreheaderFieldId::DataLines,      "qspidata",       "data_lines",       ""},
    {format::PreheaderFieldId::AhbpllReg,      "ahbreg",         "ahbpll_reg",       "0x00b05a03"},
    {format::PreheaderFieldId::CpupllReg,      "cpureg",         "cpupll_reg",       "0x00a0c803"},
    {format::PreheaderFieldId::BuscfgReg,      "busreg",         "buscfg_reg",       "0x18"},
    {format::PreheaderFieldId::PllOnDelay,     "pllondelay",     "pll_on_delay",     "0"},
    {format::PreheaderFieldId::EfuseDelay,     "efuse",          "efuse_delay",      "0"},
    {format::PreheaderFieldId::PllOffDelay,    "plloffdelay",    "pll_off_delay",    "0"},
    {format::PreheaderFieldId::EhseSrc,        "ehseSrc",        "ehse_src",         "1"},
    {format::PreheaderFieldId::EhseDiv,        "ehseDiv",        "ehse_div",         "1",          {"ehse div",         "ehse div 输入有误, 该值必须设定在1-32之间"}},
};
// clang-format on

// Every row stands at its field's place, and a fix-up has words exactly
// where the field's limit has one.
constexpr bool form_matches_fields() {
    if (std::size(kFormFields) != format::kPreheaderFieldCount)
        return false;
    for (size_t i = 0; i < format::kPreheaderFieldCount; ++i) {
        const format::PreheaderField& field = format::kPreheaderFields[i];
        const bool has_fixup = field.limit.fixup != format::FixUp::None;
        if (kFormFields[i].id != field.id || (kFormFields[i].fixup.warning != nullptr) != has_fixup)
            return false;
    }
    return true;
}
static_assert(form_matches_fields());

// The form's row of a field.
[[nodiscard]] inline const FormField& form_field(format::PreheaderFieldId id) {
    return kFormFields[size_t(id)];
}

} // namespace varnolt::media
