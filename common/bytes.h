#pragma once

// Byte-level helpers for the boot ROM's structures. Every multi-byte number
// there is little-endian; these are the only routines that read or write one.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varnolt {

inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void write_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void write_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline uint16_t read_le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

inline void reverse_bytes(uint8_t* p, size_t length) {
    for (size_t i = 0; i < length / 2; ++i) {
        uint8_t t = p[i];
        p[i] = p[length - 1 - i];
        p[length - 1 - i] = t;
    }
}

// Allocator that wipes memory before handing it back, for key material.
template <typename T> struct CleansingAllocator {
    using value_type = T;
    CleansingAllocator() = default;
    template <typename U> CleansingAllocator(const CleansingAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U> bool operator==(const CleansingAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U> bool operator!=(const CleansingAllocator<U>&) const noexcept {
        return false;
    }
};

using Bytes = std::vector<uint8_t>;
// Private key files, AES keys, DER of private keys: wiped when freed.
using SecureBytes = std::vector<uint8_t, CleansingAllocator<uint8_t>>;

} // namespace varnolt
