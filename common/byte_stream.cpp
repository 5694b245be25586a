/*
 * Carries bytes between streaming operations and files or memory. The file classes pass calls on
 * to the file they hold, while the memory classes keep a position or a buffer of their own.
 */
#include "common/byte_stream.h"

#include <algorithm>
#include <new>

namespace varnolt {

bool FileSource::next(uint8_t* dst, size_t size, size_t& got) {
    return in_.read_next(dst, size, got) == ReadStatus::Ok;
}

bool MemorySource::next(uint8_t* dst, size_t size, size_t& got) {
    // With 10 bytes, 8 already read and `size` 4, `got` is 2, which marks the end; later calls
    // give 0.
    got = std::min(size, size_ - at_);
    std::copy_n(data_ + at_, got, dst);
    at_ += got;
    return true;
}

bool MemorySource::stated_size(uint64_t& size) const {
    size = size_;
    return size_stated_;
}

bool FileSink::open() {
    if (!opened_)
        opened_ = out_.open();
    return opened_;
}

bool FileSink::write(const uint8_t* data, size_t size) {
    return open() && out_.write(data, size);
}

bool FileSink::write_at(uint64_t offset, const uint8_t* data, size_t size) {
    return opened_ && out_.write_at(offset, data, size);
}

bool FileSink::commit() {
    // Opening here creates the file even when nothing was written.
    return open() && out_.commit();
}

bool MemorySink::reserve(size_t size) {
    try {
        collected_.reserve(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MemorySink::write(const uint8_t* data, size_t size) {
    try {
        collected_.insert(collected_.end(), data, data + size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MemorySink::write_at(uint64_t offset, const uint8_t* data, size_t size) {
    // Subtracting avoids an overflow in offset + size: with 100 bytes collected, offset 96 and
    // size 8, 8 exceeds 4 and is refused.
    if (offset > collected_.size() || size > collected_.size() - offset)
        return false;
    std::copy_n(data, size, collected_.data() + offset);
    return true;
}

bool MemorySink::commit() {
    out_.swap(collected_);
    return true;
}

} // namespace varnolt
