#pragma once

// How an operation's status reaches the console and the callers of its
// path-level function (the window, scripts that read the return value): the
// log line and the result code the tool has always produced for that status.
// Each operation keeps one table, a function from its status enum to a
// ConsoleLine; report_to_console() is the one place that prints it.
#include "common/reason.h"

#include <string>
#include <utility>

namespace varnolt {

struct ConsoleLine {
    enum class Arg {
        None,   // the line names nothing
        Text,   // one %s: a path
        Number, // one %d or %u: an error number or a size
    };
    int code;        // 0 on success, else the operation's negative code
    const char* log; // a printf format, or null for no line
    Arg arg = Arg::None;
};

// The detail an outcome's log line names.
struct OutcomeDetail {
    OutcomeDetail() = default;
    OutcomeDetail(std::string path, unsigned long value = 0, Reason why = {})
        : text(std::move(path)), number(value), reason(std::move(why)) {}

    std::string text;       // a path
    unsigned long number{}; // an OpenSSL error number, or a size
    Reason reason;          // why it failed, in more words than the log line
};

// The line with the outcome's detail filled in, as report_to_console()
// prints it; empty when the status has no line.
[[nodiscard]] std::string console_text(const ConsoleLine& line, const OutcomeDetail& detail);

// Prints the line (if any) with the outcome's detail and returns its code.
int report_to_console(const ConsoleLine& line, const OutcomeDetail& detail);

} // namespace varnolt
