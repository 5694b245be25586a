/*
 * Turns JSON text into a tree of JsonValue by recursive descent and looks members up in it.
 * parse_json clears the result and runs a Parser, whose value() picks a branch from the next
 * character and calls itself for nested values, while string(), number() and literal() consume the
 * leaves. They share one position, at_, which moves forward through the text and never passes its
 * end. A syntax error stops the parse at once, and the result may then hold a partly built tree.
 */
#include "common/json_reader.h"

#include <cstdint>

namespace varnolt {
namespace {

// Bounds the recursion of value(), so nested input cannot make the stack grow without limit.
constexpr int kMaxDepth = 64;

class Parser {
  public:
    explicit Parser(const std::string& text) : s_(text) {}

    bool document(JsonValue& out) {
        if (!value(out, 0))
            return false;
        // Whitespace may follow the value, but anything else left over fails the document: "{} x"
        // is refused.
        skip_space();
        return at_ == s_.size();
    }

  private:
    void skip_space() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }

    bool literal(const char* word) {
        const std::string w(word);
        // Near the end of the text compare() sees a shorter piece, which cannot match, so no
        // length check is needed. at_ moves only on a match, letting the caller try another word.
        if (s_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }

    static void put_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // The lead byte takes the high bits and the next byte the low six: U+00E9 gives 0xC3
            // 0xA9.
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(uint32_t& v) {
        if (s_.size() - at_ < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool string(std::string& out) {
        if (at_ >= s_.size() || s_[at_] != '"')
            return false;
        ++at_;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"')
                return true;
            // JSON allows control characters only as escapes. Without the cast, bytes from 0x80 up
            // would be negative where char is signed, and UTF-8 text would be refused.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size())
                return false;
            const char e = s_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp = 0;
                if (!hex4(cp))
                    return false;
                // A high surrogate needs an escaped low one right after it. The pair D83D DE00
                // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                if (cp >= 0xD800 && cp < 0xDC00) {
                    uint32_t low = 0;
                    if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    return false;
                }
                put_utf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool number(std::string& out) {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        const size_t digits = at_;
        while (at_ < s_.size() &&
               ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
            ++at_;
        // A digit must follow the optional minus, so "-" and ".5" fail. The first test also keeps
        // s_[digits] in range.
        if (at_ == digits || s_[digits] < '0' || s_[digits] > '9')
            return false;
        out = s_.substr(start, at_ - start);
        return true;
    }

    bool value(JsonValue& out, int depth) {
        // The document is at depth 0 and each nested value one deeper, so a value at depth 65 is
        // refused.
        if (depth > kMaxDepth)
            return false;
        skip_space();
        if (at_ >= s_.size())
            return false;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            out.type = JsonValue::Type::Object;
            skip_space();
            if (at_ < s_.size() && s_[at_] == '}') {
                ++at_;
                return true;
            }
            for (;;) {
                skip_space();
                std::pair<std::string, JsonValue> member;
                // After a comma the loop comes back here, so {"a":1,} fails for want of a key.
                if (!string(member.first))
                    return false;
                skip_space();
                if (at_ >= s_.size() || s_[at_++] != ':')
                    return false;
                if (!value(member.second, depth + 1))
                    return false;
                out.members.push_back(std::move(member));
                skip_space();
                if (at_ < s_.size() && s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return at_ < s_.size() && s_[at_++] == '}';
            }
        }
        if (c == '[') {
            ++at_;
            out.type = JsonValue::Type::Array;
            skip_space();
            if (at_ < s_.size() && s_[at_] == ']') {
                ++at_;
                return true;
            }
            for (;;) {
                // The element is built in place. Nested calls grow only their own items, so the
                // reference from back() stays valid meanwhile.
                out.items.emplace_back();
                if (!value(out.items.back(), depth + 1))
                    return false;
                skip_space();
                if (at_ < s_.size() && s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return at_ < s_.size() && s_[at_++] == ']';
            }
        }
        if (c == '"') {
            out.type = JsonValue::Type::String;
            return string(out.text);
        }
        if (literal("true") || literal("false")) {
            out.type = JsonValue::Type::Boolean;
            // Both words end in "e"; the letter before it is "u" in "true" but "s" in "false".
            out.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
            return true;
        }
        if (literal("null")) {
            out.type = JsonValue::Type::Null;
            return true;
        }
        out.type = JsonValue::Type::Number;
        return number(out.text);
    }

    // Held by reference, so the text must outlive the Parser.
    const std::string& s_;
    size_t at_ = 0;
};

} // namespace

// Searches in document order, so the first of duplicate keys wins. The pointer refers into members
// and must not be used after that vector changes.
const JsonValue* JsonValue::member(const std::string& key) const {
    for (const auto& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// Gives the same empty string for a missing member, one of another type and one that is empty.
std::string JsonValue::string_member(const std::string& key) const {
    const JsonValue* v = member(key);
    return v != nullptr && v->type == Type::String ? v->text : std::string();
}

bool parse_json(const std::string& text, JsonValue& out) {
    // Parsing appends to items and members, so a reused value must start out empty.
    out = JsonValue();
    return Parser(text).document(out);
}

} // namespace varnolt
