#pragma once

// The last step of every back-end tool that writes an output: the whole
// output through write_file, and on failure the tool's own log line.
#include "common/file_io.h"

#include <initializer_list>
#include <string>

namespace varnolt {

// The tool's console_log formats, each taking the output path (a format may
// leave it out); null logs nothing.
struct OutputLog {
    const char* create_failed; // not created, or Existing::Keep kept a file there
    const char* write_failed;  // its bytes did not all arrive, or were not committed
};

// True when the output is in place; otherwise logs and returns false.
[[nodiscard]] bool write_tool_output(const std::string& path,
                                     std::initializer_list<OutputPart> parts, const OutputLog& log,
                                     FileAccess access = FileAccess::Normal,
                                     Existing existing = Existing::Replace);

} // namespace varnolt
