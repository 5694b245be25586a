#pragma once

// encrypt_info: header bytes 192..255, filled by image encryption. Two GCM
// pre-counter blocks J0 = IV || 00 00 00 01 (12-byte IVs) and two 16-byte
// tags: code_iv/code_tag for everything after the header, header_iv/
// header_tag for header bytes 0..239. The one place that lays it out.
#include "format/field_table.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::format {

inline constexpr size_t kIvSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kCounterSize = 4;
// An IV file: header_iv, then code_iv; whatever follows is ignored.
inline constexpr size_t kIvFileMinSize = 2 * kIvSize;

inline constexpr size_t kEncryptInfoOffset = 192;
inline constexpr size_t kEncryptInfoSize = 64;
inline constexpr size_t kCodeIvOffset = 192;
inline constexpr size_t kCodeCounterOffset = 204;
inline constexpr size_t kCodeTagOffset = 208;
inline constexpr size_t kHeaderIvOffset = 224;
inline constexpr size_t kHeaderCounterOffset = 236;
inline constexpr size_t kHeaderTagOffset = 240;
inline constexpr size_t kHeaderTagCovered = 240; // AAD: bytes 0..239

static_assert(kCodeIvOffset == kEncryptInfoOffset);
static_assert(kCodeCounterOffset == kCodeIvOffset + kIvSize);
static_assert(kCodeTagOffset == kCodeCounterOffset + kCounterSize);
static_assert(kHeaderIvOffset == kCodeTagOffset + kTagSize);
static_assert(kHeaderCounterOffset == kHeaderIvOffset + kIvSize);
static_assert(kHeaderTagOffset == kHeaderCounterOffset + kCounterSize);
static_assert(kHeaderTagCovered == kHeaderTagOffset);
static_assert(kHeaderTagOffset + kTagSize == kEncryptInfoOffset + kEncryptInfoSize);

// encrypt_info's parts by name, in their order; offsets are the image header's.
[[nodiscard]] FieldTable encrypt_info_fields();

// OpenSSL's EVP takes int lengths; longer GCM messages go through in pieces
// of this size.
inline constexpr size_t kGcmPieceSize = size_t(1) << 30;

// Fills the IVs and counters of `header` from an IV file's first 24 bytes:
// bytes 0..11 become header_iv, bytes 12..23 code_iv. The tags are left.
void fill_encrypt_info(uint8_t* header, const uint8_t* iv_file);

// True when the 4 bytes at `counter` are 00 00 00 01: J0 is then IV || 1,
// which is what the boot ROM starts its counter from.
[[nodiscard]] bool gcm_counter_ok(const uint8_t* counter);

// encrypt_info as an image that was never encrypted holds it: 64 bytes 0xFF.
void erase_encrypt_info(uint8_t* header);
[[nodiscard]] bool encrypt_info_erased(const uint8_t* header);

} // namespace varnolt::format
