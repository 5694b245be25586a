#pragma once

// Shared fixtures for the back-end tests. Keys are made here with OpenSSL's
// own calls, independent of the code under test.
#include "common/bytes.h"
#include "common/ossl.h"

#include <string>
#include <utility>
#include <vector>

namespace varnolt::test {

// A fresh directory under the system temp folder, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

Bytes read_file(const std::string& path);
std::string read_text(const std::string& path);
void write_file(const std::string& path, const Bytes& data);
void write_text(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
unsigned file_mode(const std::string& path); // permission bits
// Every entry under `dir`, one sorted line each: its name and a link's
// target, or a folder's mode, or a file's mode and bytes. Two listings are
// equal when nothing under `dir` changed.
std::string tree_listing(const std::string& dir);
// Sets or clears the immutable attribute (chattr +i): no one, root
// included, may then remove or change the file. False where the file
// system or the process cannot.
bool set_immutable(const std::string& path, bool on);

// Clears the immutable attribute of every file under a folder when it goes,
// so that a test that fails half-way still leaves a folder that can go.
class ImmutableCleanup {
  public:
    explicit ImmutableCleanup(std::string dir) : dir_(std::move(dir)) {}
    ~ImmutableCleanup();
    ImmutableCleanup(const ImmutableCleanup&) = delete;
    ImmutableCleanup& operator=(const ImmutableCleanup&) = delete;

  private:
    std::string dir_;
};

// A file of `size` bytes that holds `parts` (offset, bytes) and a hole
// everywhere else: an input that claims gigabytes without taking the disk.
void write_sparse_file(const std::string& path,
                       const std::vector<std::pair<uint64_t, Bytes>>& parts, uint64_t size);

// Sets (or, for nullptr, removes) one environment variable for a scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// While alive, no file of this process may grow beyond `bytes`: a write past
// it fails with EFBIG (SIGXFSZ is ignored), as on a disk that has filled up.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    unsigned long old_soft_;
    void (*old_handler_)(int);
};

// SHA-256 through OpenSSL's EVP; as lower-case hex.
Bytes sha256_of(const uint8_t* data, size_t size);
std::string sha256_hex(const Bytes& data);
// Bytes as lower-case hex, two digits each.
std::string hex(const Bytes& bytes);
std::string hex(const uint8_t* data, size_t size);
// SHA-256 (hex) of a file's bytes; "dir" for a folder, "unreadable" for what
// cannot be opened.
std::string file_sha256(const std::string& path);

// `size` bytes of i * step + seed: contents that differ from offset to offset
// and from seed to seed.
Bytes patterned(size_t size, unsigned seed, unsigned step = 13);
// `size` bytes from a linear congruential sequence: no short period, so a
// chunk of a stream that is lost, doubled or swapped changes the bytes.
Bytes scattered(size_t size, uint32_t seed = 0x12345678);

// Each word in brackets, for failure messages: "[a] [b] ".
std::string bracketed(const std::vector<std::string>& words);

// `text` with each line feed preceded by a carriage return (CR LF lines).
std::string crlf(std::string text);

// RSA key pairs made with OpenSSL, one per (bits, e, variant): kept for the
// process and in the build folder, since generating them is slow.
EVP_PKEY* test_rsa_key(int bits = 2048, unsigned e = 65537, int variant = 0);

// OpenSSL's own PEM forms of a private key.
std::string pem_pkcs1(EVP_PKEY* key);           // "RSA PRIVATE KEY"
std::string pem_pkcs8(EVP_PKEY* key);           // "PRIVATE KEY"
std::string pem_pkcs8_encrypted(EVP_PKEY* key); // "ENCRYPTED PRIVATE KEY"
std::string pem_pkcs1_encrypted(EVP_PKEY* key); // Proc-Type: 4,ENCRYPTED

// An RSA key from named numbers (OpenSSL's parameter names), as OpenSSL
// takes them, without checks: for keys the code under test must refuse.
// `selection` is EVP_PKEY_KEYPAIR or EVP_PKEY_PUBLIC_KEY.
ossl::PkeyPtr
rsa_key_from_numbers(const std::vector<std::pair<const char*, const BIGNUM*>>& numbers,
                     int selection);

// n, e or d of a key as big-endian bytes (OpenSSL's own accessors).
Bytes key_number_be(EVP_PKEY* key, const char* param_name);

// OpenSSL's own RSASSA-PKCS1-v1_5 SHA-256 signature over a 32-byte digest,
// big-endian (RFC 8017), as `openssl pkeyutl -pkeyopt digest:sha256` writes
// it; empty, after a test failure, when OpenSSL cannot make it.
Bytes rsassa_sign_digest(EVP_PKEY* key, const uint8_t digest[32]);

// The public half of a key as OpenSSL writes it ("PUBLIC KEY" PEM).
std::string public_pem(EVP_PKEY* key);

// Verifies an RSASSA-PKCS1-v1_5 SHA-256 signature (big-endian, as RFC 8017
// gives it) over a SHA-256 digest, with OpenSSL's verification API.
bool verify_digest_signature(EVP_PKEY* key, const uint8_t digest[32], const uint8_t* signature,
                             size_t signature_size);

} // namespace varnolt::test
