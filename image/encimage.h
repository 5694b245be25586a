#pragma once

#include <cstdint>

namespace varnolt {

// Encrypts an image with AES-GCM (re-signing a signed one first).
// 0 on success, -1 to -8 on failure. image_key_path may be null.
int encimage(const char* aes_key_path, const char* iv_path, const char* image_path,
             const char* output_path, const char* image_key_path);

// The same with the two IVs given as 24 bytes (header_iv, then code_iv)
// instead of an IV file, for a caller that draws fresh ones for each image:
// one key with one IV on two images gives away the XOR of their code and
// the key that authenticates both.
int encimage_iv(const char* aes_key_path, const uint8_t* iv, const char* image_path,
                const char* output_path, const char* image_key_path);

} // namespace varnolt
