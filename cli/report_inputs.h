#pragma once

// What the report commands (inspect, verify, decrypt) share in reading their
// inputs: a key file read whole with its limit, an AES key's size, an image
// that could not be scanned; each says why it failed.
#include "cli/command.h"
#include "common/file_io.h"
#include "image/image_scan.h"

#include <cstddef>
#include <string>

namespace varnolt::cli {

// Reads an input of at most `limit` bytes; says why it could not.
[[nodiscard]] ReadStatus read_input(const Invocation& inv, const std::string& path, Bytes& data,
                                    const InputLimit& limit);
[[nodiscard]] ReadStatus read_input(const Invocation& inv, const std::string& path,
                                    SecureBytes& data, const InputLimit& limit);

// The exit status of a failed read_input(): a file past its format's limit is
// a refused argument, the rest are failed reads.
[[nodiscard]] int failed_read_exit(ReadStatus status);

// False (after saying so) for an AES key of neither 16 nor 32 bytes.
[[nodiscard]] bool aes_key_size_ok(const Invocation& inv, const std::string& path, size_t size);

// Says why a streamed image could not be read (`what`: "inspect",
// "verify"); returns the exit status, 1.
int scan_failed(const Invocation& inv, image::ScanStatus status, const std::string& path,
                const char* what);

} // namespace varnolt::cli
