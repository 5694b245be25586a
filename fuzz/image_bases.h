#pragma once

// Finished images for the targets that read images back: made once per
// process from a fixed program, with a certificate built and signed here
// through OpenSSL and the signing and encryption cores of the back-end. The
// fuzz input then tampers with one of them, so that mutations start from
// files that pass every check.
#include "common/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnolt::fuzz {

struct BaseImage {
    std::string name;
    Bytes file;
    bool verifies;      // passes every check with the keys below
    bool encrypted;     // FLAG_ENCRYPTED set
    bool burn;          // behind two erase units, whose fill no check covers
    Bytes before_crypt; // encrypted ones: the decryption result expected

    // Bytes in front of the image: the two erase units of a burn image. Only
    // a checksum guards their headers, so a tamper there may well pass.
    size_t erase_units() const { return burn ? 2 * kEraseUnit : 0; }
    static constexpr size_t kEraseUnit = 64;
};

const std::vector<BaseImage>& base_images();

// The keys the base images were made with: the root key hash of the
// certificate and the AES key (16 bytes).
const uint8_t* base_key_hash();
const SecureBytes& base_aes_key();

// Applies a fuzz-chosen tamper to a copy of a base image: the input is read
// as 3-byte records (offset, little-endian 16 bits, modulo the size; and a
// byte XORed in). The first record's top offset bit cuts the last byte off
// instead of tampering.
Bytes tampered(const Bytes& base, const uint8_t* records, size_t size);

} // namespace varnolt::fuzz
