#include "common/settings_file.h"

#include "common/utf8.h"

#include "common/file_io.h"

// Only the narrow-character class is used: no wide-character converter. The
// packaged header keeps the template bodies behind SI_IMPLEMENTATION; they
// are compiled here, so nothing links the ICU-based shared library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace varnolt {
namespace {

constexpr const char* kSection = "Settings";

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// A fresh object as config.ini is read and written: UTF-8 on, one value per
// key, no multi-line values; SimpleIni's own defaults otherwise.
void set_up(CSimpleIniA& ini) {
    ini.SetUnicode(true);
}

// SimpleIni ends its lines with LF on this platform; the file has CR LF.
class CrLfWriter : public CSimpleIniA::OutputWriter {
  public:
    explicit CrLfWriter(std::string& out) : out_(out) {}
    void Write(const char* text) override {
        for (; *text != '\0'; ++text) {
            if (*text == '\n')
                out_ += '\r';
            out_ += *text;
        }
    }

  private:
    std::string& out_;
};

bool valid_entry(const std::string& key, const std::string& value) {
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos)
        return false;
    return value.find_first_of("\r\n") == std::string::npos;
}

// UTF-8 text, as the window writes it: no NUL byte (UTF-16 and binary files
// have them) and no byte sequence that is not UTF-8.
bool is_ini_text(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = text[i] == '\0' ? 0 : utf8_sequence_length(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

} // namespace

bool SettingsKeyLess::operator()(std::string_view a, std::string_view b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto cb = static_cast<unsigned char>(ascii_lower(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

std::optional<std::string> SettingsValues::get(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void SettingsValues::set(std::string key, std::string value) {
    values_.insert_or_assign(std::move(key), std::move(value));
}

namespace {

SettingsLoadStatus load_into(InputFile& in, SettingsValues& out, FileKind& kind) {
    try {
        out = SettingsValues();
        kind = in.open_regular();
        switch (kind) {
        case FileKind::Regular:
            break;
        case FileKind::Missing:
            return SettingsLoadStatus::Missing;
        case FileKind::Unreadable:
            return SettingsLoadStatus::OpenFailed;
        case FileKind::Folder:
        case FileKind::Fifo:
        case FileKind::Device:
        case FileKind::Socket:
            return SettingsLoadStatus::NotRegular;
        }
        Bytes bytes;
        switch (in.read(bytes, kSettingsFileLimit)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::NoMemory:
            return SettingsLoadStatus::LoadFailed;
        case ReadStatus::OpenFailed:
        case ReadStatus::ReadFailed:
            return SettingsLoadStatus::OpenFailed;
        case ReadStatus::TooLarge:
            return SettingsLoadStatus::TooLarge;
        }
        const std::string text(bytes.begin(), bytes.end());
        if (!is_ini_text(text))
            return SettingsLoadStatus::NotText;

        CSimpleIniA ini(false, false, false);
        set_up(ini);
        if (ini.LoadData(text.data(), text.size()) < 0)
            return SettingsLoadStatus::LoadFailed;

        if (const CSimpleIniA::TKeyVal* section = ini.GetSection(kSection)) {
            out.set_section_found();
            for (const auto& [key, value] : *section)
                out.set(key.pItem, value != nullptr ? value : "");
        }
        return SettingsLoadStatus::Ok;
    } catch (const std::bad_alloc&) {
        out = SettingsValues();
        return SettingsLoadStatus::LoadFailed;
    }
}

} // namespace

SettingsLoad read_settings(const std::string& path, SettingsValues& out) {
    SettingsLoad load;
    InputFile in(path);
    load.status = load_into(in, out, load.kind);
    load.reason = in.reason();
    return load;
}

SettingsLoadStatus load_settings_file(const std::string& path, SettingsValues& out,
                                      FileKind& kind) {
    const SettingsLoad load = read_settings(path, out);
    kind = load.kind;
    return load.status;
}

SettingsLoadStatus load_settings_file(const std::string& path, SettingsValues& out) {
    return read_settings(path, out).status;
}

namespace {

bool all_valid(const SettingsEntries& entries) {
    for (const auto& [key, value] : entries) {
        if (!valid_entry(key, value))
            return false;
    }
    return true;
}

// False only when SimpleIni runs out of memory.
bool render(const SettingsEntries& entries, std::string& text) {
    CSimpleIniA ini(false, false, false);
    set_up(ini);
    // Create the section first, so that "[Settings]" is written even with no
    // keys and the keys follow it in the order they were added.
    if (ini.SetValue(kSection, nullptr, nullptr) < 0)
        return false;
    for (const auto& [key, value] : entries) {
        if (ini.SetValue(kSection, key.c_str(), value.c_str()) < 0)
            return false;
    }
    text.clear();
    CrLfWriter writer(text);
    return ini.Save(writer, true) >= 0;
}

} // namespace

std::string settings_file_text(const SettingsEntries& entries) {
    std::string text;
    try {
        if (!all_valid(entries) || !render(entries, text))
            return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return text;
}

SettingsSave write_settings(const std::string& path, const SettingsEntries& entries,
                            Existing existing) {
    if (!all_valid(entries))
        return {SettingsSaveStatus::InvalidText, {}};
    const std::string text = settings_file_text(entries);
    if (text.empty())
        return {SettingsSaveStatus::WriteFailed, {}}; // out of memory

    WriteResult written =
        write_output(path, text.data(), text.size(), FileAccess::Normal, existing);
    switch (written.status) {
    case WriteStatus::Ok:
        return {SettingsSaveStatus::Ok, {}};
    case WriteStatus::Exists:
        return {SettingsSaveStatus::Exists, std::move(written.reason)};
    case WriteStatus::CreateFailed:
        return {SettingsSaveStatus::CreateFailed, std::move(written.reason)};
    case WriteStatus::WriteFailed:
        break;
    }
    return {SettingsSaveStatus::WriteFailed, std::move(written.reason)};
}

SettingsSaveStatus save_settings_file(const std::string& path, const SettingsEntries& entries,
                                      Existing existing) {
    return write_settings(path, entries, existing).status;
}

} // namespace varnolt
