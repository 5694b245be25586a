#include "cli/c_array_output.h"

#include "cli/command_support.h"
#include "keys/genrandom.h"

namespace varnolt::cli {
namespace {

// What went wrong with a C array file, without its path.
std::string c_array_problem(const CArrayOutcome& outcome, uint32_t length) {
    switch (outcome.status) {
    case CArrayStatus::Ok:
        break;
    case CArrayStatus::NegativeLength:
        return "the length is below 0";
    case CArrayStatus::SourceUnreadable:
        return "its source file could not be read";
    case CArrayStatus::SourceShort:
        return "its source file holds " + std::to_string(outcome.detail.number) +
               " bytes, fewer than " + std::to_string(length);
    case CArrayStatus::NoDirectory:
        return "the working directory could not be determined";
    case CArrayStatus::OutputIsSource:
        return "it would replace its own source file";
    case CArrayStatus::NoMemory:
        return "memory ran out";
    case CArrayStatus::CreateFailed:
        return "it could not be created";
    case CArrayStatus::OutputExists:
        return "a file appeared at its path meanwhile and was kept";
    case CArrayStatus::WriteFailed:
        return "it could not be written in full";
    }
    return std::string();
}

} // namespace

int c_array_step(const Invocation& inv, const std::string& path, uint32_t length,
                 const std::string& suffix, Existing existing) {
    const std::string c_path = c_array_file_path(path, suffix);
    const CArrayOutcome outcome = write_c_array(path, int(length), suffix, existing);
    if (outcome.status == CArrayStatus::Ok) {
        say(inv, "wrote the C array file " + c_path);
        return kExitOk;
    }
    if (outcome.status == CArrayStatus::OutputExists && lost_to_existing(inv, c_path))
        return kExitRefused;
    say(inv,
        "could not write the C array file " + c_path + ": " + c_array_problem(outcome, length));
    return kExitFailed;
}

bool outputs_refused(const Invocation& inv, const std::vector<std::string>& outputs,
                     const std::vector<keys::ToolInput>& inputs) {
    before_backend(inv);
    if (!keys::outputs_collide(outputs, inputs))
        return false;
    status_result(inv, -1, nullptr, "");
    return true;
}

} // namespace varnolt::cli
