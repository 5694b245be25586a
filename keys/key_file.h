#pragma once

// RSA private key files: the one place that reads and writes them.
//
// Reading follows the PEM rules of the boot tool chain, which are stricter
// than OpenSSL's own PEM reader: a "RSA PRIVATE KEY" block (PKCS #1) wins over
// a "PRIVATE KEY" block (PKCS #8, rsaEncryption or id-RSASSA-PSS) when it
// decodes; header lines are skipped, "Proc-Type: ...ENCRYPTED" refuses the
// key; inside the Base64 body only CR and LF may stand outside the alphabet.
#include "common/bytes.h"
#include "common/file_io.h"
#include "common/ossl.h"
#include "common/reason.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt::keys {

// A PEM key file is a few kilobytes; a megabyte is room for any comments.
inline constexpr InputLimit kKeyFileLimit{1024 * 1024, "a key file"};

// Reads a whole key file, up to kKeyFileLimit; logs nothing (a file larger
// than the limit is ReadStatus::TooLarge).
[[nodiscard]] ReadResult read_key_file(const char* path, SecureBytes& out);

// Why a key file cannot be used. The tools keep their own log lines and
// codes for a refused key; this is the cause, for the failure reason.
enum class KeyImportError {
    None,
    Empty,            // the file holds no bytes
    NoPemBlock,       // no PEM block at all
    CutShort,         // a key's BEGIN line without its END line
    OtherLabel,       // a PEM block of something else ("EC PRIVATE KEY", ...)
    PublicKey,        // "PUBLIC KEY" or "RSA PUBLIC KEY"
    Encrypted,        // "Proc-Type: ...ENCRYPTED" or "ENCRYPTED PRIVATE KEY"
    DamagedBase64,    // a character outside the alphabet, bad padding
    DamagedKeyData,   // the DER is not an RSAPrivateKey / PrivateKeyInfo
    NotRsa,           // a PrivateKeyInfo of another algorithm
    MultiPrime,       // more than two primes
    UnusableExponent, // e even or below 3: with e = 1 anyone can "sign"
    NumbersMismatch,  // n != p q, or e d != 1 modulo p - 1 and q - 1
};

struct KeyImport {
    ossl::PkeyPtr key; // null unless error is None
    KeyImportError error = KeyImportError::None;
    std::string detail; // the label, the algorithm or the exponent, as the error needs
};

// Imports the key from a whole key file's bytes. The key returned is a plain
// RSA key holding the eight integers n, e, d, p, q, dP, dQ, qInv.
[[nodiscard]] KeyImport try_import_rsa_private_key(const uint8_t* data, size_t size);
// The same, null on any failure.
[[nodiscard]] ossl::PkeyPtr import_rsa_private_key(const uint8_t* data, size_t size);
[[nodiscard]] inline ossl::PkeyPtr import_rsa_private_key(const SecureBytes& file) {
    return import_rsa_private_key(file.data(), file.size());
}

// What is wrong with a key file, in plain English, without the file's name.
[[nodiscard]] std::string key_import_reason(const KeyImport& result);
// The same as "NAME: what is wrong".
[[nodiscard]] Reason key_import_reason(const KeyImport& result, const std::string& name);

// What is wrong with a file where a "PUBLIC KEY" PEM file will do.
inline constexpr char kNoPublicKeyWords[] =
    "%1: no \"PUBLIC KEY\" PEM block (SubjectPublicKeyInfo) in it";
inline constexpr char kPublicKeyNotRsaWords[] = "%1: the public key is not an RSA key";

// PKCS #8 "PRIVATE KEY" PEM, CR LF line endings, 64-character Base64 lines.
[[nodiscard]] bool export_private_key_pem(const EVP_PKEY* key, SecureBytes& pem);
// SubjectPublicKeyInfo "PUBLIC KEY" PEM in the same form.
[[nodiscard]] bool export_public_key_pem(const EVP_PKEY* key, Bytes& pem);

// PEM armor around DER: "-----BEGIN label-----\r\n", Base64 in 64-character
// lines joined by CR LF, "\r\n-----END label-----\r\n".
void pem_armor(const char* label, const uint8_t* der, size_t size, Bytes& out);
void pem_armor(const char* label, const uint8_t* der, size_t size, SecureBytes& out);

// Names of the RSA numbers, as OpenSSL's parameter names.
enum class RsaNumber { N, E, D };

// Number of significant bits of n, e or d; -1 when the key lacks it.
[[nodiscard]] int rsa_number_bits(const EVP_PKEY* key, RsaNumber which);

// Writes n, e or d as `size` bytes, least significant byte first, zero-padded.
// False when the number does not fit.
[[nodiscard]] bool rsa_number_le(const EVP_PKEY* key, RsaNumber which, uint8_t* out, size_t size);

// The key tests of the boot chain: a number of 253 to 256 significant bytes
// (at least 2^2016, below 2^2048) and e below 2^32.
[[nodiscard]] bool modulus_in_2048_class(const EVP_PKEY* key);          // tests n
[[nodiscard]] bool private_exponent_in_2048_class(const EVP_PKEY* key); // tests d
[[nodiscard]] bool exponent_fits_32(const EVP_PKEY* key);
// A key that signs into a 256-byte slot: n has exactly 2048 bits.
[[nodiscard]] bool modulus_is_2048_bits(const EVP_PKEY* key);

} // namespace varnolt::keys
