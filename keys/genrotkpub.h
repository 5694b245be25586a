#pragma once

#include "common/file_io.h"
#include "common/operation_report.h"

#include <openssl/types.h>

#include <cstdint>

namespace varnolt::keys {

// The key hash file: SHA-256 of the root key fields of the certificate.
inline constexpr InputLimit kKeyHashFileLimit{32, "a key hash"};

// How reading a key hash file ended.
enum class KeyHashRead {
    Ok,
    Unreadable, // the file could not be opened or read
    WrongSize,  // it holds other than 32 bytes
    NoMemory,
};

// Reads the 32 bytes of the key hash file at `path` into `hash`.
[[nodiscard]] KeyHashRead read_key_hash_file(const std::string& path, Bytes& hash);
// The same from an input the caller has set up (opened, or set to wait).
[[nodiscard]] KeyHashRead read_key_hash_file(InputFile& in, Bytes& hash);

// How computing a root key's hash ended.
enum class KeyHashStatus {
    Ok,
    NumberUnavailable, // n or e could not be taken from the key, or does not fit its field
    HashFailed,        // SHA-256 failed; `error` holds its error number
};

// The key hash the fuses hold for `key`: SHA-256 of n (256 bytes) and e
// (4 bytes), least significant byte first, as the certificate's root key
// fields hold them.
[[nodiscard]] KeyHashStatus root_key_hash(const EVP_PKEY* key, uint8_t hash[32],
                                          unsigned long* error = nullptr);

// How writing the root public key and its key hash ended, in step order.
enum class RootPublicKeyStatus {
    Ok,
    KeyOpenFailed,         // the root key file could not be opened
    KeyNoMemory,           // the root key file could not be held in memory
    KeyReadFailed,         // the root key file could not be read in full, or is too large
    OutputIsKey,           // an output (or the hash's C array) names the root key file
    OutputsAreOne,         // two of the outputs name one file
    KeyUnreadable,         // not an unencrypted RSA private key (the reason says why)
    KeySizeWrong,          // n not of 253 to 256 bytes, or e wider than 32 bits
    KeyNumberUnavailable,  // n or e could not be taken from the key
    ExportFailed,          // the public key could not be written as PEM text
    NoMemory,              // memory ran out
    PublicKeyCreateFailed, // the public key file could not be created or replaced
    PublicKeyWriteFailed,  // its text did not all arrive or was not committed
    HashFailed,            // SHA-256 of the root key fields failed (error number)
    HashCreateFailed,      // the hash file could not be created or replaced
    HashWriteFailed,       // its 32 bytes did not all arrive or were not committed
};

struct RootPublicKeyOutcome {
    RootPublicKeyStatus status;
    OutcomeDetail detail; // the path or the error number the status names
};

// Writes the root public key (SubjectPublicKeyInfo PEM) and the 32-byte key
// hash, in that order. The key is read before any output is opened. Prints
// nothing.
[[nodiscard]] RootPublicKeyOutcome write_root_public_key(const char* root_key_path,
                                                         const char* public_key_path,
                                                         const char* hash_path);

// The log line and result code of each status.
[[nodiscard]] ConsoleLine console_line(RootPublicKeyStatus status);

// write_root_public_key() with the status's log line. 0 on success, -1 on
// any failure.
int genrotkpub(const char* root_key_path, const char* public_key_path, const char* hash_path);

} // namespace varnolt::keys
