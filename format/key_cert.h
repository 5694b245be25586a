#pragma once

// ImageKeyCert: the 780-byte key certificate that chains an image key to the
// root key. Every number is little-endian; the signature is stored least
// significant byte first. The one place that names its fields and checks its
// constant bytes.
#include "common/file_io.h"
#include "format/field_table.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::format {

inline constexpr size_t kRsaNumberSize = 256; // RSA-2048 modulus and signature
inline constexpr size_t kRsaExponentSize = 4;

inline constexpr size_t kCertVersionOffset = 0;  // 1 byte, always 0x02
inline constexpr size_t kCertCidMaskOffset = 1;  // 1 byte, 2^cid - 1
inline constexpr size_t kCertTagOffset = 2;      // 2 bytes, 0x4D43 ("CM")
inline constexpr size_t kCertImageNOffset = 4;   // image key modulus
inline constexpr size_t kCertImageEOffset = 260; // image key public exponent
inline constexpr size_t kCertRootNOffset = 264;  // root key modulus
inline constexpr size_t kCertRootEOffset = 520;  // root key public exponent
inline constexpr size_t kCertSignedSize = 524;   // bytes 0..523 are signed
inline constexpr size_t kCertSignatureOffset = 524;
inline constexpr size_t kCertSize = 780;
inline constexpr InputLimit kCertFileLimit{kCertSize, "a key certificate"};

// A public exponent that can be trusted: odd and at least 3. With e = 1 any
// number is its own "signature", and an even e has no private exponent. The
// certificate's 4-byte fields bound it to 32 bits.
[[nodiscard]] constexpr bool public_exponent_usable(uint64_t e) {
    return e >= 3 && (e & 1) != 0 && e <= 0xFFFFFFFFu;
}

inline constexpr uint8_t kCertVersion = 0x02;
inline constexpr uint16_t kCertTag = 0x4D43;
inline constexpr uint8_t kCertMaxCid = 4;

// The cid mask byte: the low cid bits set.
[[nodiscard]] constexpr uint8_t cert_cid_mask(uint8_t cid) {
    return uint8_t((1u << cid) - 1);
}

// The key hash burnt into fuses covers the root key fields.
inline constexpr size_t kRootKeyFieldsOffset = kCertRootNOffset;
inline constexpr size_t kRootKeyFieldsSize = kRsaNumberSize + kRsaExponentSize; // 260

static_assert(kCertImageEOffset == kCertImageNOffset + kRsaNumberSize);
static_assert(kCertRootNOffset == kCertImageEOffset + kRsaExponentSize);
static_assert(kCertRootEOffset == kCertRootNOffset + kRsaNumberSize);
static_assert(kCertSignedSize == kCertRootEOffset + kRsaExponentSize);
static_assert(kCertSignatureOffset == kCertSignedSize);
static_assert(kCertSize == kCertSignatureOffset + kRsaNumberSize);
static_assert(kCertSize == 780);

enum class CertConstants {
    Ok,
    BadVersion, // byte 0 is not 0x02
    BadTag,     // bytes 2, 3 are not 0x43 0x4D
    BadCidMask, // byte 1 is not 2^cid - 1 for a cid of 0 to 4
};
// Checks the constant bytes of the kCertSize bytes at `cert`.
[[nodiscard]] CertConstants check_cert_constants(const uint8_t* cert);

// The certificate's fields as a report lists them: the constant bytes (version,
// cid_mask, tag), then each key's exponent and modulus, image key first.
[[nodiscard]] FieldTable cert_constant_fields();
[[nodiscard]] FieldTable cert_key_fields();

// Writes bytes 0..3: version, cid mask, tag.
void write_cert_constants(uint8_t* cert, uint8_t cid);

} // namespace varnolt::format
