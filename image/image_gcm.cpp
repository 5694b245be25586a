/*
 * Runs AES-GCM through one OpenSSL context over a message that comes in pieces. init() sets key
 * and direction, start() supplies the IV and additional data, update() passes the text through,
 * and the finish call for that direction makes or checks the tag. The context is null unless
 * init() succeeded, and the later calls test for that.
 */
#include "image/image_gcm.h"

#include "common/ossl.h"
#include "format/encrypt_info.h"

#include <openssl/err.h>

#include <algorithm>

namespace varnolt::image {

using namespace varnolt::format;

unsigned long GcmStream::init(const AesKey& key, Direction direction) {
    direction_ = direction;
    // Moved on before each step, so after a failure failed_stage() names the step that was
    // running.
    stage_ = Stage::AesInit;
    ctx_.reset(EVP_CIPHER_CTX_new());
    if (!ctx_ || EVP_CipherInit_ex(ctx_.get(), key.gcm_cipher(), nullptr, key.data(), nullptr,
                                   direction == Direction::Encrypt ? 1 : 0) != 1) {
        ctx_.reset();
        return ossl::error_number();
    }
    stage_ = Stage::GcmInit;
    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, int(kIvSize), nullptr) != 1) {
        ctx_.reset();
        return ossl::error_number();
    }
    stage_ = Stage::Run;
    return 0;
}

unsigned long GcmStream::start(const uint8_t* iv, const uint8_t* aad, size_t aad_size) {
    int n = 0;
    // Null cipher and key with -1 for the direction keep what init() set; only the IV is new.
    bool ok = ctx_ && EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv, -1) == 1;
    for (size_t done = 0; ok && done < aad_size; done += kGcmPieceSize) {
        const size_t piece = aad_size - done < kGcmPieceSize ? aad_size - done : kGcmPieceSize;
        // A null output pointer makes OpenSSL take the bytes as additional data.
        ok = EVP_CipherUpdate(ctx_.get(), nullptr, &n, aad + done, int(piece)) == 1;
    }
    return ok ? 0 : ossl::error_number();
}

unsigned long GcmStream::update(const uint8_t* in, uint8_t* out, size_t size) {
    bool ok = bool(ctx_);
    int n = 0;
    for (size_t done = 0; ok && done < size; done += kGcmPieceSize) {
        const size_t piece = size - done < kGcmPieceSize ? size - done : kGcmPieceSize;
        ok = EVP_CipherUpdate(ctx_.get(), out + done, &n, in + done, int(piece)) == 1 &&
             size_t(n) == piece;
    }
    return ok ? 0 : ossl::error_number();
}

unsigned long GcmStream::finish_encrypt(uint8_t* tag) {
    uint8_t tail[16];
    int n = 0;
    const bool ok = ctx_ && direction_ == Direction::Encrypt &&
                    EVP_CipherFinal_ex(ctx_.get(), tail, &n) == 1 && n == 0 &&
                    EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) == 1;
    return ok ? 0 : ossl::error_number();
}

bool GcmStream::finish_decrypt(const uint8_t* expected, unsigned long& error) {
    error = 0;
    uint8_t tag[kTagSize];
    // The control call takes a non-const pointer, hence the copy.
    std::copy(expected, expected + kTagSize, tag);
    if (!ctx_ || direction_ != Direction::Decrypt ||
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1) {
        error = ossl::error_number();
        return false;
    }
    uint8_t tail[16];
    int n = 0;
    // The tag is compared here, so plaintext already handed out by update() is unauthenticated
    // until this returns true. A mismatch returns false with `error` still 0.
    const bool authentic = EVP_CipherFinal_ex(ctx_.get(), tail, &n) == 1;
    ERR_clear_error(); // a mismatch is an answer, not an error
    return authentic;
}

} // namespace varnolt::image
