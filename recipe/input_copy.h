#pragma once

// A recipe input read exactly once. The build hashes the bytes as they
// arrive, keeps them in an unnamed sealed in-memory file and runs every step
// on that copy, so the manifest records the very bytes the release was made
// from, however the file on disk changes while the build runs (a link
// re-pointed, an IV file rewritten). Nothing of it touches a disk.
#include "common/bytes.h"
#include "common/reason.h"

#include <cstdint>
#include <string>

namespace varnolt::recipe {

enum class InputCopyStatus {
    Ok,
    OpenFailed, // missing, unreadable; reason() says why
    NotRegular, // a FIFO, a device, a folder: `kind` names it
    TooLarge,   // more than the limit's bytes
    ReadFailed, // reading or copying failed; reason() says why
};

class InputCopy {
  public:
    InputCopy() = default;
    ~InputCopy();
    InputCopy(InputCopy&& other) noexcept;
    InputCopy& operator=(InputCopy&& other) noexcept;
    InputCopy(const InputCopy&) = delete;
    InputCopy& operator=(const InputCopy&) = delete;

    // Reads the regular file at `path` once, without blocking on a FIFO, up
    // to `max_size` bytes. The first `keep` bytes also stay in memory, for
    // the checks (key files, the IVs).
    [[nodiscard]] InputCopyStatus take(const std::string& path, uint64_t max_size, size_t keep = 0);

    [[nodiscard]] bool taken() const { return fd_ >= 0; }
    // A path the steps open like a file: the copy, not the original.
    [[nodiscard]] const std::string& path() const { return path_; }
    // The bytes read; after TooLarge, the size the file system states.
    [[nodiscard]] uint64_t size() const { return size_; }
    [[nodiscard]] const std::string& sha256_hex() const { return sha256_hex_; }
    // The bytes kept.
    [[nodiscard]] const SecureBytes& bytes() const { return bytes_; }
    // "a FIFO", "a folder", ... for NotRegular.
    [[nodiscard]] const char* kind() const { return kind_; }
    // The input holds a PEM private key block ("-----BEGIN ... PRIVATE KEY-----").
    [[nodiscard]] bool holds_private_key_pem() const { return private_key_pem_; }
    // Why the last take() was OpenFailed or ReadFailed, naming the path.
    [[nodiscard]] const Reason& reason() const { return reason_; }

  private:
    void release();

    int fd_ = -1;
    std::string path_;
    uint64_t size_ = 0;
    std::string sha256_hex_;
    SecureBytes bytes_;
    const char* kind_ = "";
    bool private_key_pem_ = false;
    Reason reason_;
};

} // namespace varnolt::recipe
