#pragma once

// config.ini: the "[Settings]" section that keeps the window's field texts
// between runs, read and written through SimpleIni. Qt-free, so the window
// and the command line share one reader and one writer.
#include "common/file_io.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnolt {

// config.ini holds a few dozen short lines.
inline constexpr InputLimit kSettingsFileLimit{1024 * 1024, "a settings file"};

// Orders keys the way SimpleIni matches them: ASCII letters without regard
// to case, every other byte as it is.
struct SettingsKeyLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

// The keys and values of the "[Settings]" section as loaded.
class SettingsValues {
  public:
    // The value of `key` (any letter case); nullopt when the key is absent,
    // an empty string when it is present with an empty value.
    [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
    [[nodiscard]] size_t size() const { return values_.size(); }
    // The file had a "[Settings]" section (in any letter case), even an
    // empty one: it is a settings file, not some other INI or text file.
    [[nodiscard]] bool section_found() const { return section_found_; }

    void set(std::string key, std::string value);
    void set_section_found() { section_found_ = true; }

  private:
    std::map<std::string, std::string, SettingsKeyLess> values_;
    bool section_found_ = false;
};

enum class SettingsLoadStatus {
    Ok,
    Missing,    // no file at the path
    OpenFailed, // there, but it could not be opened or read
    NotRegular, // a folder, a FIFO, a device or a socket: never opened or read
    TooLarge,   // more than kSettingsFileLimit bytes
    NotText,    // NUL bytes or bytes that are not UTF-8: UTF-16 or binary
    LoadFailed, // SimpleIni could not load it
};

// Loads section "Settings" of the INI file at `path` into `out` (replacing
// its contents). A file without that section loads as Ok with no keys.
// Only a regular file is read: waiting on a FIFO's writer or a device would
// hang the window's start and the command line. `kind` tells what was at the
// path (Regular for every status but Missing, OpenFailed and NotRegular).
struct SettingsLoad {
    SettingsLoadStatus status = SettingsLoadStatus::Ok;
    FileKind kind = FileKind::Regular;
    Reason reason; // Missing, OpenFailed, NotRegular, TooLarge: why, naming the path
};
[[nodiscard]] SettingsLoad read_settings(const std::string& path, SettingsValues& out);

// read_settings, for a caller that needs no reason.
[[nodiscard]] SettingsLoadStatus load_settings_file(const std::string& path, SettingsValues& out,
                                                    FileKind& kind);
[[nodiscard]] SettingsLoadStatus load_settings_file(const std::string& path, SettingsValues& out);

using SettingsEntries = std::vector<std::pair<std::string, std::string>>;

enum class SettingsSaveStatus {
    Ok,
    InvalidText,  // an empty key, a key holding "=", or a line break in a key
                  // or value: it would not read back as the same key and value
    CreateFailed, // the file (or its temporary) could not be created
    Exists,       // Existing::Keep and something is at the path
    WriteFailed,  // the bytes could not all be written and committed
};

// The exact bytes saved for `entries`: the UTF-8 signature EF BB BF,
// "[Settings]" and one "key = value" line per key in the order given, each
// line ending in CR LF. A key given twice (in any letter case) keeps its
// first place and its last value, as SimpleIni stores it. Empty when an
// entry is invalid (see SettingsSaveStatus::InvalidText).
[[nodiscard]] std::string settings_file_text(const SettingsEntries& entries);

// Writes settings_file_text(entries) to `path`. The old file is replaced only
// once the new one is complete, so a failed save never destroys it; with
// Existing::Keep nothing at the path is ever replaced or written into.
struct SettingsSave {
    SettingsSaveStatus status = SettingsSaveStatus::Ok;
    Reason reason; // CreateFailed, Exists, WriteFailed: the output's reason
};
[[nodiscard]] SettingsSave write_settings(const std::string& path, const SettingsEntries& entries,
                                          Existing existing = Existing::Replace);

// write_settings, for a caller that needs no reason.
[[nodiscard]] SettingsSaveStatus save_settings_file(const std::string& path,
                                                    const SettingsEntries& entries,
                                                    Existing existing = Existing::Replace);

} // namespace varnolt
