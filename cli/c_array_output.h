#pragma once

// The C array file that follows a key file (genaeskey, genrotkpub) or that
// carray writes on its own.
#include "cli/command.h"
#include "common/file_io.h"

#include <cstdint>
#include <string>

namespace varnolt::cli {

// Writes the first `length` bytes of `path` as a C array next to it (its name
// without the last extension, plus `suffix` and ".c") and says so: kExitOk,
// kExitFailed, or kExitRefused when `existing` kept a file that appeared
// meanwhile or the C file would replace its source.
int c_array_step(const Invocation& inv, const std::string& path, uint32_t length,
                 const std::string& suffix, Existing existing = Existing::Replace);

} // namespace varnolt::cli
