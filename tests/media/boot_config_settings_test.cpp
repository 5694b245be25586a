/*
 * Feeds small tables of keys and texts to boot_config_from_settings and checks the configuration
 * or the refusal that comes back. One test runs chosen texts and looks at the resulting fields,
 * another puts a bad text under each listed key in turn, and the last asks for a file that cannot
 * be read. The first two build their settings in memory through settings_of, so only the last one
 * touches the file system.
 */
#include "media/boot_config_form.h"
#include "media/boot_config_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace varnolt::media {
namespace {

using format::BootConfig;
using format::StorageType;

// Marks the section as found before adding the entries, so an empty list stands for a section that
// is there but sets nothing. Entries go in by their order in the list, and EveryListedKeyIsRead
// counts on a later entry winning over an earlier one with the same key.
SettingsValues settings_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    SettingsValues settings;
    settings.set_section_found();
    for (const auto& [key, value] : entries)
        settings.set(key, value);
    return settings;
}

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* refused_key; // null: accepted
    // Called without a null check when refused_key is null, so an accepted case must supply it; a
    // refused case leaves it null.
    bool (*holds)(const BootConfig&);
};

TEST(BootConfigSettings, FieldTextsAsTheWindowReadsThem) {
    const Case cases[] = {
        {"defaults",
         {},
         nullptr,
         [](const BootConfig& c) { return c.load_address == 0x104000 && !c.crc_check; }},
        {"hex load address",
         {{"loadaddr", "0x200000"}},
         nullptr,
         [](const BootConfig& c) { return c.load_address == 0x200000; }},
        {"a field that is no number", {{"loadaddr", "0x20000g"}}, "loadaddr", nullptr},
        {"combo entry",
         {{"storage", "spi nand"}},
         nullptr,
         [](const BootConfig& c) { return c.storage == StorageType::SpiNand; }},
        {"combo entry in another case", {{"storage", "EMMC"}}, "storage", nullptr},
        {"eMMC enables its group",
         {{"storage", "emmc"}, {"emmcspeedmode", "HS400"}},
         nullptr,
         [](const BootConfig& c) { return c.emmc_group_enabled && c.speed_mode == 3; }},
        {"check box in any case",
         {{"crc", "TRUE"}},
         nullptr,
         [](const BootConfig& c) { return c.crc_check; }},
        {"check box other text",
         {{"crc", "yes"}},
         nullptr,
         [](const BootConfig& c) { return !c.crc_check; }},
        // QSPI brings its empty fields in, which the window refuses.
        {"qspi checked", {{"qspi", "true"}}, "qebit", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootConfig config;
        // A marker no case asks for. In the "defaults" case it must give way to 0x104000, which
        // shows that fields without a setting are reset, not kept; in a refused case it must
        // survive.
        config.load_address = 0xDEADBEEF;
        SettingsProblem problem;
        const bool ok = boot_config_from_settings(settings_of(c.settings), config, problem);
        if (c.refused_key == nullptr) {
            ASSERT_TRUE(ok) << problem.message;
            EXPECT_TRUE(c.holds(config));
        } else {
            ASSERT_FALSE(ok);
            EXPECT_EQ(problem.key, c.refused_key);
            EXPECT_FALSE(problem.message.empty());
            EXPECT_EQ(config.load_address, 0xDEADBEEFu); // untouched
        }
    }
}

// Every listed key is read: a text that is no number and no combo entry is
// refused under that key for some storage, except a check box's, which any
// text leaves unchecked.
TEST(BootConfigSettings, EveryListedKeyIsRead) {
    // Some fields count only with a certain storage, so each key is tried with all four and one
    // refusal is enough.
    const char* const storages[] = {"None", "emmc", "spi nor", "spi nand"};
    for (const std::string& key : boot_settings_keys()) {
        SCOPED_TRACE(key);
        bool refused = false;
        for (const char* storage : storages) {
            // Valid texts for the QSPI fields, which start empty.
            std::vector<std::pair<std::string, std::string>> entries{{"storage", storage},
                                                                     {"qspi", "true"}};
            for (const auto& field : kFormFields)
                if (field.default_text[0] == '\0')
                    entries.emplace_back(field.key, "0");
            // Added last so that it replaces the valid text of the same key: for "storage" the
            // list holds "emmc" first and "x" at the end.
            entries.emplace_back(key, "x");
            BootConfig config;
            SettingsProblem problem;
            if (!boot_config_from_settings(settings_of(entries), config, problem)) {
                // The other entries are valid, so a refusal under a different key would mean that
                // the filler, not the "x", was at fault.
                EXPECT_EQ(problem.key, key) << problem.message;
                refused = true;
            }
        }
        EXPECT_EQ(refused, !is_check_box_key(key));
    }
    // Two fixed answers, since the loop only compares is_check_box_key with what the reading did
    // and would pass if both were wrong alike.
    EXPECT_TRUE(is_check_box_key("ClkDrvDiv"));
    EXPECT_FALSE(is_check_box_key("storage"));
}

TEST(BootConfigSettings, UnreadableFileNamesItsPath) {
    SettingsValues settings;
    SettingsProblem problem;
    EXPECT_FALSE(load_boot_settings("/nonexistent/config.ini", settings, problem));
    // No single field is at fault here, so the key stays empty and the message alone tells the
    // user which file it was.
    EXPECT_TRUE(problem.key.empty());
    EXPECT_NE(problem.message.find("/nonexistent/config.ini"), std::string::npos);
}

} // namespace
} // namespace varnolt::media
