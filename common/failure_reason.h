#pragma once

// Why the last back-end operation failed, in plain English, for front-ends
// that can show more than the operation's log line and result code (the
// command line prints it on standard error). The log lines and codes stay
// what they are; this only adds the cause: the operating system's reason for
// a file that could not be opened or replaced, what is wrong with a key file.
//
// One slot per thread. The first reason noted since the last clear wins: it is
// the cause, later notes are its consequences.
#include "common/reason.h"

#include <string>

namespace varnolt {

void note_failure(std::string reason);
// "what path: strerror(errno_value)"; for a path whose symbolic links loop,
// "what path: " and kLinkLoopWords.
void note_os_failure(const std::string& what, const std::string& path, int errno_value);
// stopgap: a Reason that a function already gives in its outcome, noted here
// as well for the callers that still take the per-thread reason. Every use
// goes with the global.
void note_stopgap(const Reason& reason);

// What a path whose symbolic links lead back into themselves is called, in
// place of the system's "Too many levels of symbolic links".
inline constexpr char kLinkLoopWords[] = "a loop of symbolic links";
// True when `path` cannot be followed because its symbolic links loop
// (ELOOP): then it is not missing, whatever a check for existence says.
[[nodiscard]] bool is_link_loop(const std::string& path);
// "cannot open PATH", with ": " and kLinkLoopWords for a loop.
[[nodiscard]] std::string cannot_open_text(const std::string& path);
void clear_failure_reason();
// The reason noted since the last clear, or an empty string; clears it.
[[nodiscard]] std::string take_failure_reason();

// The reason noted since the last clear, as a Reason (cleared): a stopgap for
// a caller whose callee does not give its reason yet. Every use goes.
[[nodiscard]] Reason bridged_reason();

} // namespace varnolt
