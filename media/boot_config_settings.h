#pragma once

// The boot configuration from the settings the window keeps in config.ini:
// the field texts read by the window's rules, so a configuration built
// without the window holds exactly what the window would have written.
#include "common/settings_file.h"
#include "format/boot_config.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnolt::media {

// The settings key at fault (empty when the whole file is) and why, in the
// command line's words without the "settings key KEY: " prefix the caller adds.
struct SettingsProblem {
    std::string key;
    std::string message;
};

// Loads config.ini's [Settings]; false with `problem` (key empty, message
// naming the path) when it cannot be read, is not UTF-8 INI text, or has no
// [Settings] section.
[[nodiscard]] bool load_boot_settings(const std::string& path, SettingsValues& settings,
                                      SettingsProblem& problem);

// The boot configuration the window would build from these field texts
// (absent keys take the default texts); false with the first refused key and
// why, `config` then untouched.
[[nodiscard]] bool boot_config_from_settings(const SettingsValues& settings,
                                             format::BootConfig& config, SettingsProblem& problem);

// Every settings key boot_config_from_settings() reads: the storage and speed
// combos, the check boxes and every field of kFormFields (boot_config_form.h).
[[nodiscard]] std::vector<std::string> boot_settings_keys();

// For a key of boot_settings_keys(): true for a check box (its value
// "true"/"false"). Keys match in any letter case, as in config.ini.
[[nodiscard]] bool is_check_box_key(std::string_view key);

} // namespace varnolt::media
