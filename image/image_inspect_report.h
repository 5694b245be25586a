#pragma once

// The inspection report as a tree: sections of entries, each entry a field of
// the burn header, image header, boot configuration, encrypt_info or
// certificate with its value, or a fact found about them. The JSON report
// prints it by key, the text report by label, text and note, and a tree view
// can show it section / field / value. Plain data: no formatting is left to
// the reader but the layout.
#include "format/burn_header.h"
#include "image/image_inspect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnolt::image {

struct ReportEntry {
    enum class Kind { Section, Null, Bool, Number, Numbers, String, Strings };
    // Most entries stand in both reports. Some facts are said one way for
    // scripts (a flag, a number) and another way for people (a sentence),
    // or in another place.
    enum class Shown { Both, TextOnly, JsonOnly };

    std::string key;   // the JSON key; scripts match on it, it never changes
    std::string label; // the name the text report gives it
    Kind kind = Kind::Null;
    Shown shown = Shown::Both;
    bool flag = false;                // Bool
    uint64_t number = 0;              // Number
    std::vector<uint64_t> numbers;    // Numbers
    std::string string;               // String
    std::vector<std::string> strings; // Strings
    std::string text;                 // the value for people; a section's words after its heading
    std::string note;                 // what the value means, for people
    std::vector<ReportEntry> entries; // Section
};

// The tree of what inspect_image() found. False only when SHA-256 failed.
[[nodiscard]] bool build_report_tree(const ImageReport& report, ReportEntry& tree);

// For an image whose sizes pass the boot ROM's 32 bits: the units in front.
[[nodiscard]] std::string erase_units_note(const format::LocatedImage& w);

// For an image whose sizes do not.
[[nodiscard]] std::string beyond_boot_rom_note();

} // namespace varnolt::image
