#include "media/preheader.h"

#include "image/boot_checksum.h"
#include "image/image_header.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace varnolt::media {
namespace {

using namespace varnolt::image;

static_assert(kSnBadblockOffset + 4 * kBadBlockCount == kEmmcClkFreqOffset, "bad-block list");
static_assert(kSpeedModeOffset + 4 <= kHeaderCrcOffset, "configuration fits the header");

constexpr size_t kCodeAlignment = 16;
constexpr uint32_t kCrcInitial = 0xFFFFFFFF;

} // namespace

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

void set_field_value(BootConfig& c, PreheaderFieldId id, uint32_t v) {
    using Id = PreheaderFieldId;
    const auto byte = uint8_t(v);
    switch (id) {
    case Id::LoadAddress:
        c.load_address = v;
        return;
    case Id::SpiEgranCmd:
        c.spi_egran_cmd = v;
        return;
    case Id::SpiClkFreq:
        c.spi_clk_freq = v;
        return;
    case Id::EmmcClkFreq:
        c.emmc_clk_freq = v;
        return;
    case Id::SpiSampleDelay:
        c.spi_sample_delay = v;
        return;
    case Id::BadBlock0:
    case Id::BadBlock1:
    case Id::BadBlock2:
    case Id::BadBlock3:
    case Id::BadBlock4:
    case Id::BadBlock5:
    case Id::BadBlock6:
    case Id::BadBlock7:
        c.sn_badblock[size_t(id) - size_t(Id::BadBlock0)] = v;
        return;
    case Id::EmmcBusWidth:
        c.emmc_bus_width = v;
        return;
    case Id::DrvDelay:
        c.drv_delay = v;
        return;
    case Id::SampleDelay:
        c.sample_delay = v;
        return;
    case Id::SnFreg:
        c.sn_freg = byte;
        return;
    case Id::RstaCmd:
        c.rsta_cmd = byte;
        return;
    case Id::WstaCmd:
        c.wsta_cmd = byte;
        return;
    case Id::QeBit:
        c.qe_bit = byte;
        return;
    case Id::Instruction:
        c.instruction = byte;
        return;
    case Id::InsLines:
        c.ins_lines = byte;
        return;
    case Id::AddrLines:
        c.addr_lines = byte;
        return;
    case Id::DummyCycles:
        c.dummy_cycles = byte;
        return;
    case Id::DataLines:
        c.data_lines = byte;
        return;
    case Id::AhbpllReg:
        c.ahbpll_reg = v;
        return;
    case Id::CpupllReg:
        c.cpupll_reg = v;
        return;
    case Id::BuscfgReg:
        c.buscfg_reg = v;
        return;
    case Id::PllOnDelay:
        c.pll_on_delay = v;
        return;
    case Id::EfuseDelay:
        c.efuse_delay = v;
        return;
    case Id::PllOffDelay:
        c.pll_off_delay = v;
        return;
    case Id::EhseSrc:
        c.ehse_src = v;
        return;
    case Id::EhseDiv:
        c.ehse_div = v;
        return;
    }
}

uint32_t field_value(const BootConfig& c, PreheaderFieldId id) {
    using Id = PreheaderFieldId;
    switch (id) {
    case Id::LoadAddress:
        return c.load_address;
    case Id::SpiEgranCmd:
        return c.spi_egran_cmd;
    case Id::SpiClkFreq:
        return c.spi_clk_freq;
    case Id::EmmcClkFreq:
        return c.emmc_clk_freq;
    case Id::SpiSampleDelay:
        return c.spi_sample_delay;
    case Id::BadBlock0:
    case Id::BadBlock1:
    case Id::BadBlock2:
    case Id::BadBlock3:
    case Id::BadBlock4:
    case Id::BadBlock5:
    case Id::BadBlock6:
    case Id::BadBlock7:
        return c.sn_badblock[size_t(id) - size_t(Id::BadBlock0)];
    case Id::EmmcBusWidth:
        return c.emmc_bus_width;
    case Id::DrvDelay:
        return c.drv_delay;
    case Id::SampleDelay:
        return c.sample_delay;
    case Id::SnFreg:
        return c.sn_freg;
    case Id::RstaCmd:
        return c.rsta_cmd;
    case Id::WstaCmd:
        return c.wsta_cmd;
    case Id::QeBit:
        return c.qe_bit;
    case Id::Instruction:
        return c.instruction;
    case Id::InsLines:
        return c.ins_lines;
    case Id::AddrLines:
        return c.addr_lines;
    case Id::DummyCycles:
        return c.dummy_cycles;
    case Id::DataLines:
        return c.data_lines;
    case Id::AhbpllReg:
        return c.ahbpll_reg;
    case Id::CpupllReg:
        return c.cpupll_reg;
    case Id::BuscfgReg:
        return c.buscfg_reg;
    case Id::PllOnDelay:
        return c.pll_on_delay;
    case Id::EfuseDelay:
        return c.efuse_delay;
    case Id::PllOffDelay:
        return c.pll_off_delay;
    case Id::EhseSrc:
        return c.ehse_src;
    case Id::EhseDiv:
        return c.ehse_div;
    }
    return 0;
}

