#include "image/image_inspect.h"

#include "common/ossl.h"
#include "image/boot_checksum.h"
#include "image/image_digest.h"
#include "image/image_header.h"
#include "keys/image_key_cert.h"
#include "media/burn_image.h"
#include "media/preheader.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <new>

namespace varnolt::image {
namespace {

using namespace varnolt::media;

constexpr uint32_t kCrcInitial = 0xFFFFFFFF;

constexpr HeaderField kFields[] = {
    {"magic", kMagicOffset, 4, 1, false},
    {"flags", kFlagsOffset, 4, 1, false},
    {"load_address", kLoadAddressOffset, 4, 1, false},
    {"code_length", kCodeLengthOffset, 4, 1, false},
    {"code_word1", kCodeWord1Offset, 4, 1, false},
    {"code_crc", kCodeCrcOffset, 4, 1, false},
    {"key_size", kKeySizeOffset, 4, 1, false},
    {"spi_clk_freq", kSpiClkFreqOffset, 4, 1, true},
    {"spi_egran_cmd", kSpiEgranCmdOffset, 4, 1, true},
    {"qspi_enable", kQspiEnableOffset, 1, 1, true},
    {"rsta_cmd", kRstaCmdOffset, 1, 1, true},
    {"wsta_cmd", kWstaCmdOffset, 1, 1, true},
    {"sn_freg", kSnFregOffset, 1, 1, true},
    {"qe_bit", kQeBitOffset, 1, 1, true},
    {"instruction", kInstructionOffset, 1, 1, true},
    {"ins_lines", kInsLinesOffset, 1, 1, true},
    {"addr_lines", kAddrLinesOffset, 1, 1, true},
    {"dummy_cycles", kDummyCyclesOffset, 1, 1, true},
    {"data_lines", kDataLinesOffset, 1, 1, true},
    {"sn_badblock", kSnBadblockOffset, 4, uint8_t(kBadBlockCount), true},
    {"emmc_clk_freq", kEmmcClkFreqOffset, 4, 1, true},
    {"emmc_bus_width", kEmmcBusWidthOffset, 4, 1, true},
    {"emmc_cfg", kEmmcCfgOffset, 4, 1, true},
    {"ahbpll_reg", kAhbpllRegOffset, 4, 1, true},
    {"cpupll_reg", kCpupllRegOffset, 4, 1, true},
    {"buscfg_reg", kBuscfgRegOffset, 4, 1, true},
    {"pll_on_delay", kPllOnDelayOffset, 4, 1, true},
    {"pll_off_delay", kPllOffDelayOffset, 2, 1, true},
    {"ehse_src", kEhseSrcOffset, 1, 1, true},
    {"ehse_div", kEhseDivOffset, 1, 1, true},
    {"efuse_delay", kEfuseDelayOffset, 4, 1, true},
    {"spi_sample_delay", kSpiSampleDelayOffset, 4, 1, true},
    {"speed_mode", kSpeedModeOffset, 4, 1, true},
    {"header_crc", kHeaderCrcOffset, 4, 1, false},
};

// Reserved ranges lie between the fields and inside the checksummed bytes.
static_assert(kReservedHeaderBytes[0].offset == kDataLinesOffset + 1 &&
              kReservedHeaderBytes[0].offset + kReservedHeaderBytes[0].size == kSnBadblockOffset);
static_assert(kReservedHeaderBytes[1].offset == kSpeedModeOffset + 4 &&
              kReservedHeaderBytes[1].offset + kReservedHeaderBytes[1].size == kHeaderCrcOffset);

bool all_ff(const uint8_t* p, size_t size) {
    return std::all_of(p, p + size, [](uint8_t b) { return b == 0xFF; });
}

enum class Rsa { Ok, Mismatch, BadKey, WeakExponent };

// Verifies a byte-reversed RSASSA-PKCS1-v1_5 SHA-256 signature over `digest`
// with the public key (n little-endian in 256 bytes, e), through OpenSSL's
// verification API. OpenSSL takes e = 1, which makes the padded digest itself
// a valid signature, so the exponent is judged first.
Rsa verify_reversed(const uint8_t* n_le, uint32_t e, const uint8_t digest[keys::kSha256Size],
                    const uint8_t* reversed) {
    if (!keys::public_exponent_usable(e))
        return Rsa::WeakExponent;
    ossl::BignumPtr n_bn(BN_lebin2bn(n_le, int(keys::kRsaNumberSize), nullptr));
    ossl::BignumPtr e_bn(BN_new());
    ossl::ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!n_bn || !e_bn || !bld || BN_set_word(e_bn.get(), e) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n_bn.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e_bn.get()) != 1) {
        ERR_clear_error();
        return Rsa::BadKey;
    }
    ossl::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        ERR_clear_error();
        return Rsa::BadKey;
    }
    ossl::PkeyPtr key(raw);
    ossl::PkeyCtxPtr vctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!vctx || EVP_PKEY_verify_init(vctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(vctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(vctx.get(), EVP_sha256()) != 1) {
        ERR_clear_error();
        return Rsa::BadKey;
    }
    // Stored least significant byte first; RFC 8017 gives it big-endian.
    uint8_t signature[keys::kRsaNumberSize];
    std::reverse_copy(reversed, reversed + keys::kRsaNumberSize, signature);
    const int r =
        EVP_PKEY_verify(vctx.get(), signature, sizeof signature, digest, keys::kSha256Size);
    ERR_clear_error();
    return r == 1 ? Rsa::Ok : Rsa::Mismatch;
}

