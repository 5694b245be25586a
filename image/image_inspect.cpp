/*
 * Reports what an image holds and runs the boot checks on it. Both jobs go through an ImageReader:
 * read_start() gives the header and its place, then scan() goes over the rest and gathers
 * checksum, trailer and, on request, digests and tags. record_facts() turns this into an
 * ImageReport; verify_scan() turns it into a list of check results and can fill an ImageReport
 * from the same scan. A failed check is an entry in that list, while the returned ScanStatus tells
 * whether the work could be carried out.
 */
#include "image/image_inspect.h"

#include "format/aes_key.h"
#include "format/boot_checksum.h"
#include "format/burn_header.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "image/image_digest.h"
#include "image/image_scan.h"

#include <algorithm>
#include <new>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

// BadKey shares the return after the switch, so a value outside the enumerators also ends as a
// failure and not as Pass.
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

} // namespace

// Looks at two bits only: 0x1C has both and gives SignedEncrypted, 0x14 gives Encrypted, 0x0C
// gives Signed, and 0x01 or 0x04 alone gives Plain.
ImageState image_state(const uint8_t* header) {
    const uint8_t low = flags_low_byte(header);
    const bool s = (low & FLAG_SIGNED) != 0;
    const bool e = (low & FLAG_ENCRYPTED) != 0;
    return s && e ? ImageState::SignedEncrypted
           : s    ? ImageState::Signed
           : e    ? ImageState::Encrypted
                  : ImageState::Plain;
}

// `cert` must have kCertSize readable bytes. Wrong constants are recorded in constants_ok and do
// not make the call fail; false means that the key hash could not be computed.
bool read_certificate(const uint8_t* cert, CertificateInfo& out) {
    out = CertificateInfo{};
    std::copy(cert, cert + kCertSize, out.bytes);
    out.constants_ok = check_cert_constants(cert) == CertConstants::Ok;
    return format::sha256(cert + kRootKeyFieldsOffset, kRootKeyFieldsSize, out.key_hash) == 0;
}

