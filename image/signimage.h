#pragma once

namespace varnolt {

// Appends the key certificate and the image signature to an image.
// 0 on success, -1 to -8 on failure. aes_key_path may be null.
int signimage(const char* cert_path, const char* image_key_path, const char* image_path,
              const char* output_path, const char* aes_key_path);

} // namespace varnolt
