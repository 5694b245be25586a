#include "image/image_gcm.h"

#include "common/console_log.h"
#include "common/ossl.h"
#include "format/encrypt_info.h"

namespace varnolt::image {

using namespace varnolt::format;

bool ImageGcm::init(const AesKey& key) {
    ctx_.reset(EVP_CIPHER_CTX_new());
    if (!ctx_ ||
        EVP_EncryptInit_ex(ctx_.get(), key.gcm_cipher(), nullptr, key.data(), nullptr) != 1) {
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
    for (size_t done = 0; ok && done < aad_size; done += kGcmPieceSize) {
        const size_t piece = aad_size - done < kGcmPieceSize ? aad_size - done : kGcmPieceSize;
        ok = EVP_EncryptUpdate(ctx_.get(), nullptr, &n, aad + done, int(piece)) == 1;
    }
    for (size_t done = 0; ok && done < size; done += kGcmPieceSize) {
        const size_t piece = size - done < kGcmPieceSize ? size - done : kGcmPieceSize;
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
