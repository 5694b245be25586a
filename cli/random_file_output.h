#pragma once

// A file of random bytes, as genrandom, geniv and genaeskey write it: never
// over an existing file without --force.
#include "cli/command.h"

#include <cstdint>
#include <string>

namespace varnolt::cli {

// Writes `count` random bytes to `path` and reports the outcome; returns the
// exit status.
int random_file(const Invocation& inv, uint32_t count, const std::string& path);

} // namespace varnolt::cli
