#include "common/console_log.h"

#include <cstdarg>
#include <cstdio>

namespace varnolt {

void console_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace varnolt
