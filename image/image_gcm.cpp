#include "image/image_gcm.h"

#include "common/console_log.h"
#include "common/ossl.h"
#include "image/image_header.h"

#include <climits>

namespace varnolt::image {
namespace {

// EVP takes int lengths; longer messages go through in pieces.
constexpr size_t kChunk = size_t(1) << 30;

} // namespace

bool ImageGcm::init(const uint8_t* key, size_t key_size) {
    const EVP_CIPHER* cipher = key_size == 16   ? EVP_aes_128_gcm()
                               : key_size == 32 ? EVP_aes_256_gcm()
                                                : nullptr;
    ctx_.reset(EVP_CIPHER_CTX_new());
    if (cipher == nullptr || !ctx_ ||
        EVP_EncryptInit_ex(ctx_.get(), cipher, nullptr, key, nullptr) != 1) {
        console_log("aesInit fail, err=%d.\n", int(ossl::error_number()));
        ctx_.reset();
        return false;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, int(kIvSize), nullptr) != 1) {
        console_log("gcmInit fail, err=%d.\n", int(ossl::error_number()));
        ctx_.reset();
        return false;
    }
    return true;
}

bool ImageGcm::encrypt(const uint8_t* iv, const uint8_t* aad, size_t aad_size, uint8_t* data,
                       size_t size, uint8_t* tag) {
    bool ok = ctx_ && EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv) == 1;
    int n = 0;
    for (size_t done = 0; ok && done < aad_size; done += kChunk) {
        const size_t piece = aad_size - done < kChunk ? aad_size - done : kChunk;
        ok = EVP_EncryptUpdate(ctx_.get(), nullptr, &n, aad + done, int(piece)) == 1;
    }
    for (size_t done = 0; ok && done < size; done += kChunk) {
        const size_t piece = size - done < kChunk ? size - done : kChunk;
        ok = EVP_EncryptUpdate(ctx_.get(), data + done, &n, data + done, int(piece)) == 1 &&
             size_t(n) == piece;
    }
    uint8_t tail[16];
    ok = ok && EVP_EncryptFinal_ex(ctx_.get(), tail, &n) == 1 && n == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) == 1;
    if (!ok) {
        console_log("gcmEncrypt image fail, err=%d.\n", int(ossl::error_number()));
        return false;
    }
    return true;
}

bool stamp_header_tag(ImageGcm& gcm, uint8_t* header) {
    return gcm.encrypt(header + kHeaderIvOffset, header, kHeaderTagCovered, nullptr, 0,
                       header + kHeaderTagOffset);
}

} // namespace varnolt::image
