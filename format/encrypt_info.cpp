/*
 * Fills, tests and erases the encryption block inside a caller's image header. The functions
 * taking `h` expect the start of the whole header, not of the block.
 */
#include "format/encrypt_info.h"

#include <algorithm>

namespace varnolt::format {
namespace {

constexpr uint8_t kCounterOne[kCounterSize] = {0, 0, 0, 1}; // J0 = IV || 00 00 00 01

constexpr FieldDescription kFields[] = {
    {"code_iv", kCodeIvOffset, kIvSize, FieldShow::Bytes},
    {"code_counter", kCodeCounterOffset, kCounterSize, FieldShow::Bytes},
    {"code_tag", kCodeTagOffset, kTagSize, FieldShow::Bytes},
    {"header_iv", kHeaderIvOffset, kIvSize, FieldShow::Bytes},
    {"header_counter", kHeaderCounterOffset, kCounterSize, FieldShow::Bytes},
    {"header_tag", kHeaderTagOffset, kTagSize, FieldShow::Bytes},
};

} // namespace

FieldTable encrypt_info_fields() {
    return field_table(kFields);
}

void fill_encrypt_info(uint8_t* h, const uint8_t* iv_file) {
    std::copy(iv_file, iv_file + kIvSize, h + kHeaderIvOffset);
    std::copy(kCounterOne, kCounterOne + kCounterSize, h + kHeaderCounterOffset);
    // The header keeps the two IVs in the opposite order to the file: this second one lands at
    // 192, the first at 224.
    std::copy(iv_file + kIvSize, iv_file + 2 * kIvSize, h + kCodeIvOffset);
    std::copy(kCounterOne, kCounterOne + kCounterSize, h + kCodeCounterOffset);
}

bool gcm_counter_ok(const uint8_t* counter) {
    // Compared byte by byte, so a counter stored as 01 00 00 00 fails.
    return std::equal(kCounterOne, kCounterOne + kCounterSize, counter);
}

void erase_encrypt_info(uint8_t* h) {
    std::fill(h + kEncryptInfoOffset, h + kEncryptInfoOffset + kEncryptInfoSize, 0xFF);
}

bool encrypt_info_erased(const uint8_t* h) {
    // One other byte is enough for false, so a block with its counters filled no longer counts as
    // erased.
    return std::all_of(h + kEncryptInfoOffset, h + kEncryptInfoOffset + kEncryptInfoSize,
                       [](uint8_t b) { return b == 0xFF; });
}

} // namespace varnolt::format
