#pragma once

// Image files and independent checks for the encryption and signing tests.
// Every check here goes through OpenSSL's own digest, decryption and
// verification calls, never through the code under test.
#include "common/bytes.h"
#include "support/test_support.h"

#include <string>

namespace varnolt::test {

// A plain image: header with magic, flags, code_length = code_size and a valid
// header_crc, encrypt_info all 0xFF, then code_size patterned bytes.
Bytes plain_image(size_t code_size, uint32_t flags = 0x01);

// A plain image around `program`, as the pre-header makes it.
Bytes preheader_image(const Bytes& program);

// 780 bytes standing for a key certificate: patterned, with test_rsa_key()'s
// n and e in its image key fields, as signing needs.
Bytes some_cert();

uint32_t le32_at(const Bytes& b, size_t offset);
Bytes slice(const Bytes& b, size_t from, size_t to);

// The segmented digest of the boot ROM, computed here from plain SHA-256
// calls (sha256_of).
Bytes segmented_digest(const uint8_t* data, size_t size);

// Verifies a byte-reversed image signature over data[0..size) with the
// segmented digest.
bool image_signature_ok(EVP_PKEY* key, const uint8_t* data, size_t size, const uint8_t* reversed);

// AES-GCM decryption with a 12-byte IV; true when the tag is accepted.
bool gcm_open(const Bytes& key, const uint8_t* iv, const uint8_t* aad, size_t aad_size,
              const uint8_t* cipher, size_t size, const uint8_t* tag, Bytes& plain);

// The boot ROM's header check: header_crc over bytes 0..187, computed from
// zlib's CRC-32 (bit-reversed, complemented).
bool header_crc_matches(const Bytes& image);
void stamp_header_crc(Bytes& image);

// Files for one run of encimage / signimage in a temporary folder.
struct ImageFiles {
    TempDir dir;
    std::string aes_key = dir.file("aes.bin");
    std::string iv = dir.file("iv.bin");
    std::string image = dir.file("image.bin");
    std::string cert = dir.file("cert.bin");
    std::string image_key = dir.file("imgkey.pem");
    std::string output = dir.file("out.bin");

    Bytes aes_key_bytes;
    Bytes iv_bytes;

    // Writes a key of `key_size` bytes, a 24-byte IV file, the image key of
    // test_rsa_key() and a certificate.
    explicit ImageFiles(size_t key_size = 16);
    size_t entries() const; // files in the folder
};

} // namespace varnolt::test
