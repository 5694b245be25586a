#pragma once

// Where a streaming operation's bytes come from and where they go. Every
// image operation (scan, decryption, signing, encryption) reads a ByteSource
// and writes a ByteSink, so the same steps run over files, pipes and bytes
// in memory.
#include "common/bytes.h"
#include "common/file_io.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace varnolt {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The next bytes, up to `size`; `got` is below `size` only at the end.
    // False when the read failed; reason() says why.
    [[nodiscard]] virtual bool next(uint8_t* dst, size_t size, size_t& got) = 0;
    // Why the last read failed: empty where reads fail only for lack of memory.
    [[nodiscard]] virtual Reason reason() const { return {}; }
    // The size the source states before it is read: a regular file's, or the
    // bytes in memory. Only a hint: the reads decide. False for a pipe or a
    // device, whose size shows only as its bytes run out.
    [[nodiscard]] virtual bool stated_size(uint64_t& size) const = 0;
};

// An input file (or pipe) already opened.
class FileSource final : public ByteSource {
  public:
    explicit FileSource(InputFile& in) : in_(in) {}
    bool next(uint8_t* dst, size_t size, size_t& got) override;
    bool stated_size(uint64_t& size) const override { return in_.regular_size(size); }
    Reason reason() const override { return in_.reason(); }

  private:
    InputFile& in_;
};

// When an input's size is known: before its first byte is read (a file), or
// only at its end (a pipe), so a wrong length shows after the bytes passed.
enum class SizeKnown { Before, AtEnd };

// Bytes in memory, read in place; with SizeKnown::AtEnd they arrive as from
// a pipe.
class MemorySource final : public ByteSource {
  public:
    MemorySource(const uint8_t* data, size_t size, SizeKnown known = SizeKnown::Before)
        : data_(data), size_(size), size_stated_(known == SizeKnown::Before) {}
    explicit MemorySource(const Bytes& data, SizeKnown known = SizeKnown::Before)
        : MemorySource(data.data(), data.size(), known) {}
    bool next(uint8_t* dst, size_t size, size_t& got) override;
    bool stated_size(uint64_t& size) const override;

  private:
    const uint8_t* data_;
    size_t size_;
    bool size_stated_;
    size_t at_ = 0;
};

// The bytes go out in order by write(); write_at() changes bytes already
// written. Nothing is kept unless commit() succeeds.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // False when the bytes could not be written; reason() says why.
    [[nodiscard]] virtual bool write(const uint8_t* data, size_t size) = 0;
    [[nodiscard]] virtual bool write_at(uint64_t offset, const uint8_t* data, size_t size) = 0;
    [[nodiscard]] virtual bool commit() = 0;
    [[nodiscard]] virtual Reason reason() const { return {}; }
};

// An output file, created by open() or else by the first write, so that an
// operation refused before it writes never creates anything. Dropped unless
// committed.
class FileSink final : public ByteSink {
  public:
    explicit FileSink(std::string path, FileAccess access = FileAccess::Normal)
        : out_(std::move(path), access) {}
    [[nodiscard]] bool open();
    bool write(const uint8_t* data, size_t size) override;
    bool write_at(uint64_t offset, const uint8_t* data, size_t size) override;
    bool commit() override;
    Reason reason() const override { return out_.reason(); }

  private:
    OutputFile out_;
    bool opened_ = false;
};

// Collects the bytes in a buffer of its own; commit() puts them in place of
// `out`, which is left as it was otherwise.
class MemorySink final : public ByteSink {
  public:
    explicit MemorySink(Bytes& out) : out_(out) {}
    // Room for `size` bytes; false when there is no memory for it.
    [[nodiscard]] bool reserve(size_t size);
    bool write(const uint8_t* data, size_t size) override;
    bool write_at(uint64_t offset, const uint8_t* data, size_t size) override;
    bool commit() override;

  private:
    Bytes& out_;
    Bytes collected_;
};

} // namespace varnolt
