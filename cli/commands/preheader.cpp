// preheader: the boot configuration from config.ini, read as the window reads
// its pre-header pages, and the program wrapped in an image header.
#include "media/preheader.h"
#include "cli/command_support.h"
#include "common/file_io.h"
#include "media/boot_config_settings.h"

#include <sys/stat.h>

namespace varnolt::cli {
namespace {

// A relative name, so it is looked up in the directory the command is run from and not beside
// INPUT.
constexpr const char* kDefaultConfig = "config.ini";

// load_settings() looks the option up by the same spelling, "--config"; the two have to change
// together.
constexpr OptionSpec kOptions[] = {
    {"--config", "INI", "read the boot configuration from INI instead of ./config.ini"}};

// "settings key KEY: " leads a problem with one key.
void say_problem(const Invocation& inv, const media::SettingsProblem& problem) {
    // An empty key means that the trouble lies with the file as a whole, so the message stands
    // alone. With the key spiclk the line starts "settings key spiclk: ".
    say(inv, problem.key.empty() ? problem.message
                                 : "settings key " + problem.key + ": " + problem.message);
}

// Loads the settings the boot configuration comes from, into `settings`
// from the file `path` (left empty when there is none); false after saying
// why. No --config and no config.ini: no settings, every default text.
bool load_settings(const Invocation& inv, SettingsValues& settings, std::string& path) {
    // A file named by the user skips the existence test below, so a mistyped INI goes on to
    // load_boot_settings() and does not quietly turn into the default values.
    if (const std::string* config = inv.option("--config")) {
        path = *config;
        if (!path_argument(inv, path, "INI"))
            return false;
    } else {
        struct stat st {};
        // This asks only whether something of that name exists. A folder or a FIFO called
        // config.ini passes and is left to load_boot_settings(), since the help says such a file
        // is refused and not ignored.
        if (::stat(kDefaultConfig, &st) != 0) {
            // An empty path is how handle() and write_preheader_image() learn that no settings
            // file was used; settings stays as the caller made it, with no key set.
            path.clear();
            return true;
        }
        path = kDefaultConfig;
    }
    media::SettingsProblem problem;
    if (media::load_boot_settings(path, settings, problem))
        return true;
    // Whatever the problem was, it has been printed when false goes back, so handle() only has to
    // return the exit code.
    say_problem(inv, problem);
    return false;
}

// The command line's word for each outcome, and its exit status.
int report_preheader(const Invocation& inv, const media::PreheaderOutcome& outcome,
                     const std::string& input, const std::string& out) {
    using media::PreheaderStatus;
    // The operating system's reason names the file.
    const std::string reason = outcome.detail.reason.text();
    // Failure is the starting value; only the cases for an empty program, one that is too large
    // and a clashing output change it to a refusal.
    int exit = kExitFailed;
    std::string message;
    switch (outcome.status) {
    case PreheaderStatus::Ok:
        // For this status detail.number holds the size of the image written. This is the one case
        // that returns directly, so the lines after the switch deal with failures only.
        say(inv, "wrote the image (" + std::to_string(outcome.detail.number) + " bytes) to " + out);
        return kExitOk;
    case PreheaderStatus::EmptyProgram:
        exit = kExitRefused;
        message = "the program file " + input + " is empty; nothing written";
        break;
    case PreheaderStatus::TooLarge:
        exit = kExitRefused;
        message =
            "the program file " + input + " is too large for the image header; nothing written";
        break;
    // The size was taken before the copy, and the header describes that size. If the file grew or
    // shrank in between, header and code would disagree, so the outcome counts as a failure and
    // not as a refusal of the input.
    case PreheaderStatus::ProgramChanged:
        message =
            "the program file " + input + " changed its size while it was read; nothing written";
        break;
    case PreheaderStatus::ProgramOpenFailed:
    case PreheaderStatus::ProgramReadFailed:
        // Names the program file first and adds the system's reason in brackets when there is one,
        // as in "cannot read the program file app.bin (...)".
        message = "cannot read the program file " + input;
        if (!reason.empty())
            message += " (" + reason + ")";
        break;
    case PreheaderStatus::NoMemory:
        message = "out of memory; nothing written";
        break;
    case PreheaderStatus::OutputIsInput:
        exit = kExitRefused;
        // The text is taken over whole, because the reason already says which of the paths
        // clashed.
        message = reason;
        break;
    // Four places where writing can stop share one text; for the user the cure is the same whether
    // the header, the encrypt_info or the code was being written.
    case PreheaderStatus::CreateFailed:
    case PreheaderStatus::HeaderWriteFailed:
    case PreheaderStatus::EncryptInfoWriteFailed:
    case PreheaderStatus::CodeWriteFailed:
        // The reason already names the file, so it replaces the general text and is not added to
        // it.
        message = reason.empty() ? "cannot write " + out : reason;
        break;
    }
    say(inv, message);
    return exit;
}

int handle(const Invocation& inv) {
    const std::string& input = inv.args[0];
    const std::string& out = inv.args[1];
    // Both paths are checked before the settings are read, so a bad argument is reported ahead of
    // a problem in the INI.
    if (!path_argument(inv, input, "INPUT") || !path_argument(inv, out, "OUT"))
        return kExitRefused;

    // Starts empty and may stay so: with no INI, boot_config_from_settings() takes the default
    // text for each key.
    SettingsValues settings;
    std::string settings_path;
    if (!load_settings(inv, settings, settings_path))
        return kExitRefused;

    format::BootConfig config;
    media::SettingsProblem problem;
    // Turning texts into numbers and checking their limits happens here, before OUT is touched, so
    // a bad value such as a spiclk of 0 leaves an existing OUT as it was. The problem carries the
    // key, which say_problem() puts in front.
    if (!media::boot_config_from_settings(settings, config, problem)) {
        say_problem(inv, problem);
        return kExitRefused;
    }

    before_backend(inv);
    // The settings path goes along although the values are already in config: OUT may be INPUT but
    // not the INI, and the writer needs the path to tell. It is empty when no INI was used.
    const media::PreheaderOutcome outcome =
        media::write_preheader_image(config, input, out, settings_path);
    return report_preheader(inv, outcome, input, out);
}

} // namespace

// The limits listed in this help are enforced by boot_config_from_settings() and not in this
// command's handler, so a changed limit has to be carried over to the text by hand.
extern const CommandSpec kPreheaderCommand{
    "preheader",
    "[--config INI] INPUT OUT",
    "wrap a program in an image header",
    "Wraps the program INPUT in the 256-byte image header and writes the plain\n"
    "image to OUT. The boot configuration comes from section [Settings] of INI,\n"
    "by default config.ini in the working directory when it exists, with the\n"
    "keys and values the window saves there; a key that is absent (or no file\n"
    "at all) takes the window's default text. An INI that is not a regular file\n"
    "(a FIFO, a folder, a device), is not UTF-8 text or has no [Settings]\n"
    "section is refused. A value that is empty, too large or\n"
    "not a number, one the window's field would not keep (see the limits\n"
    "below), or a storage or speed mode that matches no entry, is\n"
    "refused (exit 65). An empty INPUT, or one too large for the header, is\n"
    "refused (exit 65); an INPUT that cannot be read, or an OUT that cannot be\n"
    "written, exits 1. OUT may be INPUT, never INI (exit 65). Nothing is written\n"
    "on any refusal.\n"
    "\nKeys (any letter case):\n"
    "  numbers     loadaddr spierase spiclk emmclk spisampledelay snblock1..snblock8\n"
    "              emmcbus drvdelay sampledelay snfreg rsta wsta qebit qri qins\n"
    "              qspiaddr dummycycle qspidata ahbreg cpureg busreg pllondelay\n"
    "              efuse plloffdelay ehseSrc ehseDiv\n"
    "  storage     None | emmc | spi nor | spi nand\n"
    "  emmcspeedmode  Legacy | HS | HS200 | HS400\n"
    "  check boxes qspi crc clkdiv clkdrvdiv: checked when the value is \"true\"\n"
    "              in any letter case\n"
    "QSPI fields are read only with qspi, snfreg only with spi nand, rsta and\n"
    "wsta only with spi nor.\n"
    "\nLimits, as the window's fields hold them: spiclk and emmclk 1 or more;\n"
    "spisampledelay 1 to 7, or 0xFFFFFFFF; emmcbus 1, 4 or 8; drvdelay and\n"
    "sampledelay 0 to 127; ehseSrc 0 to 2; ehseDiv 1 to 32; plloffdelay at most\n"
    "0xFFFF; QSPI fields at most 0xFF.\n",
    2,
    2,
    option_list(kOptions),
    handle};

} // namespace varnolt::cli
