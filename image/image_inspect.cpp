#include "image/image_inspect.h"

#include "format/aes_key.h"
#include "format/boot_checksum.h"
#include "format/burn_header.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "image/image_digest.h"

#include <algorithm>
#include <new>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

Outcome rsa_outcome(SignatureCheck r) {
    switch (r) {
    case SignatureCheck::Ok:
        return Outcome::Pass;
    case SignatureCheck::Mismatch:
        return Outcome::Mismatch;
    case SignatureCheck::WeakExponent:
        return Outcome::WeakExponent;
    case SignatureCheck::BadKey:
        break;
    }
    return Outcome::BadKey;
}

Outcome tag_outcome(TagCheck t) {
    switch (t) {
    case TagCheck::Ok:
        return Outcome::Pass;
    case TagCheck::Mismatch:
        return Outcome::Mismatch;
    case TagCheck::BadCounter:
        return Outcome::BadCounter;
    case TagCheck::NoKey:
        return Outcome::NoKey;
    case TagCheck::NotReached:
        return Outcome::NotReached;
    case TagCheck::Error:
        break;
    }
    return Outcome::Error;
}

Outcome constants_outcome(CertConstants c) {
    switch (c) {
    case CertConstants::Ok:
        return Outcome::Pass;
    case CertConstants::BadVersion:
        return Outcome::BadVersion;
    case CertConstants::BadTag:
        return Outcome::BadTag;
    case CertConstants::BadCidMask:
        break;
    }
    return Outcome::BadCidMask;
}

void fingerprint(const uint8_t* n, uint8_t out[kFingerprintSize], bool& ok) {
    uint8_t digest[format::kSha256Size];
    ok = ok && format::sha256(n, format::kRsaNumberSize, digest) == 0;
    std::copy(digest, digest + kFingerprintSize, out);
}

} // namespace

ImageState image_state(const uint8_t* header) {
    const uint8_t low = flags_low_byte(header);
    const bool s = (low & FLAG_SIGNED) != 0;
    const bool e = (low & FLAG_ENCRYPTED) != 0;
    return s && e ? ImageState::SignedEncrypted
           : s    ? ImageState::Signed
           : e    ? ImageState::Encrypted
                  : ImageState::Plain;
}

bool read_certificate(const uint8_t* cert, CertificateInfo& out) {
    out = CertificateInfo{};
    out.version = cert[format::kCertVersionOffset];
    out.cid_mask = cert[format::kCertCidMaskOffset];
    out.tag = read_le16(cert + format::kCertTagOffset);
    out.image_e = read_le32(cert + format::kCertImageEOffset);
    out.root_e = read_le32(cert + format::kCertRootEOffset);
    bool ok = true;
    fingerprint(cert + format::kCertImageNOffset, out.image_n_fingerprint, ok);
    fingerprint(cert + format::kCertRootNOffset, out.root_n_fingerprint, ok);
    return ok && format::sha256(cert + format::kRootKeyFieldsOffset, format::kRootKeyFieldsSize,
                                out.key_hash) == 0;
}

bool inspect_image(const uint8_t* file, size_t size, ImageReport& out) {
    out = ImageReport{};
    out.where = locate_image(file, size);
    if (!image_header_found(out.where))
        return true;
    const uint8_t* h = out.where.data;
    const size_t s = out.where.size;
    out.state = image_state(h);
    out.computed_header_crc = compute_header_crc(h);
    const uint32_t code_length = field(h, kCodeLengthOffset);
    const uint8_t low = flags_low_byte(h);
    const bool is_signed = (low & FLAG_SIGNED) != 0;
    const bool is_encrypted = (low & FLAG_ENCRYPTED) != 0;
    out.expected_size = expected_image_size(h);
    out.encrypt_info_erased = encrypt_info_erased(h);
    out.reserved_erased = reserved_bytes_erased(h);

    if (!is_encrypted && uint64_t(s) >= plain_image_size(code_length)) {
        out.code_crc_known = true;
        out.computed_code_crc = boot_checksum32(h + kHeaderSize, code_length, kBootChecksumInitial);
    }
    if (is_signed && uint64_t(s) == out.expected_size) {
        const uint8_t* cert = h + kHeaderSize + code_length;
        // Signed after encryption, the certificate stands in clear; signed
        // before, it is ciphertext and its constant bytes do not show.
        if (!is_encrypted || check_cert_constants(cert) == CertConstants::Ok) {
            out.has_certificate = true;
            if (!read_certificate(cert, out.cert))
                return false;
        }
    }
    return true;
}

