#pragma once

// No output of a tool may replace one of its inputs or another of its
// outputs: a slip in a path would lose a private key for good, turn a
// certificate signed offline into a digest, or leave one output where two
// were promised. The one exception is the image a tool transforms (signing or
// encrypting in place, the pre-header's program): the tool leaves it out of
// the inputs it passes for its main output. Files that exist are compared by
// device and inode, links followed; names of files still to be made by their
// resolved absolute path. Every operation that writes asks here, so the
// command line and the window refuse alike.
#include "common/operation_report.h"

#include <string>
#include <vector>

namespace varnolt::keys {

// A file a tool reads: a key (private, public or AES), the file a C array is
// made from, or any other input (a certificate, an IV file, a settings file,
// a signature made elsewhere, an image the output does not replace).
struct ToolInput {
    std::string path;
    bool is_key;
    // Not a key: the file the output is made from (a C array's source), or
    // false for any other input.
    bool is_source = true;
};

enum class Collision {
    None,
    OutputIsKey,    // an output names a key file read by the tool
    OutputIsSource, // an output names the file it is made from
    OutputIsInput,  // an output names another file the tool reads
    OutputsAreOne,  // two outputs name one file
};

struct OutputCollision {
    Collision kind = Collision::None;
    std::string paths; // the output, or "FIRST and SECOND" for two outputs
    Reason reason;     // why nothing may be written
};

inline constexpr char kOutputIsKeyWords[] = "%1 is the key file %2; nothing written, so the key "
                                            "is kept";
inline constexpr char kOutputIsInputWords[] = "%1 is the input file %2; nothing written, so the "
                                              "input is kept";
inline constexpr char kOutputsAreOneWords[] = "%1 and %2 name the same file; one output would "
                                              "replace the other, so nothing was written";

// The first collision, with its reason; logs nothing. Asked before anything is written.
[[nodiscard]] OutputCollision find_output_collision(const std::vector<std::string>& outputs,
                                                    const std::vector<ToolInput>& inputs);

// The log line of a collision, with OutputCollision::paths as its argument.
[[nodiscard]] ConsoleLine collision_line(Collision kind, int code);

// find_output_collision(), logging the collision's line unless `quiet`.
[[nodiscard]] OutputCollision outputs_collide(const std::vector<std::string>& outputs,
                                              const std::vector<ToolInput>& inputs,
                                              bool quiet = false);

} // namespace varnolt::keys
