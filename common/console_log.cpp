#include "common/console_log.h"

#include "common/shown_text.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace varnolt {

void console_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        std::string line(size_t(length) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(size_t(length));
        // The paths in a line come from recipes and file names: no PIN, and
        // nothing that could drive the terminal.
        const std::string shown = shown_text(line);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
    }
    va_end(again);
    std::fflush(stdout);
}

} // namespace varnolt
