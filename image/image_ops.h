#pragma once

// encimage and signimage on an image in memory, through the same streams as
// the file operations: for fuzzing harnesses and tests that build images.
// They log as the file operations do and return the same codes.
#include "common/bytes.h"
#include "format/image_header.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::image {

// Encrypts `image` in place, through the same stream as encimage. `aes_key`
// is 16 or 32 bytes, `iv` points at the first format::kIvFileMinSize bytes of
// an IV file. `image_key_file` holds the image private key file's bytes for a
// signed image; null when none was given. With `size_known` false the image
// is read as a pipe delivers it: its length shows only as the bytes run out.
// 0 or -1 to -8.
[[nodiscard]] int encimage_buffer(Bytes& image, const SecureBytes& aes_key, const uint8_t* iv,
                                  const SecureBytes* image_key_file, bool size_known = true);

// Signs `image` in place: it grows by 1036 bytes. `cert` points at kCertSize
// bytes; the image key must be its image key. `aes_key` is the AES key of an
// encrypted image; null when none was given. `image_key_name` names the key
// file in failure reasons. Logs as signimage does; 0 or -1 to -8.
[[nodiscard]] int signimage_buffer(Bytes& image, const uint8_t* cert,
                                   const SecureBytes& image_key_file, const SecureBytes* aes_key,
                                   const char* image_key_name = nullptr);

} // namespace varnolt::image
