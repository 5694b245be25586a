/*
 * Has the leading bytes of a file written out as a C array, then turns the outcome into a message
 * and an exit status. The writer is called once and its status sorted: success, an output that
 * appeared meanwhile, or another failure, for which a helper supplies the wording.
 */
#include "cli/c_array_output.h"

#include "cli/command_support.h"
#include "cli/status_words.h"
#include "keys/c_array.h"

namespace varnolt::cli {
namespace {

// What went wrong with a C array file, without its path.
std::string c_array_problem(const keys::CArrayOutcome& outcome, uint32_t length) {
    switch (outcome.status) {
    case keys::CArrayStatus::Ok:
        break;
    case keys::CArrayStatus::NegativeLength:
        return "the length is below 0";
    case keys::CArrayStatus::SourceUnreadable:
        return "its source file could not be read";
    case keys::CArrayStatus::SourceShort:
        return "its source file holds " + std::to_string(outcome.detail.number) +
               " bytes, fewer than " + std::to_string(length);
    case keys::CArrayStatus::NoDirectory:
        return "the working directory could not be determined";
    case keys::CArrayStatus::OutputIsSource:
        return "it would replace its own source file";
    case keys::CArrayStatus::NoMemory:
        return words::kNoMemory;
    case keys::CArrayStatus::CreateFailed:
        return "it could not be created";
    case keys::CArrayStatus::OutputExists:
        return "a file appeared at its path meanwhile and was kept";
    case keys::CArrayStatus::WriteFailed:
        return "it could not be written in full";
    }
    // Reached for Ok, which the caller handles before asking for a problem text.
    return std::string();
}

} // namespace

int c_array_step(const Invocation& inv, const std::string& path, uint32_t length,
                 const std::string& suffix, Existing existing) {
    // Used for the messages and the second look at the path; write_c_array is given path and
    // suffix instead.
    const std::string c_path = keys::c_array_file_path(path, suffix);
    const keys::CArrayOutcome outcome = keys::write_c_array(path, int(length), suffix, existing);
    if (outcome.status == keys::CArrayStatus::Ok) {
        say(inv, "wrote the C array file " + c_path);
        return kExitOk;
    }
    // lost_to_existing looks at the path again and prints its own line if a file is there. If the
    // file has gone by now, or --force was given, the general message below follows and the status
    // is kExitFailed.
    if (outcome.status == keys::CArrayStatus::OutputExists && lost_to_existing(inv, c_path))
        return kExitRefused;
    say(inv,
        "could not write the C array file " + c_path + ": " + c_array_problem(outcome, length));
    return outcome.status == keys::CArrayStatus::OutputIsSource ? kExitRefused : kExitFailed;
}

} // namespace varnolt::cli