bool VerifyReport::passed() const {
    return !checks.empty() && std::none_of(checks.begin(), checks.end(),
                                           [](const CheckResult& c) { return c.failed(); });
}

bool verify_image(const uint8_t* file, size_t size, const VerifyKeys& keys, VerifyReport& out) {
    out = VerifyReport{};
    try {
        auto add = [&out](CheckId id, Outcome o, uint64_t stored = 0, uint64_t computed = 0) {
            out.checks.push_back({id, o, stored, computed});
        };
        out.where = locate_image(file, size);
        const LocatedImage& w = out.where;
        if (w.is_burn_image) {
            const BurnHeader& b = w.burn;
            add(CheckId::BurnChecksum, b.crc_ok() ? Outcome::Pass : Outcome::Mismatch, b.burn_crc,
                b.computed_crc);
            add(CheckId::BurnOffset, b.offset_ok ? Outcome::Pass : Outcome::BadOffset,
                b.image_offset, size);
            add(CheckId::BurnCopy,
                !b.copy_in_file ? Outcome::NotReached
                : b.copy_ok     ? Outcome::Pass
                                : Outcome::Mismatch,
                b.image_offset / 2);
        }
        if (w.data == nullptr || w.size < kHeaderSize) {
            const Outcome o = w.data == nullptr ? Outcome::NotReached : Outcome::TooShort;
            add(CheckId::HeaderCrc, o);
            add(CheckId::ImageSize, o, w.size, kHeaderSize);
            return true;
        }

        const uint8_t* h = w.data;
        const size_t s = w.size;
        // The checks still run on what stands there: they all fail.
        out.state = image_header_found(w) ? image_state(h) : ImageState::NoHeader;
        out.flags = field(h, kFlagsOffset);
        const uint8_t low = flags_low_byte(h);
        const bool is_signed = (low & FLAG_SIGNED) != 0;
        const bool is_encrypted = (low & FLAG_ENCRYPTED) != 0;
        const uint32_t code_length = field(h, kCodeLengthOffset);

        add(CheckId::HeaderCrc, header_crc_ok(h) ? Outcome::Pass : Outcome::Mismatch,
            field(h, kHeaderCrcOffset), compute_header_crc(h));

        const uint64_t expected = expected_image_size(h);
        const bool size_ok = uint64_t(s) == expected;
        if (!known_flags(out.flags))
            add(CheckId::ImageSize, Outcome::UnknownFlags, out.flags);
        else
            add(CheckId::ImageSize, size_ok ? Outcome::Pass : Outcome::WrongSize, s, expected);

        OpenedImage opened;
        if (is_encrypted) {
            const bool have_key = AesKey::from(keys.aes_key, keys.aes_key_size).has_value();
            const uint32_t key_size = field(h, kKeySizeOffset);
            add(CheckId::KeySize,
                !have_key                       ? Outcome::NoKey
                : key_size == keys.aes_key_size ? Outcome::Pass
                                                : Outcome::Mismatch,
                key_size, keys.aes_key_size);
            if (!open_encrypted(h, s, keys.aes_key, keys.aes_key_size, opened))
                return false;
            add(CheckId::HeaderTag, tag_outcome(opened.header_tag));
            add(CheckId::CodeTag, tag_outcome(opened.code_tag));
            out.order = opened.order;
            out.order_from_tag = is_signed && opened.code_tag == TagCheck::Ok;
        }

        // Where the certificate and the signature stand, and the range the
        // signature covers.
        const uint8_t* cert = nullptr;
        const uint8_t* signature = nullptr;
        const uint8_t* signed_data = nullptr;
        size_t signed_size = 0;
        Bytes before_encryption;
        Outcome missing = Outcome::NotSigned;
        if (!is_signed) {
            missing = Outcome::NotSigned;
        } else if (!size_ok) {
            missing = Outcome::NotReached;
        } else if (!is_encrypted) {
            cert = h + kHeaderSize + code_length;
            signature = cert + kCertSize;
            signed_data = h;
            signed_size = s - kSignatureSize;
        } else if (opened.order == ProtectionOrder::SignedThenEncrypted) {
            // Signed before encrypt_info was filled: the header as it stood
            // then (encrypt_info 0xFF, as the pre-header leaves it), the code
            // and the certificate, all in clear.
            before_encryption.reserve(s - kSignatureSize);
            before_encryption.assign(h, h + kHeaderSize);
            std::fill(before_encryption.begin() + kEncryptInfoOffset, before_encryption.end(),
                      0xFF);
            before_encryption.insert(before_encryption.end(), opened.plain.begin(),
                                     opened.plain.end() - std::ptrdiff_t(kSignatureSize));
            cert = before_encryption.data() + kHeaderSize + code_length;
            signature = opened.plain.data() + code_length + kCertSize;
            signed_data = before_encryption.data();
            signed_size = before_encryption.size();
        } else {
            const uint8_t* clear = h + kHeaderSize + code_length;
            if (opened.order == ProtectionOrder::EncryptedThenSigned ||
                check_cert_constants(clear) == CertConstants::Ok) {
                out.order = ProtectionOrder::EncryptedThenSigned;
                cert = clear;
                signature = cert + kCertSize;
                signed_data = h;
                signed_size = s - kSignatureSize;
            } else {
                missing =
                    opened.code_tag == TagCheck::NoKey ? Outcome::NoKey : Outcome::Undecrypted;
            }
        }

        // Without a burnt key hash the boot ROM asks an unsigned image for
        // no signature.
        if (missing == Outcome::NotSigned && keys.key_hash == nullptr)
            missing = Outcome::Skipped;
        if (cert == nullptr) {
            for (CheckId id : {CheckId::CertConstants, CheckId::KeyHash, CheckId::CertSignature,
                               CheckId::ImageSignature})
                add(id, id == CheckId::KeyHash && keys.key_hash == nullptr ? Outcome::Skipped
                                                                           : missing);
        } else {
            add(CheckId::CertConstants, constants_outcome(check_cert_constants(cert)),
                read_le32(cert));
            uint8_t digest[format::kSha256Size];
            if (format::sha256(cert + format::kRootKeyFieldsOffset, format::kRootKeyFieldsSize,
                               digest) != 0)
                add(CheckId::KeyHash, Outcome::Error);
            else if (keys.key_hash == nullptr)
                add(CheckId::KeyHash, Outcome::Skipped);
            else
                add(CheckId::KeyHash,
                    std::equal(digest, digest + format::kSha256Size, keys.key_hash)
                        ? Outcome::Pass
                        : Outcome::Mismatch);

            const uint32_t root_e = read_le32(cert + format::kCertRootEOffset);
            if (format::sha256(cert, format::kCertSignedSize, digest) != 0)
                add(CheckId::CertSignature, Outcome::Error);
            else
                add(CheckId::CertSignature,
                    rsa_outcome(verify_digest_reversed(cert + format::kCertRootNOffset, root_e,
                                                       digest,
                                                       cert + format::kCertSignatureOffset)),
                    root_e);

            const uint32_t image_e = read_le32(cert + format::kCertImageEOffset);
            DigestStage stage = DigestStage::Whole;
            if (image_digest(signed_data, signed_size, digest, stage) != 0)
                add(CheckId::ImageSignature, Outcome::Error);
            else
                add(CheckId::ImageSignature,
                    rsa_outcome(verify_digest_reversed(cert + format::kCertImageNOffset, image_e,
                                                       digest, signature)),
                    image_e);
        }

        // code_crc over the code in clear. The boot ROM looks at it only with
        // FLAG_CODE_CRC, which signing and encryption clear; the pre-header
        // writes it either way, so it still matches in an intact image.
        const uint32_t stored_crc = field(h, kCodeCrcOffset);
        const uint8_t* code = nullptr;
        Outcome no_code = Outcome::NotReached;
        if (!size_ok)
            no_code = Outcome::NotReached;
        else if (!is_encrypted)
            code = h + kHeaderSize;
        else if (opened.code_tag == TagCheck::Ok)
            code = opened.plain.data();
        else
            no_code = opened.code_tag == TagCheck::NoKey ? Outcome::NoKey : Outcome::Undecrypted;
        if (code != nullptr) {
            const uint32_t crc = boot_checksum32(code, code_length, kBootChecksumInitial);
            add(CheckId::CodeCrc, crc == stored_crc ? Outcome::Pass : Outcome::Mismatch, stored_crc,
                crc);
        } else {
            add(CheckId::CodeCrc, no_code, stored_crc);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace varnolt::image
