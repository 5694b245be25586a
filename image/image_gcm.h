#pragma once

// AES-GCM as the boot ROM checks it: 12-byte IVs (so the pre-counter block J0
// is the IV followed by 00 00 00 01) and 16-byte tags, with an AES-128 or
// AES-256 key. Failures are logged in the image tools' words.
#include "common/bytes.h"
#include "common/ossl.h"
#include "format/aes_key.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::image {

class ImageGcm {
  public:
    // Expands the key and sets GCM up for 12-byte IVs. Logs "aesInit fail"
    // or "gcmInit fail"; false on failure.
    [[nodiscard]] bool init(const format::AesKey& key);

    // Encrypts `size` bytes in place after authenticating `aad`, and writes
    // the 16-byte tag. Logs "gcmEncrypt image fail"; false on failure.
    [[nodiscard]] bool encrypt(const uint8_t* iv, const uint8_t* aad, size_t aad_size,
                               uint8_t* data, size_t size, uint8_t* tag);

  private:
    ossl::CipherCtxPtr ctx_;
};

// AES-GCM over a message that arrives in pieces, one direction per stream.
// Nothing is logged: every call returns 0 or OpenSSL's error number, and the
// operation decides what to report.
class GcmStream {
  public:
    enum class Direction { Encrypt, Decrypt };
    enum class Stage { AesInit, GcmInit, Run };
    // Expands the key and sets GCM up for 12-byte IVs (AesInit, GcmInit).
    [[nodiscard]] unsigned long init(const format::AesKey& key, Direction direction);
    // Starts a message with `iv` (kIvSize bytes) and its additional data.
    [[nodiscard]] unsigned long start(const uint8_t* iv, const uint8_t* aad, size_t aad_size);
    // The next `size` bytes of the message; `out` may be `in`.
    [[nodiscard]] unsigned long update(const uint8_t* in, uint8_t* out, size_t size);
    // Encrypt: the 16-byte tag into `tag`.
    [[nodiscard]] unsigned long finish_encrypt(uint8_t* tag);
    // Decrypt: whether `expected` (16 bytes) authenticates the message;
    // `error` is set when the cipher could not run.
    [[nodiscard]] bool finish_decrypt(const uint8_t* expected, unsigned long& error);
    [[nodiscard]] Stage failed_stage() const { return stage_; }

  private:
    ossl::CipherCtxPtr ctx_;
    Direction direction_ = Direction::Encrypt;
    Stage stage_ = Stage::AesInit;
};

// Recomputes header_tag: GCM with the stored header_iv over header bytes
// 0..239 as additional data and an empty message.
[[nodiscard]] bool stamp_header_tag(ImageGcm& gcm, uint8_t* header);

} // namespace varnolt::image
