// preheader: the boot configuration from config.ini, read as the window reads
// its pre-header pages, and the program wrapped in an image header.
#include "cli/cli_internal.h"
#include "common/file_io.h"
#include "common/number_parse.h"
#include "common/settings_file.h"
#include "media/preheader.h"

#include <sys/stat.h>

namespace varnolt::cli {
namespace {

using media::BootConfig;
using media::StorageType;

constexpr const char* kDefaultConfig = "config.ini";

// Combo box entries, by index, exactly as the window lists them.
constexpr const char* kStorageEntries[] = {"None", "emmc", "spi nor", "spi nand"};
constexpr const char* kSpeedModeEntries[] = {"Legacy", "HS", "HS200", "HS400"};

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
        return true;
    case SettingsLoadStatus::OpenFailed:
        say(inv, "cannot read the settings file " + path);
        return false;
    case SettingsLoadStatus::LoadFailed:
        break;
    }
    say(inv, "cannot load the settings file " + path + " as INI text");
    return false;
}

// Reads the numeric fields in the window's order, each only when the window
// would read it; stops at the first bad one with the window's warning text.
bool read_fields(const Invocation& inv, const SettingsValues& settings, BootConfig& config) {
    for (const auto& field : media::kPreheaderFields) {
        if (!media::field_is_read(field.when, config.qspi, config.storage))
            continue;
        const std::string text = settings.get(field.key).value_or(field.default_text);
        const std::string where = std::string("settings key ") + field.key + ": ";
        uint32_t value = 0;
        switch (parse_field_number(text, field.max, value)) {
        case NumberStatus::Ok:
            media::set_field_value(config, field.id, value);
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
    if (!combo_index(inv, settings, "storage", kStorageEntries, storage) ||
        !combo_index(inv, settings, "emmcspeedmode", kSpeedModeEntries, config.speed_mode))
        return kExitRefused;
    config.storage = StorageType(storage);
    // Selecting the eMMC storage is what enables the eMMC group box.
    config.emmc_group_enabled = config.storage == StorageType::Emmc;
    config.qspi = check_box(settings, "qspi");
    config.crc_check = check_box(settings, "crc");
    config.clk_div = check_box(settings, "clkdiv");
    config.clk_drv_div = check_box(settings, "clkdrvdiv");
    if (!read_fields(inv, settings, config))
        return kExitRefused;

    Bytes program;
    if (read_whole_file(input, program) != ReadStatus::Ok) {
        say(inv, "cannot read the program file " + input);
        return kExitFailed;
    }
    Bytes image;
    switch (media::build_preheader_image(config, program.data(), program.size(), image)) {
    case media::PreheaderStatus::Ok:
        break;
    case media::PreheaderStatus::EmptyProgram:
        say(inv, "the program file " + input + " is empty; nothing written");
        return kExitRefused;
    case media::PreheaderStatus::TooLarge:
        say(inv,
            "the program file " + input + " is too large for the image header; nothing written");
        return kExitRefused;
    case media::PreheaderStatus::NoMemory:
        say(inv, "out of memory; nothing written");
        return kExitFailed;
    }
    if (write_file(out, image.data(), image.size()) != WriteStatus::Ok) {
        say(inv, "cannot write " + out);
        return kExitFailed;
    }
    say(inv, "wrote the image (" + std::to_string(image.size()) + " bytes) to " + out);
    return kExitOk;
}

} // namespace varnolt::cli
