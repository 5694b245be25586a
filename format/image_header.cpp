#include "format/image_header.h"

#include "common/failure_reason.h"
#include "format/boot_checksum.h"

#include <algorithm>

namespace varnolt::format {
namespace {

using M = FieldMeaning;

constexpr HeaderField kFields[] = {
    {"magic", kMagicOffset, 4, 1, false, M::Hex},
    {"flags", kFlagsOffset, 4, 1, false, M::Hex},
    {"load_address", kLoadAddressOffset, 4, 1, false, M::Hex},
    {"code_length", kCodeLengthOffset, 4, 1, false, M::Decimal},
    {"code_word1", kCodeWord1Offset, 4, 1, false, M::Hex},
    {"code_crc", kCodeCrcOffset, 4, 1, false, M::Hex},
    {"key_size", kKeySizeOffset, 4, 1, false, M::KeySize},
    {"spi_clk_freq", kSpiClkFreqOffset, 4, 1, true, M::Decimal},
    {"spi_egran_cmd", kSpiEgranCmdOffset, 4, 1, true, M::Hex},
    {"qspi_enable", kQspiEnableOffset, 1, 1, true, M::Hex},
    {"rsta_cmd", kRstaCmdOffset, 1, 1, true, M::Hex},
    {"wsta_cmd", kWstaCmdOffset, 1, 1, true, M::Hex},
    {"sn_freg", kSnFregOffset, 1, 1, true, M::Hex},
    {"qe_bit", kQeBitOffset, 1, 1, true, M::Hex},
    {"instruction", kInstructionOffset, 1, 1, true, M::Hex},
    {"ins_lines", kInsLinesOffset, 1, 1, true, M::Hex},
    {"addr_lines", kAddrLinesOffset, 1, 1, true, M::Hex},
    {"dummy_cycles", kDummyCyclesOffset, 1, 1, true, M::Hex},
    {"data_lines", kDataLinesOffset, 1, 1, true, M::Hex},
    {"sn_badblock", kSnBadblockOffset, 4, uint8_t(kBadBlockCount), true, M::Hex},
    {"emmc_clk_freq", kEmmcClkFreqOffset, 4, 1, true, M::Decimal},
    {"emmc_bus_width", kEmmcBusWidthOffset, 4, 1, true, M::Decimal},
    {"emmc_cfg", kEmmcCfgOffset, 4, 1, true, M::EmmcCfg},
    {"ahbpll_reg", kAhbpllRegOffset, 4, 1, true, M::Hex},
    {"cpupll_reg", kCpupllRegOffset, 4, 1, true, M::Hex},
    {"buscfg_reg", kBuscfgRegOffset, 4, 1, true, M::Hex},
    {"pll_on_delay", kPllOnDelayOffset, 4, 1, true, M::Decimal},
    {"pll_off_delay", kPllOffDelayOffset, 2, 1, true, M::Decimal},
    {"ehse_src", kEhseSrcOffset, 1, 1, true, M::Hex},
    {"ehse_div", kEhseDivOffset, 1, 1, true, M::EhseDiv},
    {"efuse_delay", kEfuseDelayOffset, 4, 1, true, M::Decimal},
    {"spi_sample_delay", kSpiSampleDelayOffset, 4, 1, true, M::Decimal},
    {"speed_mode", kSpeedModeOffset, 4, 1, true, M::SpeedMode},
    {"header_crc", kHeaderCrcOffset, 4, 1, false, M::Hex},
};

bool all_ff(const uint8_t* p, size_t size) {
    return std::all_of(p, p + size, [](uint8_t b) { return b == 0xFF; });
}

} // namespace

bool known_flags(uint32_t flags) {
    return flags == 0 || flags == FLAG_CODE_CRC || flags == kFlagsEncrypted ||
           flags == kFlagsSigned || flags == kFlagsSignedEncrypted;
}

uint32_t compute_header_crc(const uint8_t* header) {
    return boot_checksum32(header, kHeaderCrcCovered, kBootChecksumInitial);
}

bool header_crc_ok(const uint8_t* header) {
    return compute_header_crc(header) == field(header, kHeaderCrcOffset);
}

void restamp_header_crc(uint8_t* header) {
    set_field(header, kHeaderCrcOffset, compute_header_crc(header));
}

bool image_header_at(const uint8_t* data, size_t size) {
    return data != nullptr && size >= kHeaderSize &&
           (field(data, kMagicOffset) == kMagic || header_crc_ok(data));
}

std::optional<uint32_t> boot_rom_size(const uint8_t* header, uint64_t before) {
    return boot_rom_size(field(header, kCodeLengthOffset),
                         (flags_low_byte(header) & FLAG_SIGNED) != 0, before);
}

void note_beyond_boot_rom(const std::string& what, uint32_t code_length, bool is_signed,
                          uint64_t before) {
    const uint64_t sum =
        before + (is_signed ? signed_image_size(code_length) : plain_image_size(code_length));
    note_failure(what + ": code_length " + std::to_string(code_length) +
                 (is_signed ? " with the header, certificate and signature" : " with the header") +
                 (before > 0 ? " and " + std::to_string(before) + " bytes of erase units in front"
                             : std::string()) +
                 " makes " + std::to_string(sum) +
                 " bytes, more than the boot ROM's 32-bit sizes hold (" +
                 std::to_string(UINT32_MAX) + ")");
}

HeaderFieldTable header_fields() {
    return {kFields, sizeof kFields / sizeof kFields[0]};
}

uint32_t header_field_value(const uint8_t* header, const HeaderField& f, size_t index) {
    const uint8_t* p = header + f.offset + index * f.width;
    switch (f.width) {
    case 1:
        return p[0];
    case 2:
        return read_le16(p);
    default:
        return read_le32(p);
    }
}

bool reserved_bytes_erased(const uint8_t* header) {
    return std::all_of(std::begin(kReservedHeaderBytes), std::end(kReservedHeaderBytes),
                       [header](const ByteRange& r) { return all_ff(header + r.offset, r.size); });
}

} // namespace varnolt::format
