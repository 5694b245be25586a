#include "common/operation_report.h"

#include "common/console_log.h"

namespace varnolt {

int report_to_console(const ConsoleLine& line, const OutcomeDetail& detail) {
    if (line.log == nullptr)
        return line.code;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    switch (line.arg) {
    case ConsoleLine::Arg::None:
        console_log(line.log);
        break;
    case ConsoleLine::Arg::Text:
        console_log(line.log, detail.text.c_str());
        break;
    case ConsoleLine::Arg::Number:
        // The tools print error numbers with %d and sizes with %u: both
        // take an int-sized argument.
        console_log(line.log, static_cast<unsigned>(detail.number));
        break;
    }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return line.code;
}

} // namespace varnolt
