#pragma once

// A JSON document read by Qt's parser (QJsonDocument), handed over as plain
// C++ values so that the tests stay free of Qt's headers and flags.
#include <map>
#include <string>
#include <vector>

namespace varnolt::test {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    bool has(const std::string& key) const { return object.count(key) != 0; }
    // A missing key reads as null.
    const JsonValue& operator[](const std::string& key) const;
};

// False (with `error` set) when `text` is not one JSON object.
bool parse_json_object(const std::string& text, JsonValue& out, std::string& error);

} // namespace varnolt::test
