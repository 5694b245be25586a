/*
 * Runs the key steps shared by the tools and turns their different results into one KeyStepResult.
 * The key file's bytes go from read_tool_key through the caller's buffer to open_tool_key, with
 * the check of the output paths between them. read_signing_key_for_tool chains the three and stops
 * at the first that fails.
 */
#include "keys/key_tool_steps.h"

#include "keys/output_collision.h"

namespace varnolt::keys {
namespace {

KeyStep step_of(KeyStatus status) {
    switch (status) {
    case KeyStatus::Ok:
        return KeyStep::Ok;
    case KeyStatus::OpenFailed:
        return KeyStep::OpenFailed;
    case KeyStatus::NoMemory:
        return KeyStep::NoMemory;
    case KeyStatus::ReadFailed:
        return KeyStep::ReadFailed;
    case KeyStatus::OnToken:
        return KeyStep::OnToken;
    case KeyStatus::Unusable:
        return KeyStep::Unreadable;
    case KeyStatus::SizeWrong:
        break;
    }
    // SizeWrong leaves the switch to end here, so the function returns a step for any status.
    return KeyStep::SizeWrong;
}

KeyStepResult result_of(const KeyArgument& argument, OpenedKey&& opened) {
    if (opened.ok())
        return {};
    return {step_of(opened.status), argument.path, std::move(opened.reason)};
}

} // namespace

KeyStepResult read_tool_key(const KeyArgument& argument, SecureBytes& file) {
    return result_of(argument, read_key(argument, file));
}

KeyStepResult check_tool_outputs(const std::vector<std::string>& outputs,
                                 const std::vector<std::string>& key_paths,
                                 const std::vector<std::string>& others) {
    // The flag set for key paths is what separates a lost key from another overwritten input in
    // the result.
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
        // The path reported here is the colliding output, or both outputs, not the key argument as
        // in the other steps.
        return {KeyStep::OutputIsKey, collision.paths, collision.reason};
    case Collision::OutputIsInput:
        return {KeyStep::OutputIsInput, collision.paths, collision.reason};
    case Collision::OutputIsSource: // no source among these inputs
    case Collision::OutputsAreOne:
        break;
    }
    return {KeyStep::OutputsAreOne, collision.paths, collision.reason};
}

KeyStepResult open_tool_key(const KeyArgument& argument, const SecureBytes& file,
                            SigningKey& key) {
    OpenedKey opened = open_key(argument, &file);
    // The caller's key is replaced whether or not opening succeeded, so use it only when the step
    // is Ok.
    key = std::move(opened.key);
    return result_of(argument, std::move(opened));
}

KeyStepResult read_signing_key_for_tool(const KeyArgument& argument,
                                        const std::vector<std::string>& outputs, SigningKey& key) {
    SecureBytes file;
    KeyStepResult result = read_tool_key(argument, file);
    // The reading comes first, so a key file that can't be opened is reported as such even when an
    // output names it as well.
    if (result.step == KeyStep::Ok)
        result = check_tool_outputs(outputs, {argument.path});
    if (result.step == KeyStep::Ok)
        result = open_tool_key(argument, file, key);
    return result;
}

} // namespace varnolt::keys
