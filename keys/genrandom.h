#pragma once

#include "common/file_io.h"

#include <cstdint>
#include <string>

namespace varnolt {

// Writes `count` bytes from the operating system's secure random source to
// `path` (owner-only file). With Existing::Keep a file at `path`, even one
// made while this runs, is left alone and the call fails. 0 on success, -1 on
// any failure.
int genrandom(uint32_t count, const char* path, Existing existing = Existing::Replace);

// Writes the first `length` bytes of the file at `path` as a "static u32" C
// array next to it: <dir>/<complete base name><suffix>.c. False when the file
// cannot be read, holds fewer than `length` bytes, or the C file cannot be
// created (or, with Existing::Keep, already exists).
bool write_c_array_file(const std::string& path, int length, const std::string& suffix,
                        Existing existing = Existing::Replace);

// The C file write_c_array_file() writes for `path`: its absolute directory,
// "/", the complete base name, `suffix`, ".c". Empty when the working
// directory cannot be determined.
std::string c_array_file_path(const std::string& path, const std::string& suffix);

} // namespace varnolt
