#include "media/boot_config_settings.h"

#include "common/number_parse.h"
#include "media/boot_config_form.h"

#include <iterator>
#include <optional>
#include <utility>

namespace varnolt::media {
namespace {

using format::BootConfig;
using format::StorageType;

constexpr const char* kCheckBoxKeys[] = {kQspiKey, kCrcKey, kClkDivKey, kClkDrvDivKey};

bool refuse(SettingsProblem& problem, std::string key, std::string message) {
    problem.key = std::move(key);
    problem.message = std::move(message);
    return false;
}

// An absent key selects the combo's first entry; any other text must be an
// entry exactly, as the window's combo box only ever saves one.
template <size_t N>
bool combo_index(const SettingsValues& settings, const char* key, const char* const (&entries)[N],
                 uint32_t& index, SettingsProblem& problem) {
    const std::optional<std::string> value = settings.get(key);
    if (!value) {
        index = 0;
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
    return refuse(problem, key,
                  "\"" + *value + "\" matches no entry (the entries are " + list +
                      ", in that letter case)");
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

// The window's validators and fix-ups hold a field to values the boot ROM can
// use; a value from the file that the window would not let the field keep is
// refused with the window's warning, not written into the header.
bool within_limits(const format::PreheaderField& field, const FormField& words,
                   const std::string& text, uint32_t value, SettingsProblem& problem) {
    const format::LimitCheck check = format::check_field_limit(field.id, value);
    if (check == format::LimitCheck::Ok)
        return true;
    const std::string english = std::string(" (") + field.header_name + " must be " +
                                field.limit.rule + ", not \"" + text + "\")";
    if (check == format::LimitCheck::OutOfRange)
        return refuse(problem, words.key, words.name + std::string(kOutOfRangeWarning) + english);
    return refuse(problem, words.key, words.fixup.warning + english);
}

// Reads the numeric fields in the window's order, each only when the window
// would read it; stops at the first bad one with the window's warning text.
bool read_fields(const SettingsValues& settings, BootConfig& config, SettingsProblem& problem) {
    for (const auto& field : format::kPreheaderFields) {
        if (!format::field_is_read(field.when, config.qspi, config.storage))
            continue;
        const FormField& words = form_field(field.id);
        const std::string text = settings.get(words.key).value_or(words.default_text);
        uint32_t value = 0;
        switch (parse_field_number(text, field.max, value)) {
        case NumberStatus::Ok:
            if (!within_limits(field, words, text, value, problem))
                return false;
            format::set_field_value(config, field.id, value);
            continue;
        case NumberStatus::Empty:
            return refuse(problem, words.key, words.name + std::string(kEmptyFieldWarning));
        case NumberStatus::OutOfRange:
            return refuse(problem, words.key, words.name + std::string(kOutOfRangeWarning));
        case NumberStatus::Malformed:
            break;
        }
        return refuse(problem, words.key,
                      std::string("the value of ") + words.name + " is not a number: \"" + text +
                          "\"");
    }
    return true;
}

} // namespace

bool load_boot_settings(const std::string& path, SettingsValues& settings,
                        SettingsProblem& problem) {
    const std::string cannot_read = "cannot read the settings file " + path;
    const SettingsLoad load = read_settings(path, settings);
    const FileKind kind = load.kind;
    switch (load.status) {
    case SettingsLoadStatus::Ok:
        // Defaults in place of a file that holds no settings would make an
        // image nobody asked for.
        if (settings.section_found())
            return true;
        return refuse(problem, "",
                      "the settings file " + path +
                          " has no [Settings] section; it is not a config.ini the window saved");
    case SettingsLoadStatus::Missing:
    case SettingsLoadStatus::OpenFailed: {
        const std::string reason = load.reason.text();
        return refuse(problem, "", cannot_read + (reason.empty() ? "" : " (" + reason + ")"));
    }
    case SettingsLoadStatus::NotRegular:
        return refuse(problem, "",
                      cannot_read + ": it is " + file_kind_name(kind) + ", not a regular file");
    case SettingsLoadStatus::TooLarge:
        return refuse(problem, "",
                      cannot_read + ": it is larger than " +
                          std::to_string(kSettingsFileLimit.max) + " bytes");
    case SettingsLoadStatus::NotText:
        return refuse(problem, "",
                      "the settings file " + path +
                          " is not UTF-8 INI text (it holds NUL bytes or bytes that are not "
                          "UTF-8, as UTF-16 and binary files do)");
    case SettingsLoadStatus::LoadFailed:
        break;
    }
    return refuse(problem, "", "cannot load the settings file " + path + " as INI text");
}

bool boot_config_from_settings(const SettingsValues& settings, format::BootConfig& config,
                               SettingsProblem& problem) {
    BootConfig built;
    uint32_t storage = 0;
    if (!combo_index(settings, kStorageKey, kStorageNames, storage, problem) ||
        !combo_index(settings, kSpeedModeKey, format::kSpeedModeNames, built.speed_mode, problem))
        return false;
    built.storage = StorageType(storage);
    // Selecting the eMMC storage is what enables the eMMC group box.
    built.emmc_group_enabled = built.storage == StorageType::Emmc;
    built.qspi = check_box(settings, kQspiKey);
    built.crc_check = check_box(settings, kCrcKey);
    built.clk_div = check_box(settings, kClkDivKey);
    built.clk_drv_div = check_box(settings, kClkDrvDivKey);
    if (!read_fields(settings, built, problem))
        return false;
    config = built;
    return true;
}

std::vector<std::string> boot_settings_keys() {
    std::vector<std::string> keys{kStorageKey, kSpeedModeKey};
    keys.insert(keys.end(), std::begin(kCheckBoxKeys), std::end(kCheckBoxKeys));
    for (const FormField& field : kFormFields)
        keys.emplace_back(field.key);
    return keys;
}

bool is_check_box_key(std::string_view key) {
    const SettingsKeyLess less;
    for (const char* box : kCheckBoxKeys) {
        if (!less(key, box) && !less(box, key))
            return true;
    }
    return false;
}

} // namespace varnolt::media
