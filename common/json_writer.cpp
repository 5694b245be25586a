/*
 * Streams JSON text to an ostream as the calls come in, and turns bytes into hexadecimal. Every
 * value goes through item(), which uses the top of first_ to decide on a comma, breaks the line
 * inside a container and writes the key if there is one. Each open() pushes a level that a
 * matching close() must pop; close() with no level open would read an empty vector.
 */
#include "common/json_writer.h"

#include "common/utf8.h"

#include <cstdio>

namespace varnolt {

JsonWriter::~JsonWriter() {
    os_ << '\n';
}

void JsonWriter::number(const char* key, uint64_t v) {
    item(key);
    os_ << v;
}

void JsonWriter::boolean(const char* key, bool v) {
    item(key);
    os_ << (v ? "true" : "false");
}

void JsonWriter::null(const char* key) {
    item(key);
    os_ << "null";
}

void JsonWriter::string(const char* key, const std::string& v) {
    item(key);
    write_string(v);
}

void JsonWriter::open(const char* key, char bracket) {
    item(key);
    os_ << bracket;
    // Pushed after item(), so the bracket's own line is indented for the outer level.
    first_.push_back(true);
}

void JsonWriter::close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    // The level is already popped, so the bracket lines up with the line that opened it; an empty
    // container stays together as {} or [].
    if (!empty)
        newline();
    os_ << bracket;
}

void JsonWriter::item(const char* key) {
    if (!first_.empty()) {
        if (!first_.back())
            os_ << ',';
        first_.back() = false;
        newline();
    }
    if (key != nullptr) {
        write_string(key);
        os_ << ": ";
    }
}

void JsonWriter::newline() {
    os_ << '\n' << std::string(2 * first_.size(), ' ');
}

void JsonWriter::write_string(const std::string& s) {
    os_ << '"';
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            os_ << '\\' << char(c);
        } else if (c == '\n') {
            os_ << "\\n";
        } else if (c == '\r') {
            os_ << "\\r";
        } else if (c == '\t') {
            os_ << "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            os_ << buf;
        } else if (c < 0x80) {
            os_ << char(c);
        } else {
            const size_t n = utf8_sequence_length(s, i);
            if (n == 0) {
                // Only one byte is skipped, so a valid sequence starting at the next byte is kept.
                os_ << "\\ufffd";
                ++i;
                continue;
            }
            // The C1 controls (CSI among them) as escapes: the same JSON
            // string, and nothing a terminal showing it would obey.
            const auto second = static_cast<unsigned char>(s[i + 1]);
            if (n == 2 && c == 0xC2 && second <= 0x9F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(second));
                os_ << buf;
                i += n;
                continue;
            }
            os_ << s.substr(i, n);
            i += n;
            continue;
        }
        ++i;
    }
    os_ << '"';
}

std::string hex_lower(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0xA7 gives "a7".
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

} // namespace varnolt
