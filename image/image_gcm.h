#pragma once

// AES-GCM as the boot ROM checks it: 12-byte IVs (so the pre-counter block J0
// is the IV followed by 00 00 00 01) and 16-byte tags, with an AES-128 or
// AES-256 key.
#include "common/bytes.h"
#include "common/ossl.h"
#include "format/aes_key.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::image {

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

} // namespace varnolt::image
