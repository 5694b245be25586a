// preheader: the boot configuration from config.ini, read as the window reads
// its pre-header pages, and the program wrapped in an image header.
#include "cli/cli_internal.h"
#include "common/failure_reason.h"
#include "common/file_io.h"
#include "media/boot_config_settings.h"
#include "media/preheader.h"

#include <sys/stat.h>

namespace varnolt::cli {
namespace {

constexpr const char* kDefaultConfig = "config.ini";

// "settings key KEY: " leads a problem with one key.
void say_problem(const Invocation& inv, const media::SettingsProblem& problem) {
    say(inv, problem.key.empty() ? problem.message
                                 : "settings key " + problem.key + ": " + problem.message);
}

// Loads the settings the boot configuration comes from; false after saying
// why. No --config and no config.ini: no settings, every default text.
bool load_settings(const Invocation& inv, SettingsValues& settings) {
    std::string path;
    if (inv.config) {
        path = *inv.config;
        if (!path_argument(inv, path, "INI"))
            return false;
    } else {
        struct stat st {};
        if (::stat(kDefaultConfig, &st) != 0)
            return true;
        path = kDefaultConfig;
    }
    media::SettingsProblem problem;
    if (media::load_boot_settings(path, settings, problem))
        return true;
    say_problem(inv, problem);
    return false;
}

// The command line's word for each outcome, and its exit status.
int report_preheader(const Invocation& inv, const media::PreheaderOutcome& outcome,
                     const std::string& input, const std::string& out) {
    using media::PreheaderStatus;
    // The operating system's reason names the file.
    const std::string reason = take_failure_reason();
    int exit = kExitFailed;
    std::string message;
    switch (outcome.status) {
    case PreheaderStatus::Ok:
        say(inv, "wrote the image (" + std::to_string(outcome.detail.number) + " bytes) to " + out);
        return kExitOk;
    case PreheaderStatus::EmptyProgram:
        exit = kExitRefused;
        message = "the program file " + input + " is empty; nothing written";
        break;
    case PreheaderStatus::TooLarge:
        exit = kExitRefused;
        message = "the program file " + input + " is too large for the image header; nothing written";
        break;
    case PreheaderStatus::ProgramChanged:
        message = "the program file " + input + " changed its size while it was read; nothing written";
        break;
    case PreheaderStatus::ProgramOpenFailed:
    case PreheaderStatus::ProgramReadFailed:
        message = "cannot read the program file " + input;
        if (!reason.empty())
            message += " (" + reason + ")";
        break;
    case PreheaderStatus::NoMemory:
        message = "out of memory; nothing written";
        break;
    case PreheaderStatus::OutputCreateFailed:
    case PreheaderStatus::HeaderWriteFailed:
    case PreheaderStatus::EncryptInfoWriteFailed:
    case PreheaderStatus::CodeWriteFailed:
        message = reason.empty() ? "cannot write " + out : reason;
        break;
    }
    say(inv, message);
    return exit;
}

} // namespace

int cmd_preheader(const Invocation& inv) {
    const std::string& input = inv.args[0];
    const std::string& out = inv.args[1];
    if (!path_argument(inv, input, "INPUT") || !path_argument(inv, out, "OUT"))
        return kExitRefused;

    SettingsValues settings;
    if (!load_settings(inv, settings))
        return kExitRefused;

    format::BootConfig config;
    media::SettingsProblem problem;
    if (!media::boot_config_from_settings(settings, config, problem)) {
        say_problem(inv, problem);
        return kExitRefused;
    }

    clear_failure_reason();
    const media::PreheaderOutcome outcome = media::write_preheader_image(config, input, out);
    return report_preheader(inv, outcome, input, out);
}

} // namespace varnolt::cli