uint32_t emmc_cfg_word(const BootConfig& c) {
    return (c.drv_delay & 0x7F) << 20 | (c.sample_delay & 0x7F) << 13 |
           uint32_t(c.clk_drv_div) << 8 | uint32_t(c.clk_div) << 5;
}

PreheaderStatus build_preheader_image(const BootConfig& c, const uint8_t* program, size_t size,
                                      Bytes& image) {
    image.clear();
    if (size == 0)
        return PreheaderStatus::EmptyProgram;
    // code_length is a 32-bit field: the padded length must stay below 2^32.
    if (uint64_t(size) > image::kLargestCodeLength)
        return PreheaderStatus::TooLarge;
    const uint32_t code_length =
        uint32_t((uint64_t(size) + kCodeAlignment - 1) / kCodeAlignment * kCodeAlignment);

    try {
        // Header bytes no field fills, encrypt_info and the code padding are 0xFF.
        image.assign(kHeaderSize + size_t(code_length), 0xFF);
    } catch (const std::bad_alloc&) {
        image.clear();
        return PreheaderStatus::NoMemory;
    } catch (const std::length_error&) {
        image.clear();
        return PreheaderStatus::NoMemory;
    }
    uint8_t* h = image.data();
    uint8_t* code = h + kHeaderSize;
    std::copy(program, program + size, code);

    set_field(h, kMagicOffset, kMagic);
    set_field(h, kFlagsOffset, c.crc_check ? FLAG_CODE_CRC : 0);
    set_field(h, kLoadAddressOffset, c.load_address);
    set_field(h, kCodeLengthOffset, code_length);
    set_field(h, kCodeWord1Offset, read_le32(code + 4)); // code_length >= 16
    set_field(h, kCodeCrcOffset, boot_checksum32(code, code_length, kCrcInitial));

    set_field(h, kSpiClkFreqOffset, c.spi_clk_freq);
    set_field(h, kSpiEgranCmdOffset, c.spi_egran_cmd);
    for (size_t i = 0; i < kBadBlockCount; ++i)
        set_field(h, kSnBadblockOffset + 4 * i, c.sn_badblock[i]);
    set_field(h, kAhbpllRegOffset, c.ahbpll_reg);
    set_field(h, kCpupllRegOffset, c.cpupll_reg);
    set_field(h, kBuscfgRegOffset, c.buscfg_reg);
    set_field(h, kPllOnDelayOffset, c.pll_on_delay);
    write_le16(h + kPllOffDelayOffset, uint16_t(c.pll_off_delay));
    h[kEhseSrcOffset] = uint8_t(c.ehse_src);
    h[kEhseDivOffset] = uint8_t(c.ehse_div - 1); // the ROM takes the divider minus one
    set_field(h, kEfuseDelayOffset, c.efuse_delay);
    set_field(h, kSpiSampleDelayOffset, c.spi_sample_delay);
    set_field(h, kSpeedModeOffset, c.speed_mode);

    if (c.storage == StorageType::Emmc && c.emmc_group_enabled) {
        set_field(h, kEmmcClkFreqOffset, c.emmc_clk_freq);
        set_field(h, kEmmcBusWidthOffset, c.emmc_bus_width);
        set_field(h, kEmmcCfgOffset, emmc_cfg_word(c));
    }

    if (c.qspi) {
        h[kQspiEnableOffset] = 1;
        h[kRstaCmdOffset] = c.storage == StorageType::SpiNor ? c.rsta_cmd : 0xFF;
        h[kWstaCmdOffset] = c.storage == StorageType::SpiNor ? c.wsta_cmd : 0xFF;
        h[kSnFregOffset] = c.storage == StorageType::SpiNand ? c.sn_freg : 0xFF;
        h[kQeBitOffset] = c.qe_bit;
        h[kInstructionOffset] = c.instruction;
        h[kInsLinesOffset] = c.ins_lines;
        h[kAddrLinesOffset] = c.addr_lines;
        h[kDummyCyclesOffset] = c.dummy_cycles;
        h[kDataLinesOffset] = c.data_lines;
    }

    restamp_header_crc(h);
    return PreheaderStatus::Ok;
}

} // namespace varnolt::media
