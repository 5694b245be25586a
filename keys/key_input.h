#pragma once

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/operation_report.h"

#include <string>
#include <vector>

namespace varnolt::keys {

// A PEM key file is a few kilobytes; a megabyte is room for any comments.
inline constexpr InputLimit kKeyFileLimit{1024 * 1024, "a key file"};

// Reads a whole key file, up to kKeyFileLimit; logs nothing (a file larger
// than the limit is ReadStatus::TooLarge, its reason noted).
[[nodiscard]] ReadStatus read_key_file(const char* path, SecureBytes& out);

// A file a tool reads: a private key, or the file a C array is made from.
struct ToolInput {
    std::string path;
    bool is_key;
};

// No output of a tool may replace one of its inputs or another of its
// outputs: a slip in a path would lose a private key for good, or leave one
// output where two were promised. Files that exist are compared by device and
// inode, names of files still to be made by their resolved absolute path.
enum class Collision {
    None,
    OutputIsKey,    // an output names a key file read by the tool
    OutputIsSource, // an output names the file it is made from
    OutputsAreOne,  // two outputs name one file
};

struct OutputCollision {
    Collision kind = Collision::None;
    std::string paths; // the output, or "FIRST and SECOND" for two outputs
};

// The first collision, its reason noted; logs nothing. Asked before anything
// is written.
[[nodiscard]] OutputCollision find_output_collision(const std::vector<std::string>& outputs,
                                                    const std::vector<ToolInput>& inputs);

// The log line of a collision, with OutputCollision::paths as its argument.
[[nodiscard]] ConsoleLine collision_line(Collision kind, int code);

// find_output_collision(), logging the collision's line unless `quiet`;
// true on a collision.
[[nodiscard]] bool outputs_collide(const std::vector<std::string>& outputs,
                                   const std::vector<ToolInput>& inputs, bool quiet = false);

// One output against one key file, as above.
[[nodiscard]] bool output_replaces_key(const char* output, const char* key);

} // namespace varnolt::keys
