#pragma once

#include <cstdint>
#include <string>

namespace varnolt {

// Writes `count` bytes from the operating system's secure random source to
// `path` (owner-only file). 0 on success, -1 on any failure.
int genrandom(uint32_t count, const char* path);

// Writes the first `length` bytes of the file at `path` as a "static u32" C
// array next to it: <dir>/<complete base name><suffix>.c. False when the file
// cannot be read, holds fewer than `length` bytes, or the C file cannot be
// created.
bool write_c_array_file(const std::string& path, int length, const std::string& suffix);

// The C file write_c_array_file() writes for `path`: its absolute directory,
// "/", the complete base name, `suffix`, ".c". Empty when the working
// directory cannot be determined.
std::string c_array_file_path(const std::string& path, const std::string& suffix);

} // namespace varnolt
