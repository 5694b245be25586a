#pragma once

#include <cstdint>

namespace varnolt {

// Builds the 780-byte ImageKeyCert: the image public key signed by the root
// key. cid is 0 to 4. 0 on success, -1 on any failure.
int gencert(const char* root_key_path, const char* image_key_path, uint8_t cid,
            const char* output_path);

} // namespace varnolt
