#include "common/operation_report.h"

#include "common/console_log.h"
#include "common/shown_text.h"

#include <cstdio>

namespace varnolt {

std::string console_text(const ConsoleLine& line, const OutcomeDetail& detail) {
    if (line.log == nullptr)
        return {};
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    // A path may be a token URI typed where a file was meant: it loses its
    // PIN on its own, so the words after it stay.
    const std::string argument = token_uri_without_pin(detail.text);
    // Formats the line twice at most: once to learn its length.
    const auto format = [&](char* buf, size_t size) {
        switch (line.arg) {
        case ConsoleLine::Arg::None:
            return std::snprintf(buf, size, line.log);
        case ConsoleLine::Arg::Text:
            return std::snprintf(buf, size, line.log, argument.c_str());
        case ConsoleLine::Arg::Number:
            // The tools print error numbers with %d and sizes with %u: both
            // take an int-sized argument.
            return std::snprintf(buf, size, line.log, static_cast<unsigned>(detail.number));
        }
        return -1;
    };
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    const int length = format(nullptr, 0);
    if (length <= 0)
        return {};
    std::string text(size_t(length) + 1, '\0');
    format(text.data(), text.size());
    text.resize(size_t(length));
    return text;
}

int report_to_console(const ConsoleLine& line, const OutcomeDetail& detail) {
    const std::string text = console_text(line, detail);
    if (!text.empty())
        console_log("%s", text.c_str());
    return line.code;
}

} // namespace varnolt
