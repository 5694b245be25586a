#pragma once

// Helpers shared by the fuzz targets. Everything here looks at results through
// OpenSSL's own calls, not through the code being fuzzed.
#include "common/bytes.h"
#include "common/ossl.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Stops the run with a message when an invariant does not hold; libFuzzer
// then saves the input as a crash.
#define FUZZ_CHECK(cond)                                                                           \
    ((cond) ? (void)0 : ::varnolt::fuzz::check_failed(#cond, __FILE__, __LINE__))

namespace varnolt::fuzz {

[[noreturn]] void check_failed(const char* what, const char* file, int line);

// A folder for the targets that write files, on tmpfs where there is one (the
// outputs are synced); removed when the run ends.
const std::string& scratch();
// A scratch file's whole contents written, or read (empty when it is
// missing), with plain system calls: the streams' buffers cost more than
// the operation under test on small inputs.
void write_scratch_file(const std::string& path, const uint8_t* data, size_t size);
Bytes read_scratch_file(const std::string& path);

// The fixed RSA-2048 test key of the image targets, read with OpenSSL's PEM
// reader from the seed corpus, and the file's bytes.
EVP_PKEY* signing_key();
const SecureBytes& signing_key_file();

// n, e or d of a key through OpenSSL's parameter interface.
ossl::BignumPtr key_number(const EVP_PKEY* key, const char* name);

// Invariants of every key the importer hands out: the size tests and the
// little-endian export agree with OpenSSL's view of the numbers, and the key
// survives an export and a new import unchanged.
void check_imported_key(EVP_PKEY* key);

// RSASSA-PKCS1-v1_5 SHA-256 verification of a byte-reversed 256-byte
// signature over a SHA-256 digest.
bool verify_reversed_signature(EVP_PKEY* key, const uint8_t digest[32], const uint8_t* reversed);

// The image digest computed here independently: SHA-256 of the range, or of
// the concatenated SHA-256 digests of its 0x7FFC0-byte segments.
void image_digest(const uint8_t* data, size_t size, uint8_t digest[32]);

// The boot checksum, bit by bit as the boot ROM computes it (32 bits,
// initial value 0xFFFFFFFF), and the header_crc test built on it.
uint32_t reference_checksum32(const uint8_t* data, size_t size);
bool reference_header_crc_ok(const uint8_t* header);
// Sets header_crc to match bytes 0..187.
void reference_restamp(uint8_t* header);

// AES-GCM (12-byte IV, 16-byte tag) through OpenSSL's decryption API: true
// when `tag` authenticates `aad` and `data`, which is decrypted in place.
bool gcm_open(const uint8_t* key, size_t key_size, const uint8_t* iv, const uint8_t* aad,
              size_t aad_size, uint8_t* data, size_t size, const uint8_t* tag);

} // namespace varnolt::fuzz
