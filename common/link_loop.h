#pragma once

// Words about a path that the operating system's own reason would get wrong,
// shared by the reasons every layer gives (common/reason.h).
#include <string>

namespace varnolt {

// What a path whose symbolic links lead back into themselves is called, in
// place of the system's "Too many levels of symbolic links".
inline constexpr char kLinkLoopWords[] = "a loop of symbolic links";
// True when `path` cannot be followed because its symbolic links loop
// (ELOOP): then it is not missing, whatever a check for existence says.
[[nodiscard]] bool is_link_loop(const std::string& path);
// "cannot open PATH", with ": " and kLinkLoopWords for a loop.
[[nodiscard]] std::string cannot_open_text(const std::string& path);

} // namespace varnolt
