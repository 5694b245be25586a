#pragma once

// The AES key of an encrypted image: AES-128 or AES-256, so 16 or 32 bytes,
// as key_size records it. An AesKey can only be made from bytes of such a
// length, so whatever holds one need not check again.
#include "common/file_io.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnolt::format {

// An AES key file holds the raw key.
inline constexpr InputLimit kAesKeyFileLimit{32, "an AES key"};

[[nodiscard]] constexpr bool aes_key_size_ok(uint64_t size) {
    return size == 16 || size == 32;
}

// A view of key bytes held elsewhere (a SecureBytes, wiped when freed).
class AesKey {
  public:
    // The key, or nothing when `size` is neither 16 nor 32 (or data is null).
    [[nodiscard]] static std::optional<AesKey> from(const uint8_t* data, size_t size) {
        if (data == nullptr || !aes_key_size_ok(size))
            return std::nullopt;
        return AesKey(data, size);
    }
    [[nodiscard]] const uint8_t* data() const { return data_; }
    [[nodiscard]] size_t size() const { return size_; }
    // AES-GCM with this key's length.
    [[nodiscard]] const EVP_CIPHER* gcm_cipher() const {
        return size_ == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
    }

  private:
    AesKey(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    const uint8_t* data_;
    size_t size_;
};

} // namespace varnolt::format
