#pragma once

// A key file that an image operation needs only for some images (the AES key
// of an encrypted image, the image key of a signed one). It is opened, sized
// and read only once the image has shown that it needs it.
#include "common/bytes.h"
#include "common/file_io.h"

#include <cstdint>
#include <string>

namespace varnolt::image {

class SecretSource {
  public:
    virtual ~SecretSource() = default;
    // Opens the source and tells its size; logs "open %s fail." on failure.
    [[nodiscard]] virtual bool open(uint64_t& size) = 0;
    // Reads it whole; logs "read key fail." on failure.
    [[nodiscard]] virtual bool read(SecureBytes& out) = 0;
    // What to call it in a failure reason: its path, or empty.
    [[nodiscard]] virtual std::string name() const { return {}; }
};

// A key file on disk, or a pipe. open() reads it, at most `limit` bytes: its
// size is what arrived (one byte over the limit when more did), never what
// the file system states.
class SecretFile final : public SecretSource {
  public:
    SecretFile(std::string path, const InputLimit& limit)
        : path_(std::move(path)), limit_(limit) {}
    [[nodiscard]] bool open(uint64_t& size) override;
    [[nodiscard]] bool read(SecureBytes& out) override;
    [[nodiscard]] std::string name() const override { return path_; }

  private:
    std::string path_;
    InputLimit limit_;
    SecureBytes bytes_;
    bool too_large_ = false;
};

// Key bytes already in memory.
class SecretMemory final : public SecretSource {
  public:
    explicit SecretMemory(const SecureBytes& bytes) : bytes_(bytes) {}
    [[nodiscard]] bool open(uint64_t& size) override {
        size = bytes_.size();
        return true;
    }
    [[nodiscard]] bool read(SecureBytes& out) override;

  private:
    const SecureBytes& bytes_;
};

} // namespace varnolt::image
