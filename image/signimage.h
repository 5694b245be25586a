#pragma once

// Image signing: the key certificate and the image signature appended to a
// plain or an encrypted image. The image streams through a reused buffer;
// everything that can be checked from the header, the keys and the output
// path is checked before the output is opened, and a check that needs the
// whole code (an encrypted image's code_tag) discards the unfinished output.
#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/operation_report.h"
#include "keys/offline_signature.h"

#include <cstdint>

namespace varnolt::image {

// Which step of signing failed and why, in step order.
enum class SignStatus {
    Ok,
    MissingArgument,     // a required path is null
    CertOpenFailed,      // the key certificate file cannot be opened
    ImageKeyOpenFailed,  // the image key file cannot be opened
    ImageOpenFailed,     // the image file cannot be opened
    CertSize,            // the key certificate file is not 780 bytes
    CertReadFailed,      // the key certificate file cannot be read
    ImageKeyReadFailed,  // the image key file cannot be read, or is too large
    ImageReadFailed,     // the image cannot be read
    NoMemory,            // the buffers could not be allocated
    ImageTooShort,       // fewer bytes than an image header: not an image
    NotAnImage,          // no image header (no magic, header_crc fails): a raw program?
    AlreadySigned,       // FLAG_SIGNED is set
    HeaderCrcMismatch,   // header_crc does not match header bytes 0..187
    WrongSize,           // not code_length + 256 bytes, or signed it would pass 32 bits
    AesKeyMissing,       // an encrypted image and no AES key file
    AesKeyOpenFailed,    // the AES key file cannot be opened
    AesKeySize,          // the AES key file is neither 16 nor 32 bytes
    AesKeyReadFailed,    // the AES key file cannot be read
    AesKeyNotKeySize,    // the AES key is not as long as the image's key_size
    HeaderTagMismatch,   // the stored header_tag does not verify with the AES key
    CodeTagMismatch,     // the stored code_tag does not verify with the AES key
    AesInitFailed,       // AES key expansion failed
    GcmInitFailed,       // GCM set-up failed
    HeaderTagFailed,     // the new header_tag could not be computed
    ImageKeyUnusable,    // the image key file holds no usable private key
    ImageKeyNot2048,     // the image key's modulus is not 2048 bits
    ImageKeyNotCertKey,  // the image key is not the certificate's image key
    OutputIsKey,         // the output names one of the key files
    OutputIsInput,       // ... the certificate, the signature file, or (the digest) the image
    CreateFailed,        // the output cannot be created
    DigestFailed,        // SHA-256 of a range of at most one segment failed
    SegmentDigestFailed, // SHA-256 of a segment failed
    FinalDigestFailed,   // SHA-256 over the segment hashes failed
    SignFailed,          // the RSA signature could not be made
    SignatureRefused,    // a signature made elsewhere does not verify
    WriteFailed,         // the output's bytes did not all arrive, or were not committed
};

struct SignOutcome {
    SignStatus status;
    // The path, error number or key_size the log line names, and the reason.
    OutcomeDetail detail;
};

// What signing reads.
struct SignPaths {
    const char* cert;      // the 780-byte key certificate
    const char* image_key; // the image private key (PEM)
    const char* image;     // the image to sign
    const char* output;    // the signed image to write
    const char* aes_key;   // the AES key of an encrypted image, or null
    // The image signature made elsewhere: the digest written to
    // how.to_be_signed (Ok, nothing else written), or the signature read
    // from how.signature and checked against the certificate's image key.
    // The image key may be a "pkcs11:" URI, and with `how` a public key file.
    keys::OfflineSigning how = {};
};

// Signs an image file into the output. Prints nothing; the outcome carries
// the reason of a failure.
[[nodiscard]] SignOutcome sign_image(const SignPaths& paths);

// sign_image on an image in memory, through the same steps, for the fuzzing
// harnesses and the tests that build images; the status maps to the same
// result code and log line (console_line), and nothing is printed.
// Signs `image` in place: on Ok it holds the signed image, 1036 bytes longer;
// otherwise it is left as it was. `cert` points at kCertSize bytes; the image
// key must be its image key. `aes_key` is the AES key of an encrypted image,
// or null when none was given; `image_key_name` names the key file in
// failure reasons.
[[nodiscard]] SignOutcome sign_image_in_memory(Bytes& image, const uint8_t* cert,
                                               const SecureBytes& image_key_file,
                                               const SecureBytes* aes_key,
                                               const char* image_key_name = nullptr,
                                               SizeKnown size = SizeKnown::Before);

// The result code and console log line of each status.
[[nodiscard]] ConsoleLine console_line(SignStatus status);

// Appends the key certificate and the image signature to an image: sign_image
// with its console log line. 0 on success, -1 to -8 on failure. aes_key_path
// may be null.
int signimage(const char* cert_path, const char* image_key_path, const char* image_path,
              const char* output_path, const char* aes_key_path);

} // namespace varnolt::image
