/*
 * Builds the default settings as key and text pairs, one for each row of kDefaultEntries and in
 * that table's order. A row either carries its own text or leaves it null, in which case the text
 * is looked up by key in kFormFields, so those defaults are kept in one place.
 */
#include "media/default_settings.h"

#include "media/boot_config_form.h"

#include <cstring>
#include <iterator>

namespace varnolt::media {
namespace {

// Null text: a pre-header field, whose form text is its default text in
// kFormFields.
struct DefaultEntry {
    const char* key;
    const char* text;
};

// In the window's widget search order, which is the order it saves them in.
constexpr DefaultEntry kDefaultEntries[] = {
    // Line edits.
    {"priKeyPath", ""},
    {"randomCount", ""},
    {"pagesize", "2048"},
    {"imagefile", ""},
    {"flasherasesize", ""},
    {"pagespblock", "64"},
    {"rootkey", ""},
    {"imagekey", ""},
    {"verifyimage", ""},
    {"verifykeyhash", ""},
    {"verifyaeskey", ""},
    {"outputkeyhash", ""},
    {"rootprikey", ""},
    {"outputpubkey", ""},
    {"filetosign", ""},
    {"signimgkey", ""},
    {"certkey", ""},
    {"openckey", ""},
    {"enckey", ""},
    {"filetoenc", ""},
    {"ivfile", ""},
    {"opimgkey", ""},
    {"emmclk", nullptr},
    {"drvdelay", nullptr},
    {"emmcbus", nullptr},
    {"sampledelay", nullptr},
    {"busreg", nullptr},
    {"pllondelay", nullptr},
    {"cpureg", nullptr},
    {"ahbreg", nullptr},
    {"ehseSrc", nullptr},
    {"plloffdelay", nullptr},
    {"ehseDiv", nullptr},
    {"efuse", nullptr},
    {"rsta", nullptr},
    {"wsta", nullptr},
    {"snfreg", nullptr},
    {"qebit", nullptr},
    {"qri", nullptr},
    {"qins", nullptr},
    {"qspiaddr", nullptr},
    {"dummycycle", nullptr},
    {"qspidata", nullptr},
    {"snblock1", nullptr},
    {"snblock2", nullptr},
    {"snblock3", nullptr},
    {"snblock4", nullptr},
    {"snblock5", nullptr},
    {"snblock6", nullptr},
    {"snblock7", nullptr},
    {"snblock8", nullptr},
    {"filepath", ""},
    {"loadaddr", nullptr},
    {"spiclk", nullptr},
    {"spierase", nullptr},
    {"spisampledelay", nullptr},
    // Combo boxes: each one's first entry.
    {"aeskey", "16"},
    {"rsakey", "3"},
    {"cid", "0"},
    {kSpeedModeKey, format::kSpeedModeNames[0]},
    {kStorageKey, kStorageNames[0]},
    // Check boxes.
    {"spinand", "false"},
    {kClkDivKey, "false"},
    {kClkDrvDivKey, "false"},
    {kQspiKey, "false"},
    {kCrcKey, "false"},
};

// Linear search that returns the pointer held in kFormFields, not a copy. The match is
// case-sensitive: a row spelled "ehsesrc" would not find a field keyed "ehseSrc".
const char* preheader_default_text(const char* key) {
    for (const FormField& field : kFormFields) {
        if (std::strcmp(field.key, key) == 0)
            return field.default_text;
    }
    // No field has this key; the caller then saves an empty text.
    return nullptr;
}

} // namespace

SettingsEntries default_settings_entries() {
    SettingsEntries entries;
    entries.reserve(std::size(kDefaultEntries));
    for (const DefaultEntry& entry : kDefaultEntries) {
        // Only null triggers the lookup, an empty text does not: "pagesize" keeps "2048" and
        // "rootkey" stays empty, while "loadaddr" takes its text from kFormFields.
        const char* text = entry.text != nullptr ? entry.text : preheader_default_text(entry.key);
        // The second null test covers a key missing from kFormFields, so the entry is still added,
        // with an empty text, and no null pointer is passed on.
        entries.emplace_back(entry.key, text != nullptr ? text : "");
    }
    return entries;
}

} // namespace varnolt::media
