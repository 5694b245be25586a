#pragma once

namespace varnolt {

// Writes the image key's private exponent d as the ".dkey" C byte array.
// 0 on success, -1 on any failure.
int genimgkpriv(const char* key_path, const char* output_path);

} // namespace varnolt
