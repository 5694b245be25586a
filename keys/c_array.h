#pragma once

// A file's first bytes as a "static u32" C array, for boot code that builds a
// key or key hash in: the file beside the key that genaeskey, genrotkpub and
// carray write.
#include "common/file_io.h"
#include "common/operation_report.h"

#include <string>

namespace varnolt::keys {

// How writing a C array file ended, in step order.
enum class CArrayStatus {
    Ok,
    NegativeLength,   // a length below 0
    SourceUnreadable, // the file could not be opened or read
    SourceShort,      // the file holds fewer than `length` bytes
    NoDirectory,      // the working directory could not be determined
    OutputIsSource,   // the C file would replace the file it is made from
    NoMemory,         // memory ran out
    CreateFailed,     // the C file could not be created or may not be replaced
    OutputExists,     // Existing::Keep, and a file is at the C file's path
    WriteFailed,      // the text did not all arrive or was not committed
};

struct CArrayOutcome {
    CArrayStatus status;
    OutcomeDetail detail; // the C file's path (the source's for the read steps)
};

// Writes the first `length` bytes of the file at `path` as a "static u32" C
// array next to it: <dir>/<complete base name><suffix>.c (owner-only, as it
// may hold a key). Prints nothing: its callers report the outcome.
[[nodiscard]] CArrayOutcome write_c_array(const std::string& path, int length,
                                          const std::string& suffix,
                                          Existing existing = Existing::Replace);

// write_c_array(): true when the C file is written.
bool write_c_array_file(const std::string& path, int length, const std::string& suffix,
                        Existing existing = Existing::Replace);

// The C file write_c_array_file() writes for `path`: its absolute directory,
// "/", the complete base name, `suffix`, ".c". Empty when the working
// directory cannot be determined.
std::string c_array_file_path(const std::string& path, const std::string& suffix);

} // namespace varnolt::keys