namespace {

// What inspection finds, from the start of the file and, where an image
// header was found, the scan after it. The scan may have been made with an
// AES key (verification's): the code's checksum is taken only where the code
// stands in clear, as a scan without a key gives it. False only when SHA-256
// failed.
bool record_facts(const ImageStart& st, const ScanResult* scan, ImageReport& out) {
    out = ImageReport{};
    out.header = st.header;
    out.where = st.where;
    out.file_size = st.file_size;
    out.size_unknown = st.size_unknown;
    // Everything below reads header fields, so without a whole, recognized header the report keeps
    // its place and size facts and leaves the rest at their defaults.
    if (st.where.data == nullptr || st.header_bytes < kHeaderSize || !image_header_found(st.where))
        return true;
    const uint8_t* h = st.header->data();
    out.state = image_state(h);
    out.computed_header_crc = compute_header_crc(h);
    const bool is_signed = (flags_low_byte(h) & FLAG_SIGNED) != 0;
    const bool is_encrypted = (flags_low_byte(h) & FLAG_ENCRYPTED) != 0;
    out.expected_size = expected_image_size(h);
    out.encrypt_info_erased = encrypt_info_erased(h);
    out.reserved_erased = reserved_bytes_erased(h);
    if (scan == nullptr)
        return true;
    // Two conditions: the file has the size its header calls for, and that size is one the boot
    // ROM can handle at this offset.
    out.size_ok = out.where.size == out.expected_size && boot_rom_size(h, out.where.offset);
    out.code_crc_known = scan->code_crc_known && !is_encrypted;
    // Zero stands for unknown here, so readers of the report must look at code_crc_known first.
    out.computed_code_crc = out.code_crc_known ? scan->code_crc : 0;
    if (is_signed && scan->has_trailer) {
        const uint8_t* cert = scan->trailer.data();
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

} // namespace

ScanStatus inspect_image(ByteSource& source, ImageReport& out) {
    out = ImageReport{};
    ImageReader reader(source);
    ImageStart st;
    if (const ScanStatus s = reader.read_start(st, nullptr); s != ScanStatus::Ok)
        return s;
    if (st.where.data == nullptr || st.header_bytes < kHeaderSize ||
        !image_header_found(st.where)) {
        // Nothing more is read: there is no image to measure.
        reader.finish_size(st);
        return record_facts(st, nullptr, out) ? ScanStatus::Ok : ScanStatus::NoMemory;
    }
    ScanResult scan;
    // The default request carries no key and does not ask for digests, which inspection has no use
    // for.
    if (const ScanStatus s = reader.scan(st, ScanRequest{}, scan); s != ScanStatus::Ok)
        return s;
    // At this point a false from record_facts() means a failed SHA-256, which is passed on as
    // NoMemory.
    return record_facts(st, &scan, out) ? ScanStatus::Ok : ScanStatus::NoMemory;
}

bool inspect_image(const uint8_t* file, size_t size, ImageReport& out) {
    MemorySource source(file, size);
    return inspect_image(source, out) == ScanStatus::Ok;
}

bool VerifyReport::passed() const {
    // none_of is true for an empty list, so the empty test keeps a report without checks from
    // passing. The burn checks are added before the scan, so a list cut short by a read failure
    // can hold passes alone: look at the ScanStatus before calling this.
    return !checks.empty() && std::none_of(checks.begin(), checks.end(),
                                           [](const CheckResult& c) { return c.failed(); });
}

namespace {

// Verification, and with `facts` inspection too, from one reading.
ScanStatus verify_scan(ByteSource& source, const VerifyKeys& keys, VerifyReport& out,
                       ImageReport* facts) {
    out = VerifyReport{};
    // Growing the list of checks can throw; the handler at the end turns that into NoMemory, and
    // `out` may then hold only some of the checks.
    try {
        auto add = [&out](CheckId id, Outcome o, uint64_t stored = 0, uint64_t computed = 0) {
            out.checks.push_back({id, o, stored, computed});
        };
        ImageReader reader(source);
        ImageStart st;
        if (const ScanStatus s = reader.read_start(st, nullptr); s != ScanStatus::Ok)
            return s;
        out.header = st.header;
        // This is about missing bytes, not about the magic: 256 bytes that are no image header
        // still go on to the full run of checks.
        const bool no_header = st.where.data == nullptr || st.header_bytes < kHeaderSize;
        if (no_header)
            reader.finish_size(st);
        out.where = st.where;
        out.file_size = st.file_size;
        out.size_unknown = st.size_unknown;
        // A reference, so it follows when out.where is assigned again after the scan; w.size read
        // before and after that point may differ.
        const LocatedImage& w = out.where;
        if (w.is_burn_image) {
            const BurnHeader& b = w.burn;
            add(CheckId::BurnChecksum, b.crc_ok() ? Outcome::Pass : Outcome::Mismatch, b.burn_crc,
                b.computed_crc);
            add(CheckId::BurnOffset, b.offset_ok ? Outcome::Pass : Outcome::BadOffset,
                b.image_offset, out.file_size);
            // NotReached means the file does not hold the copy, Mismatch that it does and the copy
            // is wrong. The recorded position is half the image offset: 0x2000 is reported as
            // 0x1000.
            add(CheckId::BurnCopy,
                !b.copy_in_file ? Outcome::NotReached
                : b.copy_ok     ? Outcome::Pass
                                : Outcome::Mismatch,
                b.image_offset / 2);
        }
        if (no_header) {
            if (facts != nullptr && !record_facts(st, nullptr, *facts))
                return ScanStatus::NoMemory;
            // NotReached when no image data was located at all, TooShort when some was but less
            // than a header. For 100 bytes the size entry holds 100 against 256.
            const Outcome o = w.data == nullptr ? Outcome::NotReached : Outcome::TooShort;
            add(CheckId::HeaderCrc, o);
            add(CheckId::ImageSize, o, w.size, kHeaderSize);
            return ScanStatus::Ok;
        }

        const uint8_t* h = st.header->data();
        // The checks still run on what stands there: they all fail.
        out.state = image_header_found(w) ? image_state(h) : ImageState::NoHeader;
        out.flags = le32_at(h, kFlagsOffset);
        const uint8_t low = flags_low_byte(h);
        const bool is_signed = (low & FLAG_SIGNED) != 0;
        const bool is_encrypted = (low & FLAG_ENCRYPTED) != 0;

        // A key that is neither 16 nor 32 bytes gives no AesKey, so it is treated below like a
        // missing key.
        const std::optional<AesKey> aes = AesKey::from(keys.aes_key, keys.aes_key_size);
        ScanRequest request;
        request.key = aes ? &*aes : nullptr;
        // The signature checks further down compare against these digests, so they must be asked
        // for before the scan.
        request.digests = true;
        ScanResult scan;
        if (const ScanStatus s = reader.scan(st, request, scan); s != ScanStatus::Ok)
            return s;
        if (facts != nullptr && !record_facts(st, &scan, *facts))
            return ScanStatus::NoMemory;
        // Copied a second time because the first copy was made before the scan had read the rest
        // of the file.
        out.where = st.where;
        out.file_size = st.file_size;
        out.size_unknown = st.size_unknown;
        const size_t s = w.size;

        add(CheckId::HeaderCrc, header_crc_ok(h) ? Outcome::Pass : Outcome::Mismatch,
            le32_at(h, kHeaderCrcOffset), compute_header_crc(h));

        const uint64_t expected = expected_image_size(h);
        // The scan's verdict also decides below whether the trailer and the code can be examined
        // at all.
        const bool size_ok = scan.size_ok;
        // The expected size depends on the flags, so with an unknown flags word the word itself is
        // recorded in place of a size comparison.
        if (!known_flags(out.flags))
            add(CheckId::ImageSize, Outcome::UnknownFlags, out.flags);
        else
            add(CheckId::ImageSize, size_ok ? Outcome::Pass : Outcome::WrongSize, s, expected);

        if (is_encrypted) {
            const uint32_t key_size = le32_at(h, kKeySizeOffset);
            // Compares the header's field with the length of the given key: a field of 16 with a
            // 32-byte key is a Mismatch, whatever the tags say.
            add(CheckId::KeySize,
                !aes                            ? Outcome::NoKey
                : key_size == keys.aes_key_size ? Outcome::Pass
                                                : Outcome::Mismatch,
                key_size, keys.aes_key_size);
            add(CheckId::HeaderTag, tag_outcome(scan.header_tag));
            add(CheckId::CodeTag, tag_outcome(scan.code_tag));
            out.order = scan.order;
            // With both flags set the header alone does not tell which protection came first; a
            // code tag that verifies settles it. An order taken from a clear certificate below
            // leaves this false.
            out.order_from_tag = is_signed && scan.code_tag == TagCheck::Ok;
        }

        // Where the certificate and the signature stand, and the digest of
        // the range the signature covers.
        const uint8_t* cert = nullptr;
        const uint8_t* signature = nullptr;
        const uint8_t* digest = nullptr;
        // The outcome the certificate and signature checks get when no certificate can be
        // examined; each branch that leaves `cert` null sets its own reason.
        Outcome missing = Outcome::NotSigned;
        if (!is_signed) {
            missing = Outcome::NotSigned;
        } else if (!size_ok) {
            // With a wrong size the trailer's position cannot be relied on, so nothing is read
            // from it.
            missing = Outcome::NotReached;
        } else if (!is_encrypted) {
            cert = scan.trailer.data();
            digest = scan.digest_known ? scan.digest : nullptr;
        } else if (scan.order == ProtectionOrder::SignedThenEncrypted) {
            // Signed before encrypt_info was filled: the header as it stood
            // then, the code and the certificate, all in clear.
            cert = scan.plain_trailer.data();
            digest = scan.plain_digest_known ? scan.plain_digest : nullptr;
        } else {
            const uint8_t* clear = scan.trailer.data();
            // Even when the tag gave no answer, for instance without a key, a certificate whose
            // constants show in clear means the image was signed after encryption.
            if (scan.order == ProtectionOrder::EncryptedThenSigned ||
                check_cert_constants(clear) == CertConstants::Ok) {
                out.order = ProtectionOrder::EncryptedThenSigned;
                cert = clear;
                digest = scan.digest_known ? scan.digest : nullptr;
            } else {
                // NoKey tells the user to supply a key; Undecrypted means the code tag did not
                // verify for another reason.
                missing = scan.code_tag == TagCheck::NoKey ? Outcome::NoKey : Outcome::Undecrypted;
            }
        }
        // Either trailer holds the certificate and, right behind its 780 bytes, the signature.
        if (cert != nullptr)
            signature = cert + kCertSize;

        // Without a burnt key hash the boot ROM asks an unsigned image for
        // no signature.
        if (missing == Outcome::NotSigned && keys.key_hash == nullptr)
            missing = Outcome::Skipped;
        // Both branches add the same four checks, so the list names them whether or not a
        // certificate was found. The key hash is Skipped when the caller gave none, even if the
        // other three have a different reason.
        if (cert == nullptr) {
            for (CheckId id : {CheckId::CertConstants, CheckId::KeyHash, CheckId::CertSignature,
                               CheckId::ImageSignature})
                add(id, id == CheckId::KeyHash && keys.key_hash == nullptr ? Outcome::Skipped
                                                                           : missing);
        } else {
            // A failure here does not stop the checks that follow; each result is recorded on its
            // own.
            add(CheckId::CertConstants, constants_outcome(check_cert_constants(cert)),
                le32_at(cert, kCertVersionOffset));
            uint8_t hash[format::kSha256Size];
            if (format::sha256(cert + format::kRootKeyFieldsOffset, format::kRootKeyFieldsSize,
                               hash) != 0)
                add(CheckId::KeyHash, Outcome::Error);
            else if (keys.key_hash == nullptr)
                add(CheckId::KeyHash, Outcome::Skipped);
            else
                add(CheckId::KeyHash,
                    std::equal(hash, hash + format::kSha256Size, keys.key_hash)
                        ? Outcome::Pass
                        : Outcome::Mismatch);

            const uint32_t root_e = le32_at(cert, kCertRootEOffset);
            // The root key comes from the certificate itself, so a pass shows only that the
            // certificate agrees with its own root key. The KeyHash check ties that key to the
            // hash the caller gave.
            if (format::sha256(cert, format::kCertSignedSize, hash) != 0)
                add(CheckId::CertSignature, Outcome::Error);
            else
                add(CheckId::CertSignature,
                    rsa_outcome(verify_digest_reversed(cert + format::kCertRootNOffset, root_e,
                                                       hash, cert + format::kCertSignatureOffset)),
                    root_e);

            // The last link: the image key, covered by the certificate's signature, must verify
            // the image digest.
            const uint32_t image_e = le32_at(cert, kCertImageEOffset);
            // A missing digest means it could not be computed, which is an Error and not a
            // Mismatch.
            if (digest == nullptr)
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
        const uint32_t stored_crc = le32_at(h, kCodeCrcOffset);
        // Stays NotReached also when the size is right and the code readable but the scan has no
        // checksum for it.
        Outcome no_code = Outcome::NotReached;
        bool have_code = false;
        if (!size_ok)
            no_code = Outcome::NotReached;
        else if (!is_encrypted || scan.code_tag == TagCheck::Ok)
            have_code = scan.code_crc_known;
        else
            no_code = scan.code_tag == TagCheck::NoKey ? Outcome::NoKey : Outcome::Undecrypted;
        if (have_code) {
            const uint32_t crc = scan.code_crc;
            add(CheckId::CodeCrc, crc == stored_crc ? Outcome::Pass : Outcome::Mismatch, stored_crc,
                crc);
        } else {
            add(CheckId::CodeCrc, no_code, stored_crc);
        }
        return ScanStatus::Ok;
    } catch (const std::bad_alloc&) {
        return ScanStatus::NoMemory;
    }
}

} // namespace

ScanStatus verify_image(ByteSource& source, const VerifyKeys& keys, VerifyReport& out) {
    return verify_scan(source, keys, out, nullptr);
}

// Fills both reports from one pass, so a source that can be read only once serves for both.
ScanStatus verify_and_inspect(ByteSource& source, const VerifyKeys& keys, VerifyReport& verify,
                              ImageReport& facts) {
    return verify_scan(source, keys, verify, &facts);
}

// True means the checks could be run, not that they succeeded; VerifyReport::passed() answers
// that.
bool verify_image(const uint8_t* file, size_t size, const VerifyKeys& keys, VerifyReport& out) {
    MemorySource source(file, size);
    return verify_image(source, keys, out) == ScanStatus::Ok;
}

} // namespace varnolt::image
