#include "keys/key_tool_steps.h"

#include "keys/key_file.h"
#include "keys/output_collision.h"

namespace varnolt::keys {

bool key_fits_boot_rom(const SigningKey& key) {
    return modulus_in_2048_class(key.key()) && exponent_fits_32(key.key());
}

KeyStepResult read_tool_key(const ToolKeyArgument& argument, SecureBytes& file) {
    const ReadStatus read = argument.token_allowed ? read_key_argument(argument.path, file)
                                                   : read_key_file(argument.path, file);
    switch (read) {
    case ReadStatus::Ok:
        return {};
    case ReadStatus::OpenFailed:
        return {KeyStep::OpenFailed, argument.path};
    case ReadStatus::NoMemory:
        return {KeyStep::NoMemory, argument.path};
    case ReadStatus::ReadFailed:
    case ReadStatus::TooLarge:
        break;
    }
    return {KeyStep::ReadFailed, argument.path};
}

KeyStepResult check_tool_outputs(const std::vector<std::string>& outputs,
                                 const std::vector<std::string>& key_paths,
                                 const std::vector<std::string>& others) {
    std::vector<ToolInput> inputs;
    for (const std::string& path : key_paths)
        inputs.push_back({path, true});
    for (const std::string& path : others)
        inputs.push_back({path, false, false});
    const OutputCollision collision = find_output_collision(outputs, inputs);
    switch (collision.kind) {
    case Collision::None:
        return {};
    case Collision::OutputIsKey:
        return {KeyStep::OutputIsKey, collision.paths};
    case Collision::OutputIsInput:
        return {KeyStep::OutputIsInput, collision.paths};
    case Collision::OutputIsSource: // no source among these inputs
    case Collision::OutputsAreOne:
        break;
    }
    return {KeyStep::OutputsAreOne, collision.paths};
}

KeyStepResult open_tool_key(const ToolKeyArgument& argument, const SecureBytes& file,
                            SigningKey& key) {
    key = argument.token_allowed
              ? open_key_argument(argument.path, file, argument.use, argument.public_allowed)
              : key_from_file(file, argument.path, argument.public_allowed);
    if (!key)
        return {KeyStep::Unreadable, argument.path};
    return {};
}

KeyStepResult test_tool_key_size(const ToolKeyArgument& argument, const SigningKey& key) {
    if (argument.fits == nullptr || argument.fits(key))
        return {};
    note_key_size_failure(key.key(), argument.path);
    return {KeyStep::SizeWrong, argument.path};
}

KeyStepResult read_signing_key_for_tool(const ToolKeyArgument& argument,
                                        const std::vector<std::string>& outputs, SigningKey& key) {
    SecureBytes file;
    KeyStepResult result = read_tool_key(argument, file);
    if (result.step == KeyStep::Ok)
        result = check_tool_outputs(outputs, {argument.path});
    if (result.step == KeyStep::Ok)
        result = open_tool_key(argument, file, key);
    if (result.step == KeyStep::Ok)
        result = test_tool_key_size(argument, key);
    return result;
}

} // namespace varnolt::keys
