/*
 * Exercises the settings file's save and load calls on real files in temporary folders, comparing
 * file contents byte for byte as well as the returned status. Entries go in as an ordered list of
 * key and value pairs and come back as a SettingsValues that is searched by key. The failure tests
 * also check what is left behind: a failed load empties the values it was given, and a refused
 * save leaves the old file unchanged. The tests share nothing but the constant kBom, so they do
 * not depend on their order.
 */
#include "common/settings_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace varnolt {
namespace {

using test::TempDir;

// The UTF-8 signature. A saved file starts with it, while the loader takes files with or without
// it.
const std::string kBom = "\xEF\xBB\xBF";

TEST(SettingsFile, SavedBytesAreExact) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    // Not in alphabetical order: the file keeps the order given.
    const SettingsEntries entries = {
        {"spiclk", "12000000"},  {"filepath", "/tmp/图像 a.bin"},
        {"storage", "spi nand"}, {"randomCount", ""},
        {"qspi", "true"},
    };
    ASSERT_EQ(save_settings_file(path, entries), SettingsSaveStatus::Ok);
    // Compared as raw text so that the CRLF line ends count too. An empty value still gets the
    // blank after the equals sign, so that line ends in "= " before its CRLF.
    EXPECT_EQ(test::read_text(path), kBom + "[Settings]\r\n"
                                            "spiclk = 12000000\r\n"
                                            "filepath = /tmp/图像 a.bin\r\n"
                                            "storage = spi nand\r\n"
                                            "randomCount = \r\n"
                                            "qspi = true\r\n");

    // No keys at all still gives the section line.
    ASSERT_EQ(save_settings_file(path, {}), SettingsSaveStatus::Ok);
    // The path already held the five entries above, so this also shows that a save without an
    // Existing argument replaces the old content and does not append to it.
    EXPECT_EQ(test::read_text(path), kBom + "[Settings]\r\n");

    // The same key twice, in another case: first place, last value.
    EXPECT_EQ(settings_file_text({{"loadaddr", "1"}, {"crc", "false"}, {"LOADADDR", "2"}}),
              kBom + "[Settings]\r\nloadaddr = 2\r\ncrc = false\r\n");
}

TEST(SettingsFile, RoundTripAndLookup) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    // The mixed-case key and the value "TRUE" are deliberate: letter case is ignored when a key is
    // looked up, but a value must come back exactly as given.
    const SettingsEntries entries = {
        {"storage", "spi nand"}, {"filepath", "/tmp/图像.bin"},
        {"snblock1", ""},        {"ehseSrc", "0x1"},
        {"qspi", "TRUE"},
    };
    ASSERT_EQ(save_settings_file(path, entries), SettingsSaveStatus::Ok);

    SettingsValues loaded;
    ASSERT_EQ(load_settings_file(path, loaded), SettingsLoadStatus::Ok);
    // No key repeats here, so the counts must agree; a repeated key would be merged into one line.
    EXPECT_EQ(loaded.size(), entries.size());
    for (const auto& [key, value] : entries)
        EXPECT_EQ(loaded.get(key), value) << key;

    // Absent and empty differ; keys match in any letter case.
    EXPECT_EQ(loaded.get("snblock1"), std::string());
    EXPECT_EQ(loaded.get("snblock2"), std::nullopt);
    EXPECT_EQ(loaded.get("EHSESRC"), "0x1");
    EXPECT_EQ(loaded.get("ehsesrc"), "0x1");
    EXPECT_EQ(loaded.get("Storage"), "spi nand");
    // A mere prefix of a stored key must not match.
    EXPECT_EQ(loaded.get("storag"), std::nullopt);
}

TEST(SettingsFile, LoadsHandWrittenFiles) {
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        // nullopt means the key must not be found. The load itself is still expected to return Ok,
        // even for a text with no [Settings] section.
        std::optional<std::string> value;
    };
    // Blanks around a value are dropped and those inside it stay: "storage =  spi nor " followed
    // by CRLF gives "spi nor".
    const Case cases[] = {
        {"LF line ends, no signature", "[Settings]\nSTORAGE = emmc\n", "storage", "emmc"},
        {"section name in other case", "[settings]\nqspi=true\n", "qspi", "true"},
        {"comment and blank lines", "; saved\n\n[Settings]\n\nspiclk = 0x10\n", "spiclk", "0x10"},
        {"other sections ignored", "[Other]\nspiclk = 1\n[Settings]\ncrc = true\n", "spiclk",
         std::nullopt},
        {"no Settings section", "[Other]\nspiclk = 1\n", "spiclk", std::nullopt},
        {"value with inner blanks", kBom + "[Settings]\r\nstorage =  spi nor \r\n", "storage",
         "spi nor"},
        {"empty value", "[Settings]\nloadaddr =\n", "loadaddr", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("c.ini");
        test::write_text(path, c.text);
        SettingsValues loaded;
        ASSERT_EQ(load_settings_file(path, loaded), SettingsLoadStatus::Ok) << c.name;
        // Both sides are optionals, so an empty value and an absent key cannot pass for one
        // another.
        EXPECT_EQ(loaded.get(c.key), c.value) << c.name;
    }
}

