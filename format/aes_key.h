#pragma once

// The AES key of an encrypted image: AES-128 or AES-256, so 16 or 32 bytes,
// as key_size records it. An AesKey can only be made from bytes of such a
// length, so whatever holds one need not check again.
#include "common/bytes.h"
#include "common/file_io.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnolt::format {

// An AES key file holds the raw key.
inline constexpr InputLimit kAesKeyFileLimit{32, "an AES key"};

[[nodiscard]] constexpr bool aes_key_size_ok(uint64_t size) {
    return size == 16 || size == 32;
}

// Reading an AES key file: its size is what the read delivers, so a pipe is
// as good as a file, and never more than 33 bytes are read.
enum class AesKeyRead {
    Ok,
    OpenFailed, // missing, unreadable, or a directory
    ReadFailed, // the read itself failed
    NoMemory,
    WrongSize, // neither 16 nor 32 bytes
};

struct AesKeyResult {
    AesKeyRead status = AesKeyRead::Ok;
    // Why, naming the file: the system's words, aes_key_size_reason(), or
    // for an input that goes on past 32 bytes "PATH: larger than 32 bytes,
    // not an AES key".
    Reason reason;
};

// Reads the AES key file at `path` into `key`.
[[nodiscard]] AesKeyResult read_aes_key(const std::string& path, SecureBytes& key);
// The same for an input already opened (operations that open every input
// before reading any); `name` names it in the reason.
[[nodiscard]] AesKeyResult read_aes_key(InputFile& in, const std::string& name, SecureBytes& key);

// Why a key of `size` bytes named `name` is refused: "NAME: 24 bytes, not an
// AES key of 16 or 32".
[[nodiscard]] Reason aes_key_size_reason(const std::string& name, uint64_t size);
// Its text.
[[nodiscard]] std::string aes_key_size_refusal(const std::string& name, uint64_t size);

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
