/*
 * Describes the key certificate's fields for reports, and checks or writes its four leading
 * constant bytes.
 */
#include "format/key_cert.h"

#include "common/bytes.h"

namespace varnolt::format {
namespace {

constexpr FieldDescription kConstantFields[] = {
    {"version", kCertVersionOffset, 1, FieldShow::Hex},
    {"cid_mask", kCertCidMaskOffset, 1, FieldShow::Hex},
    {"tag", kCertTagOffset, 2, FieldShow::Hex},
};

// Each exponent is listed before its modulus, the reverse of their order in the certificate; the
// offsets locate the bytes, so row order affects only the listing.
constexpr FieldDescription kKeyFields[] = {
    {"image_e", kCertImageEOffset, kRsaExponentSize, FieldShow::Number},
    {"image_n", kCertImageNOffset, kRsaNumberSize, FieldShow::Fingerprint},
    {"root_e", kCertRootEOffset, kRsaExponentSize, FieldShow::Number},
    {"root_n", kCertRootNOffset, kRsaNumberSize, FieldShow::Fingerprint},
};

} // namespace

FieldTable cert_constant_fields() {
    return field_table(kConstantFields);
}

FieldTable cert_key_fields() {
    return field_table(kKeyFields);
}

CertConstants check_cert_constants(const uint8_t* cert) {
    if (cert[kCertVersionOffset] != kCertVersion)
        return CertConstants::BadVersion;
    if (read_le16(cert + kCertTagOffset) != kCertTag)
        return CertConstants::BadTag;
    // Adding one to a run of low ones carries past them: 0x07 & 0x08 is 0, while 0x05 & 0x06 is 4
    // and is refused. 0xFF passes that test too, so the upper bound is also needed.
    const uint8_t mask = cert[kCertCidMaskOffset];
    // 2^cid - 1 for cid 0 to 4.
    if (mask > cert_cid_mask(kCertMaxCid) || (mask & (mask + 1)) != 0)
        return CertConstants::BadCidMask;
    return CertConstants::Ok;
}

// cid must be 0 to 4: 3 gives mask 0x07, but 5 gives 0x1F, which check_cert_constants refuses.
void write_cert_constants(uint8_t* cert, uint8_t cid) {
    cert[kCertVersionOffset] = kCertVersion;
    cert[kCertCidMaskOffset] = cert_cid_mask(cid);
    write_le16(cert + kCertTagOffset, kCertTag);
}

} // namespace varnolt::format
