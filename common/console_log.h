#pragma once

// Back-end progress and error lines, written to standard output: no prefix,
// no time stamp, no level. The formatted line goes out through shown_text(),
// so a PIN in a URI or a terminal control in a path never does; every line
// the tools log passes unchanged.
namespace varnolt {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void console_log(const char* format, ...);

} // namespace varnolt
