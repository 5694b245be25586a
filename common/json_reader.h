#pragma once

// A small JSON reader for files this program wrote itself (a former build's
// manifest.json): objects, arrays, strings, numbers, booleans and null. It
// refuses what it does not understand rather than guessing; numbers are kept
// as their text.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace varnolt {

struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text; // a string's value, or a number's digits
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member named `key` of an object, or null.
    [[nodiscard]] const JsonValue* member(const std::string& key) const;
    // A string member's value, or empty.
    [[nodiscard]] std::string string_member(const std::string& key) const;
};

// Parses a whole document; false on any syntax error or nesting deeper
// than 64 levels.
[[nodiscard]] bool parse_json(const std::string& text, JsonValue& out);

} // namespace varnolt
