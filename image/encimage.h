#pragma once

// Image encryption: the code area (and the certificate and signature of a
// signed image, re-signed first) encrypted with AES-GCM, the header's
// encrypt_info filled and its tag stamped. The image streams through the
// chunk pipeline; everything that can be checked from the header and the
// keys is checked before the output is created.
#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/operation_report.h"
#include "keys/offline_signature.h"

#include <cstdint>

namespace varnolt::image {

// Why an encryption stopped, in the order the steps run. Every value has one
// console line and result code (console_line); several may share a code.
enum class EncStatus {
    Ok,
    MissingArgument,    // a path (or the IVs) was not given at all
    AesKeyOpenFailed,   // the AES key file could not be opened
    IvOpenFailed,       // the IV file could not be opened
    ImageOpenFailed,    // the image could not be opened
    AesKeySize,         // the AES key file is neither 16 nor 32 bytes
    AesKeyReadFailed,   // the AES key file could not be read
    IvReadFailed,       // the IV file could not be read
    IvTooShort,         // the IV file holds fewer than 24 bytes
    ImageReadFailed,    // reading the image failed
    ImageTooShort,      // the image is shorter than its header: not an image
    NotAnImage,         // no image header (no magic, header_crc fails): a raw program?
    AlreadyEncrypted,   // flags already has FLAG_ENCRYPTED
    HeaderCrcMismatch,  // header_crc does not match header bytes 0..187
    WrongSize,        // the size is not what code_length and flags call for, or passes 32 bits
    ImageKeyMissing,    // the image is signed and no image key file was given
    ImageKeyOpenFailed, // the image key file could not be opened
    ImageKeyReadFailed, // the image key file could not be read (or is too large)
    ImageKeyUnusable,   // the image key file holds no usable RSA private key
    ImageKeyNot2048,    // the image key's modulus is not 2048 bits
    AesInitFailed,      // the AES key could not be expanded
    GcmInitFailed,      // GCM could not be set up on it
    NoMemory,           // the stream buffer could not be allocated
    OutputIsKey,        // the output path names one of the key files
    OutputIsInput,      // ... the IV file, the signature file, or (the digest) the image
    CreateFailed,       // the output could not be created
    ImageEndedEarly,    // the image ended before the length its header gives
    ImageTooLong,       // the image goes on past that length
    ImageKeyNotCertKey,    // the image key is not the certificate's image key
    DigestFailed,       // SHA-256 of a range of one segment failed
    SegmentDigestFailed, // SHA-256 of a segment failed
    FinalDigestFailed,  // SHA-256 over the segment hashes failed
    SignFailed,         // the RSA signature could not be made
    EncryptFailed,      // AES-GCM over the code failed
    HeaderTagFailed,    // the header's GMAC failed
    WriteFailed,        // the output's bytes did not all arrive, or were not committed
    SignatureRefused,   // a signature made elsewhere does not verify
    NothingToSign,      // a signature made elsewhere was asked for an image that is not signed
};

struct EncOutcome {
    EncStatus status;
    OutcomeDetail detail; // the path or error number the console line names, and the reason
};

// The IVs of encrypt_info: from a file of at least 24 bytes (header_iv, then
// code_iv; the rest is ignored), or 24 bytes a caller drew fresh.
struct EncIv {
    const char* path = nullptr;     // an IV file, or null
    const uint8_t* bytes = nullptr; // 24 bytes when path is null
};

// Encrypts the image at `image_path` into `output_path`; a signed image is
// re-signed with the key in `image_key_path` (null when none was given).
// Prints nothing; the outcome carries the reason of a failure. Nothing
// appears at the output path unless the status is Ok.
//
// With `how` the new signature is made elsewhere, as signimage's: with
// `to_be_signed`, the digest it covers (which the IVs do not change) is
// written there and nothing else, Ok naming that file in the detail; with
// `signature`, that signature is checked against the image key's n and e
// (a public key file will do) and takes the old one's place. Either needs a
// signed image (NothingToSign).
[[nodiscard]] EncOutcome encrypt_image(const char* aes_key_path, const EncIv& iv,
                                       const char* image_path, const char* output_path,
                                       const char* image_key_path,
                                       const keys::OfflineSigning& how = {});

// encrypt_image on an image in memory, through the same steps, for the
// fuzzing harnesses and the tests that build images; the status maps to the
// same result code and log line (console_line), and nothing is printed.
// Encrypts `image` in place: on Ok it holds the encrypted image; otherwise it
// is left as it was. `aes_key` is any number of bytes (a wrong size is
// AesKeySize), `iv` points at the first format::kIvFileMinSize bytes of an IV
// file. `image_key_file` holds the image private key file's bytes for a
// signed image; null when none was given.
[[nodiscard]] EncOutcome encrypt_image_in_memory(Bytes& image, const SecureBytes& aes_key,
                                                 const uint8_t* iv,
                                                 const SecureBytes* image_key_file,
                                                 SizeKnown size = SizeKnown::Before);

// The console line and result code of a status.
[[nodiscard]] ConsoleLine console_line(EncStatus status);

// Encrypts an image with AES-GCM (re-signing a signed one first): encrypt_image
// with an IV file, and its console log line. 0 on success, -1 to -8 on
// failure. image_key_path may be null.
int encimage(const char* aes_key_path, const char* iv_path, const char* image_path,
             const char* output_path, const char* image_key_path);

} // namespace varnolt::image
