#pragma once

// What the command handlers share: the one way a message goes out, argument
// checks, the rules for an output (an existing file, an input), and a
// back-end result turned into an exit status.
#include "cli/command.h"
#include "cli/exit_status.h"
#include "common/file_io.h"
#include "common/reason.h"
#include "keys/output_collision.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace varnolt::cli {

// The name every message and usage line starts with.
inline constexpr char kProgramName[] = "varnolt-cli";

// "varnolt-cli: COMMAND: message" on the error stream, the message through
// shown_text(): no token PIN, no terminal controls. Every message of the
// command line goes out here.
void say(const Invocation& inv, const std::string& message);

// "usage: varnolt-cli COMMAND ARGUMENTS".
void print_synopsis(std::ostream& err, const CommandSpec& spec);

// Reports a usage error with the command's synopsis; returns kExitUsage.
int usage_error(const Invocation& inv, const std::string& message);

// Reads a numeric argument (decimal, or "0x" and hexadecimal digits) no
// greater than `max`; on a refusal it says why and returns false.
[[nodiscard]] bool number_argument(const Invocation& inv, const std::string& text, const char* name,
                                   uint32_t max, uint32_t& value);

// False (after saying so) for an empty path.
[[nodiscard]] bool path_argument(const Invocation& inv, const std::string& text, const char* name);

// path_argument for the listed arguments (index, name) that were given.
[[nodiscard]] bool path_arguments(const Invocation& inv,
                                  std::initializer_list<std::pair<size_t, const char*>> list);

// The option of the commands that never replace an existing output unless
// told to: the key generators and defaultconfig.
inline constexpr OptionSpec kForceOption{
    "--force", nullptr, "replace an existing output; without it nothing is written"};
inline constexpr OptionSpec kForceOptions[] = {kForceOption};

// For a command with --force: false (after saying so) when `path` already
// exists, even as a dangling link, unless --force was given.
[[nodiscard]] bool may_replace(const Invocation& inv, const std::string& path);

// What such a command does with a file at its output path: replace it with
// --force, else keep it, even one that appears while the output is made.
[[nodiscard]] Existing existing_outputs(const Invocation& inv);

// After such a command failed without --force: true (after saying so, as
// may_replace() does) when `path` exists now, made by another run while this
// one worked.
[[nodiscard]] bool lost_to_existing(const Invocation& inv, const std::string& path);

// Refuses, as the back-end's file failure (-1) but with exit status 65,
// outputs that would replace an input or each other; asked before anything is
// written.
[[nodiscard]] bool outputs_refused(const Invocation& inv, const std::vector<std::string>& outputs,
                                   const std::vector<keys::ToolInput>& inputs);

// Turns a back-end result into the exit status and reports the outcome: on
// `code` 0 one line, `done`; else the outcome's `reason` (when it has one),
// then the code and `message`, the command line's text for the status (null:
// the general words for code -1, or none). `refused`: the operation refused
// its arguments (an output that names an input or another output), exit
// status 65 whatever the code.
int status_result(const Invocation& inv, int code, const Reason& reason, const char* message,
                  const std::string& done, bool refused = false);

// Flushes `out` ahead of a back-end call, which logs to standard output.
void before_backend(const Invocation& inv);

} // namespace varnolt::cli
