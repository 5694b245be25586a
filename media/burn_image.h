#pragma once

#include <cstdint>

namespace varnolt {

// Lays an image out behind two erase units of `erase_gran` bytes, each
// starting with the burn header. pagesize and pagespblock are 0xFFFFFFFF
// unless the storage is SPI NAND. 0 on success, -1 on any failure.
int genburnimage(const char* image_path, uint32_t erase_gran, const char* output_path,
                 uint32_t pagesize, uint32_t pagespblock);

} // namespace varnolt
