// config.ini from outside: the input is loaded as a settings file as it is;
// it loads only as UTF-8 text without NUL bytes (judged here by iconv), and
// keys come only from a [Settings] section. The same bytes, cut into lines
// of key and value, are also saved as a settings file and loaded back: every
// field must come back as written (SimpleIni trims blanks around a value, as
// it does for any file), unless a value is not UTF-8.
#include "fuzz_support.h"

#include "common/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace varnolt;

// The bytes as a file in memory; the loader takes a path.
class MemoryFile {
  public:
    explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("config.ini", 0)) {
        FUZZ_CHECK(fd_ >= 0);
        FUZZ_CHECK(::write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size()));
    }
    ~MemoryFile() { ::close(fd_); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Lines "key value": the key's bytes are mapped onto the letters, digits and
// "_" of the window's object names; the value keeps every byte that a line
// edit can hold on one line.
SettingsEntries entries_from(std::string_view bytes) {
    static const char names[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    SettingsEntries entries;
    size_t at = 0;
    while (at < bytes.size() && entries.size() < 100) {
        size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        const size_t cut = std::min(line.find(' '), line.size());
        std::string key;
        for (char c : line.substr(0, std::max<size_t>(cut, 1)))
            key += names[static_cast<unsigned char>(c) % (sizeof names - 1)];
        if (key.empty())
            key = "_";
        std::string value;
        for (char c : line.substr(std::min(cut + 1, line.size())))
            if (c != '\r' && c != '\0')
                value += c;
        entries.emplace_back(std::move(key), std::move(value));
    }
    return entries;
}

// UTF-8 without NUL, as glibc's converter sees it.
bool utf8_text(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos)
        return false;
    iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
    FUZZ_CHECK(cd != iconv_t(-1));
    std::string in(bytes);
    char* from = in.data();
    size_t left = in.size();
    bool ok = true;
    while (ok && left > 0) {
        char buffer[4096];
        char* to = buffer;
        size_t room = sizeof buffer;
        if (::iconv(cd, &from, &left, &to, &room) == size_t(-1))
            ok = errno == E2BIG;
    }
    ::iconv_close(cd);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        SettingsValues values;
        const MemoryFile file(bytes);
        const SettingsLoadStatus status = load_settings_file(file.path(), values);
        // Past its limit a settings file is refused, whatever it holds.
        FUZZ_CHECK((status == SettingsLoadStatus::TooLarge) == (size > kSettingsFileLimit.max));
        if (size <= kSettingsFileLimit.max)
            FUZZ_CHECK((status == SettingsLoadStatus::NotText) == !utf8_text(bytes));
        if (status != SettingsLoadStatus::Ok || !values.section_found())
            FUZZ_CHECK(values.size() == 0);
    }

    const SettingsEntries entries = entries_from(bytes);
    const std::string text = settings_file_text(entries);
    FUZZ_CHECK(text.rfind("\xEF\xBB\xBF[Settings]\r\n", 0) == 0);
    for (size_t i = 0; i < text.size(); ++i)
        FUZZ_CHECK(text[i] != '\n' || (i > 0 && text[i - 1] == '\r'));

    std::map<std::string, std::string> expected; // by lower-case key: the last value
    for (const auto& [key, value] : entries)
        expected[lower(key)] = trimmed(value);
    SettingsValues values;
    const MemoryFile file(text);
    const SettingsLoadStatus status = load_settings_file(file.path(), values);
    if (!utf8_text(text)) {
        FUZZ_CHECK(status == SettingsLoadStatus::NotText && values.size() == 0);
        return 0;
    }
    FUZZ_CHECK(status == SettingsLoadStatus::Ok && values.section_found());
    FUZZ_CHECK(values.size() == expected.size());
    for (const auto& [key, value] : entries) {
        const auto loaded = values.get(key);
        FUZZ_CHECK(loaded.has_value() && *loaded == expected[lower(key)]);
    }
    return 0;
}
