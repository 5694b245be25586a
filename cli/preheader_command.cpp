// preheader: the boot configuration from config.ini, read as the window reads
// its pre-header pages, and the program wrapped in an image header.
#include "cli/cli_internal.h"
#include "common/failure_reason.h"
#include "common/file_io.h"
#include "common/number_parse.h"
#include "common/settings_file.h"
#include "format/boot_config.h"
#include "media/preheader.h"

#include <sys/stat.h>

namespace varnolt::cli {
namespace {

using format::BootConfig;
using format::StorageType;

constexpr const char* kDefaultConfig = "config.ini";

template <size_t N>
bool combo_index(const Invocation& inv, const SettingsValues& settings, const char* key,
                 const char* const (&entries)[N], uint32_t& index) {
    const std::optional<std::string> value = settings.get(key);
    if (!value) {
        index = 0; // the combo's first entry
        return true;
    }
    std::string list;
    for (size_t i = 0; i < N; ++i) {
        if (*value == entries[i]) {
            index = uint32_t(i);
            return true;
        }
        list += (i == 0 ? "\"" : ", \"") + std::string(entries[i]) + "\"";
    }
    say(inv, std::string("settings key ") + key + ": \"" + *value +
                 "\" matches no entry (the entries are " + list + ", in that letter case)");
    return false;
}

// A check box is checked when the value, lower-cased, is "true".
bool check_box(const SettingsValues& settings, const char* key) {
    std::string value = settings.get(key).value_or("false");
    for (char& c : value) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return value == "true";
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
    switch (load_settings_file(path, settings)) {
    case SettingsLoadStatus::Ok:
        // Defaults in place of a file that holds no settings would make an
        // image nobody asked for.
        if (settings.section_found())
            return true;
        say(inv, "the settings file " + path +
                     " has no [Settings] section; it is not a config.ini the window saved");
        return false;
    case SettingsLoadStatus::OpenFailed:
        say(inv, "cannot read the settings file " + path);
        return false;
    case SettingsLoadStatus::NotText:
        say(inv, "the settings file " + path +
                     " is not UTF-8 INI text (it holds NUL bytes or bytes that are not UTF-8, "
                     "as UTF-16 and binary files do)");
        return false;
    case SettingsLoadStatus::LoadFailed:
        break;
    }
    say(inv, "cannot load the settings file " + path + " as INI text");
    return false;
}

// The window's validators and fix-ups hold a field to values the boot ROM can
// use; a value from the file that the window would not let the field keep is
// refused with the window's warning, not written into the header.
bool within_limits(const Invocation& inv, const format::PreheaderField& field,
                   const std::string& where, const std::string& text, uint32_t value) {
    const format::LimitCheck check = format::check_field_limit(field.id, value);
    if (check == format::LimitCheck::Ok)
        return true;
    const format::FieldLimit& limit = *format::field_limit(field.id);
    const std::string english = std::string(" (") + field.header_name + " must be " + limit.rule +
                                ", not \"" + text + "\")";
    if (check == format::LimitCheck::OutOfRange)
        say(inv, where + field.check_name + " 的值超出范围!" + english);
    else
        say(inv, where + limit.fixup_warning + english);
    return false;
}

// Reads the numeric fields in the window's order, each only when the window
// would read it; stops at the first bad one with the window's warning text.
bool read_fields(const Invocation& inv, const SettingsValues& settings, BootConfig& config) {
    for (const auto& field : format::kPreheaderFields) {
        if (!format::field_is_read(field.when, config.qspi, config.storage))
            continue;
        const std::string text = settings.get(field.key).value_or(field.default_text);
        const std::string where = std::string("settings key ") + field.key + ": ";
        uint32_t value = 0;
        switch (parse_field_number(text, field.max, value)) {
        case NumberStatus::Ok:
            if (!within_limits(inv, field, where, text, value))
                return false;
            format::set_field_value(config, field.id, value);
            continue;
        case NumberStatus::Empty:
            say(inv, where + field.check_name + " 的输入不能为空!");
            return false;
        case NumberStatus::OutOfRange:
            say(inv, where + field.check_name + " 的值超出范围!");
            return false;
        case NumberStatus::Malformed:
            break;
        }
        say(inv, where + "the value of " + field.check_name + " is not a number: \"" + text + "\"");
        return false;
    }
    return true;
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

    BootConfig config;
    uint32_t storage = 0;
    if (!combo_index(inv, settings, format::kStorageKey, format::kStorageNames, storage) ||
        !combo_index(inv, settings, format::kSpeedModeKey, format::kSpeedModeNames,
                     config.speed_mode))
        return kExitRefused;
    config.storage = StorageType(storage);
    // Selecting the eMMC storage is what enables the eMMC group box.
    config.emmc_group_enabled = config.storage == StorageType::Emmc;
    config.qspi = check_box(settings, format::kQspiKey);
    config.crc_check = check_box(settings, format::kCrcKey);
    config.clk_div = check_box(settings, format::kClkDivKey);
    config.clk_drv_div = check_box(settings, format::kClkDrvDivKey);
    if (!read_fields(inv, settings, config))
        return kExitRefused;

    clear_failure_reason();
    const media::PreheaderOutcome outcome = media::write_preheader_image(config, input, out);
    return report_preheader(inv, outcome, input, out);
}

} // namespace varnolt::cli
