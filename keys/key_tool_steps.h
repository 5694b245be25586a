#pragma once

// The steps the key tools share. Before anything is written: read each key
// argument whole, make sure no output would replace a key file or another
// output, open the key and hold it to the key rules (open_key). Then the
// output, written whole.
// Each step ends in one of a few shared words; a tool names its own status
// for each word once, in a table, and keeps its own log lines and codes.
#include "common/bytes.h"
#include "common/file_io.h"
#include "common/operation_report.h"
#include "common/reason.h"
#include "keys/key_argument.h"
#include "keys/signing_key.h"
#include "keys/token_key.h"

#include <cstddef>
#include <string>
#include <vector>

namespace varnolt::keys {

// How a key step ended, in step order.
enum class KeyStep {
    Ok,
    OpenFailed,    // the key file could not be opened
    NoMemory,      // the key file could not be held in memory
    ReadFailed,    // the key file could not be read in full, or is too large
    OutputIsKey,   // an output names a key file the tool reads
    OutputsAreOne, // two outputs name one file
    OutputIsInput, // an output names another input (a signature file)
    OnToken,       // a token's URI where only a key file will do
    Unreadable,    // no usable key in it
    SizeWrong,     // the key breaks a size rule of the boot ROM
};

struct KeyStepResult {
    KeyStep step = KeyStep::Ok;
    std::string path; // the key argument, or the output(s) that collide
    Reason reason;    // why, on a failure
};

// Step 1: reads the key file whole (a token's URI needs no reading).
[[nodiscard]] KeyStepResult read_tool_key(const KeyArgument& argument, SecureBytes& file);
// Step 2: no output may name a key file, another input (`others`) or another
// output.
[[nodiscard]] KeyStepResult check_tool_outputs(const std::vector<std::string>& outputs,
                                               const std::vector<std::string>& key_paths,
                                               const std::vector<std::string>& others = {});
// Step 3: opens the key read in step 1 and holds it to the key rules.
[[nodiscard]] KeyStepResult open_tool_key(const KeyArgument& argument, const SecureBytes& file,
                                          SigningKey& key);

// The three steps for a tool with one key; `key` holds it on Ok.
[[nodiscard]] KeyStepResult read_signing_key_for_tool(const KeyArgument& argument,
                                                      const std::vector<std::string>& outputs,
                                                      SigningKey& key);

// A tool's own status for each key step's failure.
template <class Status> struct KeyStepStatuses {
    Status open_failed, no_memory, read_failed, output_is_key, outputs_are_one, unreadable,
        size_wrong, output_is_input;

    // The status of a failed step (not KeyStep::Ok; OnToken only where a
    // token's key will do, and there it never comes).
    [[nodiscard]] Status of(KeyStep step) const {
        switch (step) {
        case KeyStep::Ok:
        case KeyStep::OnToken:
        case KeyStep::OpenFailed:
            break;
        case KeyStep::NoMemory:
            return no_memory;
        case KeyStep::ReadFailed:
            return read_failed;
        case KeyStep::OutputIsKey:
            return output_is_key;
        case KeyStep::OutputsAreOne:
            return outputs_are_one;
        case KeyStep::OutputIsInput:
            return output_is_input;
        case KeyStep::Unreadable:
            return unreadable;
        case KeyStep::SizeWrong:
            return size_wrong;
        }
        return open_failed;
    }
};

// A failed tool's reason: its own, else why a file could not be read or
// written.
inline void finish_reason(bool failed, OutcomeDetail& detail, const Reason& io_reason) {
    if (failed)
        detail.reason.keep(io_reason);
}

// A tool's own status for each way writing its output ends.
template <class Status> struct WriteStatuses { Status ok, create_failed, exists, write_failed; };

// The tool's last step: the whole output through write_output, with why it
// failed in `why`. Prints nothing.
template <class Status>
[[nodiscard]] Status write_tool_file(const std::string& path, const void* data, size_t size,
                                     const WriteStatuses<Status>& statuses, Reason& why,
                                     FileAccess access = FileAccess::Normal,
                                     Existing existing = Existing::Replace) {
    WriteResult written = write_output(path, data, size, access, existing);
    why.keep(written.reason);
    switch (written.status) {
    case WriteStatus::Ok:
        return statuses.ok;
    case WriteStatus::CreateFailed:
        return statuses.create_failed;
    case WriteStatus::Exists:
        return statuses.exists;
    case WriteStatus::WriteFailed:
        break;
    }
    return statuses.write_failed;
}

} // namespace varnolt::keys
