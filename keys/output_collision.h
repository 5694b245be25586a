#pragma once

// No output of a tool may replace one of its inputs or another of its
// outputs: a slip in a path would lose a private key for good, or leave one
// output where two were promised. Files that exist are compared by device and
// inode, names of files still to be made by their resolved absolute path.
#include "common/operation_report.h"

#include <string>
#include <vector>

namespace varnolt::keys {

// A file a tool reads: a private key, or the file a C array is made from.
struct ToolInput {
    std::string path;
    bool is_key;
};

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

} // namespace varnolt::keys
