#pragma once

// The C array file that follows a key file (genaeskey, genrotkpub) or that
// carray writes on its own.
#include "cli/command.h"
#include "common/file_io.h"
#include "keys/key_input.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnolt::cli {

// Writes the first `length` bytes of `path` as a C array next to it (its name
// without the last extension, plus `suffix` and ".c") and says so: kExitOk,
// kExitFailed, or kExitRefused when `existing` kept a file that appeared
// meanwhile.
int c_array_step(const Invocation& inv, const std::string& path, uint32_t length,
                 const std::string& suffix, Existing existing = Existing::Replace);

// Refuses, as the back-end's file failure (-1), outputs that would replace an
// input or each other; asked before anything is written.
[[nodiscard]] bool outputs_refused(const Invocation& inv, const std::vector<std::string>& outputs,
                                   const std::vector<keys::ToolInput>& inputs);

} // namespace varnolt::cli
