#pragma once

// The words inspect and verify share when they describe an image: numbers in
// hex, the file's size, the columns of a field line.
#include "cli/command.h"
#include "image/image_inspect.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt::cli {

// The option of both reports that prints the same facts as one JSON object.
inline constexpr OptionSpec kJsonOption{"--json", nullptr, "print the report as one JSON object"};

// "0x0000ABCD": eight hexadecimal digits at least (format::hex_text).
[[nodiscard]] std::string hex32(uint64_t v);

// "0xAB" for a 1-byte field, "0xABCD" for 2 bytes, and so on.
[[nodiscard]] std::string hex_width(uint32_t v, unsigned width);

// An input longer than its headers say is read no further; unless the file
// system states its size, only a lower bound is known.
[[nodiscard]] std::string file_size_text(uint64_t size, bool lower_bound);

// `s` and spaces up to `width`, or `s` and one space when it is as long.
[[nodiscard]] std::string padded(const std::string& s, size_t width);

} // namespace varnolt::cli
