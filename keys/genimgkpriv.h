#pragma once

#include "common/operation_report.h"

namespace varnolt::keys {

// How writing the image key data array ended, in step order.
enum class KeyDataStatus {
    Ok,
    KeyOnToken,           // the key is on a PKCS #11 token, which never gives out d
    KeyOpenFailed,        // the key file could not be opened
    KeyNoMemory,          // the key file could not be held in memory
    KeyReadFailed,        // the key file could not be read in full, or is too large
    OutputIsKey,          // the output names the key file
    KeyUnreadable,        // not an unencrypted RSA private key (the reason says why)
    KeySizeWrong,         // n not of 253 to 256 bytes, or e wider than 32 bits
    KeyNumberUnavailable, // d could not be taken from the key
    NoMemory,             // memory ran out building the text
    CreateFailed,         // the output could not be created or may not be replaced
    WriteFailed,          // the text did not all arrive or was not committed
};

struct KeyDataOutcome {
    KeyDataStatus status;
    OutcomeDetail detail; // the path the status is about
};

// Writes the image key's private exponent d as the ".dkey" C byte array
// (owner-only). Prints nothing.
[[nodiscard]] KeyDataOutcome write_key_data_array(const char* key_path, const char* output_path);

// The log line and result code of each status.
[[nodiscard]] ConsoleLine console_line(KeyDataStatus status);

// write_key_data_array() with the status's log line. 0 on success, -1 on any
// failure.
int genimgkpriv(const char* key_path, const char* output_path);

} // namespace varnolt::keys