Outcome rsa_outcome(Rsa r) {
    switch (r) {
    case Rsa::Ok:
        return Outcome::Pass;
    case Rsa::Mismatch:
        return Outcome::Mismatch;
    case Rsa::WeakExponent:
        return Outcome::WeakExponent;
    case Rsa::BadKey:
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
    uint8_t digest[keys::kSha256Size];
    ok = ok && keys::sha256(n, keys::kRsaNumberSize, digest) == 0;
    std::copy(digest, digest + kFingerprintSize, out);
}

} // namespace

LocatedImage locate_image(const uint8_t* file, size_t size) {
    LocatedImage r;
    r.data = file;
    r.size = size;
    if (size < kBurnHeaderSize || read_le32(file + kBurnMagicOffset) != kBurnMagic)
        return r;
    BurnHeader b;
    b.magic = kBurnMagic;
    b.image_offset = read_le32(file + kImageOffsetOffset);
    b.pagesize = read_le32(file + kPageSizeOffset);
    b.pagespblock = read_le32(file + kPagesPerBlockOffset);
    b.burn_crc = read_le32(file + kBurnCrcOffset);
    b.computed_crc = boot_checksum32(file, uint32_t(kBurnCrcOffset), kCrcInitial);
    // An image whose first bytes happen to spell "HDRO" stays an image.
    if (!b.crc_ok() && size >= kHeaderSize && header_crc_ok(file))
        return r;

    r.is_burn_image = true;
    b.offset_ok =
        b.image_offset % 2 == 0 && b.image_offset >= 2 * kBurnHeaderSize && b.image_offset <= size;
    const size_t unit = b.image_offset / 2;
    b.copy_in_file = unit >= kBurnHeaderSize && unit + kBurnHeaderSize <= size;
    b.copy_ok = b.copy_in_file && std::equal(file, file + kBurnHeaderSize, file + unit);
    r.burn = b;
    if (b.offset_ok) {
        r.offset = b.image_offset;
        r.data = file + r.offset;
        r.size = size - r.offset;
    } else {
        r.data = nullptr;
        r.size = 0;
    }
    return r;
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

ImageState image_state(const uint8_t* header) {
    const uint8_t low = flags_low_byte(header);
    const bool s = (low & FLAG_SIGNED) != 0;
    const bool e = (low & FLAG_ENCRYPTED) != 0;
    return s && e ? ImageState::SignedEncrypted
           : s    ? ImageState::Signed
           : e    ? ImageState::Encrypted
                  : ImageState::Plain;
}

bool image_header_found(const LocatedImage& where) {
    return where.data != nullptr && where.size >= kHeaderSize &&
           (field(where.data, kMagicOffset) == kMagic || header_crc_ok(where.data));
}

bool known_flags(uint32_t flags) {
    return flags == 0 || flags == FLAG_CODE_CRC || flags == kFlagsEncrypted ||
           flags == kFlagsSigned || flags == kFlagsSignedEncrypted;
}

CertConstants check_cert_constants(const uint8_t* cert) {
    if (cert[keys::kCertVersionOffset] != keys::kCertVersion)
        return CertConstants::BadVersion;
    if (read_le16(cert + keys::kCertTagOffset) != keys::kCertTag)
        return CertConstants::BadTag;
    const uint8_t mask = cert[keys::kCertCidMaskOffset];
    // 2^cid - 1 for cid 0 to 4.
    if (mask > 0x0F || (mask & (mask + 1)) != 0)
        return CertConstants::BadCidMask;
    return CertConstants::Ok;
}

bool read_certificate(const uint8_t* cert, CertificateInfo& out) {
    out = CertificateInfo{};
    out.version = cert[keys::kCertVersionOffset];
    out.cid_mask = cert[keys::kCertCidMaskOffset];
    out.tag = read_le16(cert + keys::kCertTagOffset);
    out.image_e = read_le32(cert + keys::kCertImageEOffset);
    out.root_e = read_le32(cert + keys::kCertRootEOffset);
    bool ok = true;
    fingerprint(cert + keys::kCertImageNOffset, out.image_n_fingerprint, ok);
    fingerprint(cert + keys::kCertRootNOffset, out.root_n_fingerprint, ok);
    return ok && keys::sha256(cert + keys::kRootKeyFieldsOffset, keys::kRootKeyFieldsSize,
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
    out.expected_size = is_signed ? signed_image_size(code_length) : plain_image_size(code_length);
    out.encrypt_info_erased = all_ff(h + kEncryptInfoOffset, kEncryptInfoSize);
    out.reserved_erased = true;
    for (const ByteRange& r : kReservedHeaderBytes)
        out.reserved_erased = out.reserved_erased && all_ff(h + r.offset, r.size);

    if (!is_encrypted && uint64_t(s) >= plain_image_size(code_length)) {
        out.code_crc_known = true;
        out.computed_code_crc = boot_checksum32(h + kHeaderSize, code_length, kCrcInitial);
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

        const uint64_t expected =
            is_signed ? signed_image_size(code_length) : plain_image_size(code_length);
        const bool size_ok = uint64_t(s) == expected;
        if (!known_flags(out.flags))
            add(CheckId::ImageSize, Outcome::UnknownFlags, out.flags);
        else
            add(CheckId::ImageSize, size_ok ? Outcome::Pass : Outcome::WrongSize, s, expected);

        OpenedImage opened;
        if (is_encrypted) {
            const bool have_key =
                keys.aes_key != nullptr && (keys.aes_key_size == 16 || keys.aes_key_size == 32);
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
            uint8_t digest[keys::kSha256Size];
            if (keys::sha256(cert + keys::kRootKeyFieldsOffset, keys::kRootKeyFieldsSize, digest) !=
                0)
                add(CheckId::KeyHash, Outcome::Error);
            else if (keys.key_hash == nullptr)
                add(CheckId::KeyHash, Outcome::Skipped);
            else
                add(CheckId::KeyHash, std::equal(digest, digest + keys::kSha256Size, keys.key_hash)
                                          ? Outcome::Pass
                                          : Outcome::Mismatch);

            const uint32_t root_e = read_le32(cert + keys::kCertRootEOffset);
            if (keys::sha256(cert, keys::kCertSignedSize, digest) != 0)
                add(CheckId::CertSignature, Outcome::Error);
            else
                add(CheckId::CertSignature,
                    rsa_outcome(verify_reversed(cert + keys::kCertRootNOffset, root_e, digest,
                                                cert + keys::kCertSignatureOffset)),
                    root_e);

            const uint32_t image_e = read_le32(cert + keys::kCertImageEOffset);
            DigestStage stage = DigestStage::Whole;
            if (image_digest(signed_data, signed_size, digest, stage) != 0)
                add(CheckId::ImageSignature, Outcome::Error);
            else
                add(CheckId::ImageSignature,
                    rsa_outcome(verify_reversed(cert + keys::kCertImageNOffset, image_e, digest,
                                                signature)),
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
            const uint32_t crc = boot_checksum32(code, code_length, kCrcInitial);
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
