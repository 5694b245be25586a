#pragma once

// Images in each state a boot image reaches, made with the tools' own
// functions (pre-header, gencert, signimage and encimage cores, genburnimage),
// for the inspection, verification and decryption tests. The key hash is
// computed here from OpenSSL's view of the root key, not by the tools.
#include "common/bytes.h"

#include <cstdint>
#include <string>

namespace varnolt::test {

enum class State {
    Plain,               // flags 0x00
    PlainCrc,            // flags 0x01: FLAG_CODE_CRC
    Signed,              // 0x0C
    Encrypted,           // 0x14, from Plain
    EncryptedCrc,        // 0x14, from PlainCrc
    SignedThenEncrypted, // 0x1C
    EncryptedThenSigned, // 0x1C
};

const char* state_label(State s);

struct ImageSet {
    Bytes plain;
    Bytes plain_crc;
    Bytes signed_image;
    Bytes encrypted;
    Bytes encrypted_crc;
    Bytes signed_then_encrypted;
    Bytes encrypted_then_signed;
    Bytes cert;
    Bytes key_hash;      // SHA-256 of the root key's n and e, little-endian
    SecureBytes aes_key; // 16 bytes
    SecureBytes other_aes_key;
    uint32_t code_length = 0;

    const Bytes& image(State s) const;
};

// Built once per test program.
const ImageSet& image_set();
// The same states over a program of many digest segments and stream chunks,
// its length not a multiple of either.
inline constexpr size_t kLargeProgramSize = 24 * 1024 * 1024 + 4099;
const ImageSet& large_image_set();

// genburnimage over `image`; pagesize and pagespblock 0xFFFFFFFF when no
// SPI NAND geometry is given.
Bytes burn_image(const Bytes& image, uint32_t erase_gran, uint32_t pagesize = 0xFFFFFFFF,
                 uint32_t pagespblock = 0xFFFFFFFF);

// The boot checksum (32 bits, initial 0xFFFFFFFF) from zlib's CRC-32.
uint32_t reference_checksum(const uint8_t* data, size_t size);

} // namespace varnolt::test
