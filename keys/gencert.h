#pragma once

#include "common/operation_report.h"

#include <cstdint>

namespace varnolt {

// How building the key certificate ended, in step order.
enum class CertStatus {
    Ok,
    CidOutOfRange,        // cid above 4: no mask is defined for it
    RootKeyOpenFailed,    // the root key file could not be opened
    RootKeyReadFailed,    // ... held in memory or read in full, or is too large
    ImageKeyOpenFailed,   // the image key file could not be opened
    ImageKeyReadFailed,   // ... held in memory or read in full, or is too large
    OutputIsKey,          // the output names one of the key files
    RootKeyUnreadable,    // not an unencrypted RSA private key (reason noted)
    ImageKeyUnreadable,   // the same for the image key
    RootKeySizeWrong,     // e wider than 32 bits, d outside 253 to 256 bytes, n not 2048 bits
    ImageKeySizeWrong,    // the same for the image key
    KeyNumberUnavailable, // n or e could not be taken from a key
    DigestFailed,         // SHA-256 over the signed part failed (error number)
    SignFailed,           // the root key's signature failed (error number)
    SignatureSizeWrong,   // the signature does not fill its 256 bytes
    NoMemory,             // memory ran out
    CreateFailed,         // the output could not be created or may not be replaced
    WriteFailed,          // the 780 bytes did not all arrive or were not committed
};

struct CertOutcome {
    CertStatus status;
    OutcomeDetail detail; // the path, the cid or the error number the status names
};

// Builds the 780-byte ImageKeyCert: the image public key signed by the root
// key. cid is 0 to 4. Both keys are read before the output is touched, and
// the output appears only whole. Prints nothing.
[[nodiscard]] CertOutcome build_key_certificate(const char* root_key_path,
                                                const char* image_key_path, uint8_t cid,
                                                const char* output_path);

// The log line and result code of each status.
[[nodiscard]] ConsoleLine console_line(CertStatus status);

// build_key_certificate() with the status's log line. 0 on success, -1 on
// any failure.
int gencert(const char* root_key_path, const char* image_key_path, uint8_t cid,
            const char* output_path);

} // namespace varnolt
