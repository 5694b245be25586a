#pragma once

#include "common/file_io.h"
#include "common/operation_report.h"

#include <cstdint>

namespace varnolt::keys {

// The public exponents a key may be generated with; the window offers 3 and
// 65537 of them.
inline constexpr uint32_t kGenerationExponents[] = {3, 5, 17, 257, 65537};

[[nodiscard]] constexpr bool generation_exponent_allowed(uint64_t e) {
    for (const uint32_t allowed : kGenerationExponents)
        if (e == allowed)
            return true;
    return false;
}

// How generating an RSA key file ended, in step order.
enum class RsaKeyStatus {
    Ok,
    RandomSourceFailed, // the seed could not be taken from the OS's random source
    PrngInitFailed,     // the generator's random contexts are unavailable
    PrngSeedFailed,     // the seed could not be mixed in
    ExponentRefused,    // not one of kGenerationExponents
    GenerationFailed,   // no 2048-bit key pair came out
    NoMemory,           // memory ran out exporting the key
    ExportFailed,       // the key could not be written as PEM text
    CreateFailed,       // the output could not be created or may not be replaced
    OutputExists,       // Existing::Keep, and a file is at the path (or appeared)
    WriteFailed,        // the PEM text did not all arrive or was not committed
};

struct RsaKeyOutcome {
    RsaKeyStatus status;
    OutcomeDetail detail; // the output path
};

// Generates an RSA-2048 key pair with public exponent `exponent` and writes
// the private key as a PKCS #8 PEM file (owner-only). With Existing::Keep a
// file at `path`, even one made while the key is generated, is left alone.
// Prints nothing.
[[nodiscard]] RsaKeyOutcome generate_rsa_key_file(int exponent, const char* path,
                                                  Existing existing = Existing::Replace);

// The log line and result code of each status.
[[nodiscard]] ConsoleLine console_line(RsaKeyStatus status);

// Prints an outcome's log lines: "Generating 2048-bit RSA private key ..."
// once the generator was seeded, then the status's line. Returns the result
// code.
int report_rsa_key(int exponent, const RsaKeyOutcome& outcome);

// generate_rsa_key_file() and report_rsa_key(). 0 on success, -1 on any
// failure.
int genrsakey(int exponent, const char* path, Existing existing = Existing::Replace);

} // namespace varnolt::keys
