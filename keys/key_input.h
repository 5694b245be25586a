#pragma once

#include "common/bytes.h"
#include "common/file_io.h"

#include <string>
#include <vector>

namespace varnolt::keys {

// A PEM key file is a few kilobytes; a megabyte is room for any comments.
inline constexpr InputLimit kKeyFileLimit{1024 * 1024, "a key file"};

// Reads a whole key file. Logs "open %s fail." when it cannot be opened; when
// it cannot be held in memory or read in full, logs `read_failure` if given,
// else "Malloc fail." or "read %s fail.". False on any failure.
[[nodiscard]] bool read_key_input(const char* path, SecureBytes& out,
                                  const char* read_failure = nullptr);

// A file a tool reads: a private key, or the file a C array is made from.
struct ToolInput {
    std::string path;
    bool is_key;
};

// No output of a tool may replace one of its inputs or another of its
// outputs: a slip in a path would lose a private key for good, or leave one
// output where two were promised. Files that exist are compared by device and
// inode, names of files still to be made by their resolved absolute path.
// Notes the reason, logs it unless `quiet` and returns true on a collision;
// asked before anything is written.
[[nodiscard]] bool outputs_collide(const std::vector<std::string>& outputs,
                                   const std::vector<ToolInput>& inputs, bool quiet = false);

// One output against one key file, as above.
[[nodiscard]] bool output_replaces_key(const char* output, const char* key);

} // namespace varnolt::keys
