/*
 * Passes the parts to write_file() and, when that fails, logs the caller's line for that kind of
 * failure.
 */
#include "common/tool_output.h"

#include "common/console_log.h"

namespace varnolt {

bool write_tool_output(const std::string& path, std::initializer_list<OutputPart> parts,
                       const OutputLog& log, FileAccess access, Existing existing) {
    // Stays null for a status the switch does not name, which then returns false without a log
    // line.
    const char* line = nullptr;
    switch (write_file(path, parts, access, existing)) {
    case WriteStatus::Ok:
        return true;
    case WriteStatus::CreateFailed:
    case WriteStatus::Exists:
        line = log.create_failed;
        break;
    case WriteStatus::WriteFailed:
        line = log.write_failed;
        break;
    }
    if (line != nullptr)
        console_log(line, path.c_str());
    return false;
}

} // namespace varnolt
