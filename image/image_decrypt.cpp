#include "image/image_decrypt.h"

#include "common/ossl.h"
#include "format/aes_key.h"
#include "format/burn_header.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"

#include <openssl/err.h>

#include <algorithm>
#include <new>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

enum class Gcm { Ok, Mismatch, Error };

// AES-GCM decryption with a 12-byte IV, through OpenSSL's decryption API:
// Ok when `tag` authenticates `aad` and `in`; `out` (size bytes) then holds
// the plaintext.
Gcm gcm_open(const AesKey& key, const uint8_t* iv, const uint8_t* aad, size_t aad_size,
             const uint8_t* in, size_t size, uint8_t* out, const uint8_t* tag) {
    ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx.get(), key.gcm_cipher(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kIvSize), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv) == 1;
    int n = 0;
    for (size_t done = 0; ok && done < aad_size; done += kGcmPieceSize) {
        const size_t piece = std::min(kGcmPieceSize, aad_size - done);
        ok = EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad + done, int(piece)) == 1;
    }
    for (size_t done = 0; ok && done < size; done += kGcmPieceSize) {
        const size_t piece = std::min(kGcmPieceSize, size - done);
        ok = EVP_DecryptUpdate(ctx.get(), out + done, &n, in + done, int(piece)) == 1 &&
             size_t(n) == piece;
    }
    uint8_t expected[kTagSize];
    std::copy(tag, tag + kTagSize, expected);
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), expected) == 1;
    if (!ok) {
        ERR_clear_error();
        return Gcm::Error;
    }
    uint8_t tail[16];
    const bool authentic = EVP_DecryptFinal_ex(ctx.get(), tail, &n) == 1;
    ERR_clear_error();
    return authentic ? Gcm::Ok : Gcm::Mismatch;
}

TagCheck tag_check(Gcm r) {
    switch (r) {
    case Gcm::Ok:
        return TagCheck::Ok;
    case Gcm::Mismatch:
        return TagCheck::Mismatch;
    case Gcm::Error:
        break;
    }
    return TagCheck::Error;
}

} // namespace

bool open_encrypted(const uint8_t* image, size_t size, const uint8_t* key, size_t key_size,
                    OpenedImage& out) {
    out = OpenedImage{};
    if (size < kHeaderSize) {
        out.header_tag = out.code_tag = TagCheck::NotReached;
        return true;
    }
    const uint8_t* h = image;
    const bool is_signed = (flags_low_byte(h) & FLAG_SIGNED) != 0;
    if (is_signed)
        out.order = ProtectionOrder::Unknown;
    const std::optional<AesKey> aes = AesKey::from(key, key_size);
    if (!aes)
        return true; // NoKey for both tags

    out.header_tag = gcm_counter_ok(h + kHeaderCounterOffset)
                         ? tag_check(gcm_open(*aes, h + kHeaderIvOffset, h, kHeaderTagCovered,
                                              nullptr, 0, nullptr, h + kHeaderTagOffset))
                         : TagCheck::BadCounter;

    const uint32_t code_length = field(h, kCodeLengthOffset);
    if (uint64_t(size) != expected_image_size(h)) {
        out.code_tag = TagCheck::NotReached;
        return true;
    }
    if (!gcm_counter_ok(h + kCodeCounterOffset)) {
        out.code_tag = TagCheck::BadCounter;
        return true;
    }
    try {
        const uint8_t* iv = h + kCodeIvOffset;
        const uint8_t* tag = h + kCodeTagOffset;
        // Everything after the header: an encrypted image, or one signed
        // before it was encrypted.
        Bytes plain(size - kHeaderSize);
        Gcm r = gcm_open(*aes, iv, nullptr, 0, h + kHeaderSize, plain.size(), plain.data(), tag);
        if (r == Gcm::Ok) {
            out.code_tag = TagCheck::Ok;
            out.order = is_signed ? ProtectionOrder::SignedThenEncrypted : ProtectionOrder::None;
            out.plain.swap(plain);
            return true;
        }
        // The code alone: signed after it was encrypted.
        if (r == Gcm::Mismatch && is_signed) {
            plain.resize(code_length);
            r = gcm_open(*aes, iv, nullptr, 0, h + kHeaderSize, plain.size(), plain.data(), tag);
            if (r == Gcm::Ok) {
                out.code_tag = TagCheck::Ok;
                out.order = ProtectionOrder::EncryptedThenSigned;
                out.plain.swap(plain);
                return true;
            }
        }
        out.code_tag = tag_check(r);
        return true;
    } catch (const std::bad_alloc&) {
        out.plain.clear();
        return false;
    }
}

DecryptStatus decrypt_image(const uint8_t* file, size_t size, const SecureBytes& aes_key,
                            Bytes& out, ProtectionOrder& order) {
    order = ProtectionOrder::None;
    try {
        const LocatedImage where = locate_image(file, size);
        if (!image_header_found(where))
            return DecryptStatus::NotAnImage;
        const uint8_t* h = where.data;
        const uint8_t low = flags_low_byte(h);
        if (!(low & FLAG_ENCRYPTED))
            return DecryptStatus::NotEncrypted;
        if (!aes_key_size_ok(aes_key.size()))
            return DecryptStatus::BadKeySize;
        if (uint64_t(where.size) != expected_image_size(h))
            return DecryptStatus::WrongSize;

        OpenedImage opened;
        if (!open_encrypted(h, where.size, aes_key.data(), aes_key.size(), opened))
            return DecryptStatus::NoMemory;
        if (opened.header_tag == TagCheck::Error || opened.code_tag == TagCheck::Error)
            return DecryptStatus::CryptoError;
        if (opened.header_tag != TagCheck::Ok)
            return DecryptStatus::HeaderTag;
        if (opened.code_tag != TagCheck::Ok)
            return DecryptStatus::CodeTag;

        // Burn units as they are, the header, then the opened area: the code,
        // plus certificate and signature when they were encrypted with it.
        // Encrypted, then signed: the clear certificate and signature cover the
        // ciphertext and are left behind.
        Bytes result;
        result.reserve(where.offset + kHeaderSize + opened.plain.size());
        result.insert(result.end(), file, file + where.offset);
        result.insert(result.end(), h, h + kHeaderSize);
        result.insert(result.end(), opened.plain.begin(), opened.plain.end());
        uint8_t* nh = result.data() + where.offset;
        const bool signed_first = opened.order == ProtectionOrder::SignedThenEncrypted;
        set_field(nh, kFlagsOffset, signed_first ? kFlagsSigned : 0);
        set_field(nh, kKeySizeOffset, kNoKeySize);
        erase_encrypt_info(nh);
        restamp_header_crc(nh);
        out.swap(result);
        order = opened.order;
        return DecryptStatus::Ok;
    } catch (const std::bad_alloc&) {
        return DecryptStatus::NoMemory;
    }
}

} // namespace varnolt::image
