#pragma once

namespace varnolt {

// Encrypts an image with AES-GCM (re-signing a signed one first).
// 0 on success, -1 to -8 on failure. image_key_path may be null.
int encimage(const char* aes_key_path, const char* iv_path, const char* image_path,
             const char* output_path, const char* image_key_path);

} // namespace varnolt