TEST(SettingsFile, Failures) {
    TempDir dir;
    SettingsValues loaded;
    // Gives the failed load something to clear; without this entry the size check below would pass
    // even if the load left its argument alone.
    loaded.set("stale", "1");
    EXPECT_EQ(load_settings_file(dir.file("missing.ini"), loaded), SettingsLoadStatus::Missing);
    EXPECT_EQ(loaded.size(), 0u);

    // Texts that would not read back as the same key and value are refused,
    // and the old file stays as it was.
    const std::string path = dir.file("config.ini");
    ASSERT_EQ(save_settings_file(path, {{"a", "1"}}), SettingsSaveStatus::Ok);
    const std::string before = test::read_text(path);
    const SettingsEntries invalid[] = {
        {{"", "x"}}, {{"a=b", "x"}}, {{"a", "line\nbreak"}}, {{"a", "cr\r"}}, {{"k\ney", "x"}},
    };
    for (const auto& entries : invalid) {
        EXPECT_EQ(save_settings_file(path, entries), SettingsSaveStatus::InvalidText)
            << entries[0].first;
        // An empty string is the sign of refusal. It cannot be confused with an empty list of
        // entries, which still gives the signature and the section line.
        EXPECT_EQ(settings_file_text(entries), "");
    }
    EXPECT_EQ(test::read_text(path), before);

    // A folder that cannot be written: the save fails, nothing appears.
    const std::string locked = dir.file("locked");
    // Mode 0500 lets the owner list and enter the folder but not create a file in it.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    // Root is not held back by the mode bits, so the check is skipped for it. The missing parent
    // folders below make the save fail for root as well.
    if (::geteuid() != 0) {
        EXPECT_EQ(save_settings_file(locked + "/config.ini", {{"a", "1"}}),
                  SettingsSaveStatus::CreateFailed);
    }
    EXPECT_EQ(save_settings_file(dir.file("no/such/dir/config.ini"), {{"a", "1"}}),
              SettingsSaveStatus::CreateFailed);
}

bool is_fifo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Only a regular file is read. A FIFO with no writer would block the open
// (and the window's start) for ever; a device is never opened.
TEST(SettingsFile, OnlyARegularFileIsRead) {
    struct Case {
        const char* name;
        // Sets up the object under test inside the given folder, if the case needs one, so it must
        // run before the load.
        std::function<std::string(const TempDir&)> make; // returns the path
        SettingsLoadStatus status;
        FileKind kind;
    };
    const Case cases[] = {
        {"missing", [](const TempDir& d) { return d.file("config.ini"); },
         SettingsLoadStatus::Missing, FileKind::Missing},
        {"folder",
         [](const TempDir& d) {
             // EXPECT and not ASSERT, because ASSERT returns without a value and so does not
             // compile in a lambda that returns a string.
             EXPECT_EQ(::mkdir(d.file("config.ini").c_str(), 0700), 0);
             return d.file("config.ini");
         },
         SettingsLoadStatus::NotRegular, FileKind::Folder},
        {"FIFO",
         [](const TempDir& d) {
             EXPECT_EQ(::mkfifo(d.file("config.ini").c_str(), 0600), 0);
             return d.file("config.ini");
         },
         SettingsLoadStatus::NotRegular, FileKind::Fifo},
        {"device", [](const TempDir&) { return std::string("/dev/null"); },
         SettingsLoadStatus::NotRegular, FileKind::Device},
        {"symbolic link to a FIFO",
         [](const TempDir& d) {
             EXPECT_EQ(::mkfifo(d.file("fifo").c_str(), 0600), 0);
             // The target is relative, so it resolves in the link's own folder. The expected kind
             // is that of the target, not of the link.
             EXPECT_EQ(::symlink("fifo", d.file("config.ini").c_str()), 0);
             return d.file("config.ini");
         },
         SettingsLoadStatus::NotRegular, FileKind::Fifo},
        {"one byte over the limit",
         [](const TempDir& d) {
             // The section line is 11 bytes with its line feed, so max - 10 semicolons bring the
             // file to max + 1 bytes.
             test::write_text(d.file("config.ini"),
                              "[Settings]\n" + std::string(kSettingsFileLimit.max - 10, ';'));
             return d.file("config.ini");
         },
         SettingsLoadStatus::TooLarge, FileKind::Regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since most of them create the same name, config.ini.
        TempDir dir;
        const std::string path = c.make(dir);
        SettingsValues loaded;
        loaded.set("stale", "1");
        // Starts as Regular so that the cases expecting another kind prove the load has set it.
        FileKind kind = FileKind::Regular;
        EXPECT_EQ(load_settings_file(path, loaded, kind), c.status);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(loaded.size(), 0u);
    }
}

// With Existing::Keep nothing already there is replaced or written into (a
// FIFO is not even opened, which would wait for a reader).
TEST(SettingsFile, SaveKeepsWhatIsThere) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(save_settings_file(fifo, {{"a", "1"}}, Existing::Keep), SettingsSaveStatus::Exists);
    // Checks that the FIFO was not swapped for a regular file, which the status alone would not
    // show.
    EXPECT_TRUE(is_fifo(fifo));

    const std::string kept = dir.file("config.ini.new");
    test::write_text(kept, "mine");
    EXPECT_EQ(save_settings_file(kept, {{"a", "1"}}, Existing::Keep), SettingsSaveStatus::Exists);
    EXPECT_EQ(test::read_text(kept), "mine");

    const std::string fresh = dir.file("fresh.ini");
    // Keep refuses only a name that is taken; a free one is written with the usual content.
    EXPECT_EQ(save_settings_file(fresh, {{"a", "1"}}, Existing::Keep), SettingsSaveStatus::Ok);
    EXPECT_EQ(test::read_text(fresh), kBom + "[Settings]\r\na = 1\r\n");
}

} // namespace
} // namespace varnolt
