#include "common/shown_text.h"

#include "common/utf8.h"

#include <cstdio>
#include <vector>

namespace varnolt {
namespace {

constexpr std::string_view kScheme = "pkcs11:";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool starts_with_scheme(std::string_view text, size_t at) {
    if (text.size() - at < kScheme.size())
        return false;
    for (size_t k = 0; k < kScheme.size(); ++k) {
        if (lower(text[at + k]) != kScheme[k])
            return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The bytes p11-kit removes from a URI before it reads it.
bool uri_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\v';
}

// Whether the attribute at the start of `attribute` is a PIN attribute
// (pin-value, pin-source, or pinfile, p11-kit's older name for pin-source):
// its name (up to "=", or a separator) without the white space p11-kit
// drops, percent-decoded, in any letter case.
bool names_pin(std::string_view attribute) {
    const std::string_view raw = attribute.substr(0, attribute.find_first_of("=;&"));
    std::string name;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (uri_space(raw[i]))
            continue;
        if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
            hex_value(raw[i + 2]) >= 0) {
            name += lower(char(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
            i += 2;
        } else {
            name += lower(raw[i]);
        }
    }
    return name == "pin-value" || name == "pin-source" || name == "pinfile";
}

// Where a PIN attribute starts in one attribute as p11-kit splits them: at
// its start, after a ";" or "&" inside its value (the other part's
// separator, typed by mistake), or after another "pkcs11:" in it (a second
// URI in a text). npos when none does.
size_t pin_start(std::string_view attribute) {
    for (size_t at = 0; at < attribute.size(); ++at) {
        const bool boundary = at == 0 || attribute[at - 1] == ';' || attribute[at - 1] == '&' ||
                              (at >= kScheme.size() &&
                               starts_with_scheme(attribute, at - kScheme.size()));
        if (boundary && names_pin(attribute.substr(at)))
            return at;
    }
    return std::string_view::npos;
}

// The attributes of a URI's path or query without their PIN attributes.
std::string without_pin_attributes(std::string_view part, char separator) {
    std::vector<std::string_view> kept;
    size_t begin = 0;
    while (true) {
        const size_t end = part.find(separator, begin);
        std::string_view attribute = part.substr(
            begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        const size_t cut = pin_start(attribute);
        if (cut == std::string_view::npos) {
            kept.push_back(attribute);
        } else if (cut > 0) {
            // Without the stray separator; a second URI keeps its scheme.
            const bool separator_before = attribute[cut - 1] == ';' || attribute[cut - 1] == '&';
            kept.push_back(attribute.substr(0, separator_before ? cut - 1 : cut));
        }
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += kept[i];
    }
    return joined;
}

void append_escape(std::string& out, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

} // namespace

std::string token_uri_without_pin(std::string_view uri) {
    if (!starts_with_scheme(uri, 0))
        return std::string(uri);
    const std::string_view rest = uri.substr(kScheme.size());
    const size_t question = rest.find('?');
    std::string shown(uri.substr(0, kScheme.size()));
    shown += without_pin_attributes(rest.substr(0, question), ';');
    if (question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        const std::string kept = without_pin_attributes(query, '&');
        if (!kept.empty() || query.empty())
            shown += "?" + kept;
    }
    return shown;
}

std::string without_token_pins(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && !starts_with_scheme(text, at))
        ++at;
    if (at == text.size())
        return std::string(text);
    // p11-kit reads a PIN to the next separator, through white space,
    // quotes and controls alike: in a text, everything after the scheme may
    // be the URI. A line end that closes the text is the text's, and white
    // space is no part of a PIN to p11-kit.
    size_t end = text.size();
    while (end > at && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    std::string out(text.substr(0, at));
    out += token_uri_without_pin(text.substr(at, end - at));
    out.append(text.substr(end));
    return out;
}

std::string terminal_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        const auto c = static_cast<unsigned char>(s[at]);
        if (c < 0x80) {
            const bool kept = c >= 0x20 ? c != 0x7F
                                        : c == '\n' || c == '\t' ||
                                              (c == '\r' && at + 1 < s.size() && s[at + 1] == '\n');
            if (kept)
                out += char(c);
            else
                append_escape(out, "\\x%02x", c);
            ++at;
            continue;
        }
        const size_t length = utf8_sequence_length(s, at);
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(s[at + 1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls, CSI among them.
            append_escape(out, "\\u%04x", static_cast<unsigned char>(s[at + 1]));
            at += 2;
        } else if (length > 0) {
            out.append(s.substr(at, length));
            at += length;
        } else {
            // Not UTF-8: a raw C1 control is escaped, any other byte (a local
            // 8-bit file name's) passes.
            if (c <= 0x9F)
                append_escape(out, "\\x%02x", c);
            else
                out += char(c);
            ++at;
        }
    }
    return out;
}

std::string shown_text(std::string_view text) {
    return terminal_text(without_token_pins(text));
}

std::string owner_text_hex(std::string_view text) {
    if (is_utf8(text) && terminal_text(text).size() == text.size())
        return {};
    std::string out = " (hex";
    for (const char c : text)
        append_escape(out, " %02x", static_cast<unsigned char>(c));
    return out + ")";
}

std::string quoted_owner_text(std::string_view text) {
    return "\"" + terminal_text(text) + "\"" + owner_text_hex(text);
}

} // namespace varnolt
