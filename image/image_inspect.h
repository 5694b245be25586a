#pragma once

// Reading finished image files: where the image starts (behind a burn header
// or at offset 0), what its header holds, and every check the boot ROM makes
// before it runs the code. Results are plain enums and numbers; turning them
// into words is the caller's business.
#include "common/bytes.h"
#include "format/burn_header.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "image/image_decrypt.h"
#include "image/image_scan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varnolt::image {

enum class ImageState {
    NoHeader, // no image header found (see format::image_header_found)
    Plain,
    Encrypted,
    Signed,
    SignedEncrypted,
};
// From the FLAG_SIGNED and FLAG_ENCRYPTED bits of the low byte of flags.
[[nodiscard]] ImageState image_state(const uint8_t* header);

// A key certificate found in clear.
struct CertificateInfo {
    uint8_t bytes[format::kCertSize] = {};
    bool constants_ok = false; // version, cid mask and tag as the boot ROM expects
    // SHA-256 of the root key fields: the key hash burnt into the fuses.
    uint8_t key_hash[format::kSha256Size] = {};
};

// False only when SHA-256 failed.
[[nodiscard]] bool read_certificate(const uint8_t* cert, CertificateInfo& out);

// What inspection of a file finds, without any key.
struct ImageReport {
    // where.data points into `header`; where.size and file_size are what the
    // file holds (lower bounds when size_unknown: an input longer than its
    // headers say that states no size).
    format::LocatedImage where;
    std::shared_ptr<HeaderBytes> header;
    uint64_t file_size = 0;
    bool size_unknown = false;
    ImageState state = ImageState::NoHeader;
    uint32_t computed_header_crc = 0;
    uint64_t expected_size = 0; // from code_length and FLAG_SIGNED
    // The file holds expected_size bytes, and with whatever lies in front of
    // the image that stays within the boot ROM's 32-bit sizes.
    bool size_ok = false;
    // code_crc against the code area; only where the code is in clear and
    // the file holds it.
    bool code_crc_known = false;
    uint32_t computed_code_crc = 0;
    bool encrypt_info_erased = false; // 64 bytes of 0xFF
    bool reserved_erased = false;     // kReservedHeaderBytes all 0xFF
    // The certificate could be read in clear: a signed image, or one signed
    // after encryption whose certificate's constant bytes stand in clear.
    bool has_certificate = false;
    CertificateInfo cert;
};

// False only when memory ran out or SHA-256 failed.
[[nodiscard]] bool inspect_image(const uint8_t* file, size_t size, ImageReport& out);
// The same over a source read in chunks; Ok, ReadFailed or NoMemory.
[[nodiscard]] ScanStatus inspect_image(ByteSource& source, ImageReport& out);

// The checks of verification, in the order they are reported.
enum class CheckId {
    BurnChecksum,   // burn_crc over burn header bytes 0..27
    BurnOffset,     // image_offset: even, at least 64, within the file
    BurnCopy,       // the second erase unit starts with the same burn header
    HeaderCrc,      // header_crc over bytes 0..187
    ImageSize,      // flags a known value; size against code_length and FLAG_SIGNED
    KeySize,        // key_size against the AES key's length (encrypted only)
    HeaderTag,      // GMAC over header bytes 0..239 (encrypted only)
    CodeTag,        // GCM tag of the encrypted area (encrypted only)
    CertConstants,  // 0x02, the cid mask, 0x43 0x4D
    KeyHash,        // SHA-256 of the root key fields against the key hash
    CertSignature,  // the root key's signature over certificate bytes 0..523
    ImageSignature, // the image key's signature over the signed range
    CodeCrc,        // code_crc over the code in clear
};

enum class Outcome {
    Pass,
    Mismatch,  // the stored checksum, tag, hash or signature does not match
    TooShort,  // the file ends before an image header
    BadOffset, // image_offset is odd, below 64 or beyond the file
    WrongSize, // the size does not fit code_length and the flags
    UnknownFlags,
    BadCounter,  // a J0 counter in encrypt_info is not 00 00 00 01
    NoKey,       // encrypted, and no AES key of 16 or 32 bytes was given
    BadVersion,  // certificate byte 0
    BadTag,      // certificate bytes 2, 3
    BadCidMask,  // certificate byte 1
    BadKey,      // no RSA public key can be built from the certificate's numbers
    NotSigned,   // no certificate and signature: a boot ROM with a burnt key hash refuses it
    Undecrypted, // the certificate or the code could not be decrypted (code_tag failed)
    NotReached,  // an earlier failure leaves nothing to check
    Error,       // the computation itself failed
    // A public exponent of the certificate is not usable (keys::
    // public_exponent_usable): with e = 1 any number is its own signature.
    WeakExponent,
    Skipped, // needs the key hash, and none was given: not a failure
};

struct CheckResult {
    CheckId id;
    Outcome outcome;
    uint64_t stored = 0;   // the value in the file, where the check compares numbers
    uint64_t computed = 0; // the value computed from the file
    bool failed() const { return outcome != Outcome::Pass && outcome != Outcome::Skipped; }
};

struct VerifyReport {
    format::LocatedImage where; // as in ImageReport
    std::shared_ptr<HeaderBytes> header;
    uint64_t file_size = 0;
    bool size_unknown = false;
    ImageState state = ImageState::NoHeader;
    uint32_t flags = 0;
    // For a 0x1C image: the reading used, and whether code_tag decided it. Without
    // a verified code_tag, a certificate whose constant bytes stand in clear
    // is read as encrypted, then signed.
    ProtectionOrder order = ProtectionOrder::None;
    bool order_from_tag = false;
    std::vector<CheckResult> checks;
    // No check failed; skipped ones do not count against it.
    bool passed() const;
};

struct VerifyKeys {
    // 32 bytes, or null for a board with no key hash burnt: the key hash
    // check is skipped, the certificate's signature is checked against its
    // own root key, and an unsigned image is not asked for a signature.
    const uint8_t* key_hash = nullptr;
    const uint8_t* aes_key = nullptr;  // null when none was given
    size_t aes_key_size = 0;
};

// Runs every check the boot ROM makes (with a burnt key hash when one is
// given). False only when memory ran out.
[[nodiscard]] bool verify_image(const uint8_t* file, size_t size, const VerifyKeys& keys,
                                VerifyReport& out);
// The same over a source read in chunks; Ok, ReadFailed or NoMemory.
[[nodiscard]] ScanStatus verify_image(ByteSource& source, const VerifyKeys& keys,
                                      VerifyReport& out);

// Both in one reading of `source`: what verify_image() and inspect_image()
// find, from the same bytes even when a pipe gives other bytes each time it
// is read.
[[nodiscard]] ScanStatus verify_and_inspect(ByteSource& source, const VerifyKeys& keys,
                                            VerifyReport& verify, ImageReport& facts);

} // namespace varnolt::image
