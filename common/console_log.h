#pragma once

// Back-end progress and error lines, written to standard output as they are:
// no prefix, no time stamp, no level.
namespace varnolt {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void console_log(const char* format, ...);

} // namespace varnolt
