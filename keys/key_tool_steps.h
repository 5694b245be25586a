#pragma once

// The steps the key tools share. Before anything is written: read each key
// argument whole, make sure no output would replace a key file or another
// output, open the key, test its size. Then the output, written whole.
// Each step ends in one of a few shared words; a tool names its own status
// for each word once, in a table, and keeps its own log lines and codes.
#include "common/bytes.h"
#include "common/file_io.h"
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
    Unreadable,    // no usable key in it (reason noted)
    SizeWrong,     // the key fails the tool's size test (reason noted)
};

struct KeyStepResult {
    KeyStep step = KeyStep::Ok;
    std::string path; // the key argument, or the output(s) that collide
};

// A tool's key argument and what may stand there.
struct ToolKeyArgument {
    const char* path;
    // A "pkcs11:" URI is taken, the key opened on its token for `use`; false
    // when the tool needs numbers a token never gives out (d).
    bool token_allowed = true;
    TokenKeyUse use = TokenKeyUse::PublicNumbers;
    // A "PUBLIC KEY" PEM file will do (a signature made elsewhere is checked).
    bool public_allowed = false;
    // The tool's size test.
    bool (*fits)(const SigningKey& key) = nullptr;
};

// The size test of the root key hash and the image key data: n of 253 to 256
// bytes and e below 2^32.
[[nodiscard]] bool key_fits_boot_rom(const SigningKey& key);

// Step 1: reads the key file whole (a token's URI needs no reading).
[[nodiscard]] KeyStepResult read_tool_key(const ToolKeyArgument& argument, SecureBytes& file);
// Step 2: no output may name a key file, another input (`others`) or another
// output.
[[nodiscard]] KeyStepResult check_tool_outputs(const std::vector<std::string>& outputs,
                                               const std::vector<std::string>& key_paths,
                                               const std::vector<std::string>& others = {});
// Step 3: opens the key read in step 1.
[[nodiscard]] KeyStepResult open_tool_key(const ToolKeyArgument& argument, const SecureBytes& file,
                                          SigningKey& key);
// Step 4: the tool's size test of the key opened in step 3.
[[nodiscard]] KeyStepResult test_tool_key_size(const ToolKeyArgument& argument,
                                               const SigningKey& key);

// The four steps for a tool with one key; `key` holds it on Ok.
[[nodiscard]] KeyStepResult read_signing_key_for_tool(const ToolKeyArgument& argument,
                                                      const std::vector<std::string>& outputs,
                                                      SigningKey& key);

// A tool's own status for each key step's failure.
template <class Status> struct KeyStepStatuses {
    Status open_failed, no_memory, read_failed, output_is_key, outputs_are_one, unreadable,
        size_wrong, output_is_input;

    // The status of a failed step (not KeyStep::Ok).
    [[nodiscard]] Status of(KeyStep step) const {
        switch (step) {
        case KeyStep::Ok:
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

// A tool's own status for each way writing its output ends.
template <class Status> struct WriteStatuses { Status ok, create_failed, exists, write_failed; };

// The tool's last step: the whole output through write_file. Prints nothing.
template <class Status>
[[nodiscard]] Status write_tool_file(const std::string& path, const void* data, size_t size,
                                     const WriteStatuses<Status>& statuses,
                                     FileAccess access = FileAccess::Normal,
                                     Existing existing = Existing::Replace) {
    switch (write_file(path, data, size, access, existing)) {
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
