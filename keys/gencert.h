#pragma once

#include "common/operation_report.h"
#include "keys/offline_signature.h"
#include "keys/signing_key.h"

#include <cstdint>

namespace varnolt::keys {

// How building the key certificate ended, in step order.
enum class CertStatus {
    Ok,
    CidOutOfRange,        // cid above 4: no mask is defined for it
    RootKeyOpenFailed,    // the root key file could not be opened
    RootKeyReadFailed,    // ... held in memory or read in full, or is too large
    ImageKeyOpenFailed,   // the image key file could not be opened
    ImageKeyReadFailed,   // ... held in memory or read in full, or is too large
    OutputIsKey,          // the output names one of the key files
    OutputIsInput,        // the output names the signature file it reads
    RootKeyUnreadable,    // not an unencrypted RSA private key (the reason says why)
    ImageKeyUnreadable,   // the same for the image key
    RootKeySizeWrong,     // e wider than 32 bits, d outside 253 to 256 bytes, n not 2048 bits
    ImageKeySizeWrong,    // the same for the image key
    KeyNumberUnavailable, // n or e could not be taken from a key
    DigestFailed,         // SHA-256 over the signed part failed (error number)
    SignFailed,           // the root key's signature failed (error number)
    SignatureSizeWrong,   // the signature does not fill its 256 bytes
    SignatureRefused,     // a signature made elsewhere does not verify (the reason says why)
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
//
// A key may be a "pkcs11:" URI: the root key then signs on its token. With
// `how` the root key's signature is made elsewhere: the digest is written to
// how.to_be_signed (Ok, with that path; the certificate is not written), or
// the signature is read from how.signature and checked against the root key
// first. Either key may then also be a "PUBLIC KEY" PEM file.
[[nodiscard]] CertOutcome build_key_certificate(const char* root_key_path,
                                                const char* image_key_path, uint8_t cid,
                                                const char* output_path,
                                                const OfflineSigning& how = {});

// The log line and result code of each status.
[[nodiscard]] ConsoleLine console_line(CertStatus status);

// build_key_certificate() with the status's log line. 0 on success, -1 on
// any failure.
int gencert(const char* root_key_path, const char* image_key_path, uint8_t cid,
            const char* output_path, const OfflineSigning& how = {});

} // namespace varnolt::keys
