#pragma once

// One command of varnolt-cli: its synopsis, help, options and handler, and
// the call it handles. Each command's file under cli/commands/ fills one
// CommandSpec; command_table() lists them.
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace varnolt::cli {

struct Invocation;
using Handler = int (*)(const Invocation&);

// An option a command accepts, anywhere among its arguments.
struct OptionSpec {
    const char* name;  // "--config"
    const char* value; // the value's name ("INI"), or null for a flag
    const char* help;  // one line for "COMMAND --help"
};

// One command's rows of options.
struct OptionList {
    const OptionSpec* rows = nullptr;
    size_t count = 0;
    const OptionSpec* begin() const { return rows; }
    const OptionSpec* end() const { return rows + count; }
};

template <size_t N> constexpr OptionList option_list(const OptionSpec (&rows)[N]) {
    return {rows, N};
}

struct CommandSpec {
    const char* name;
    const char* arguments; // synopsis after the name
    const char* summary;   // one line for the command list
    const char* details;   // the rest of "COMMAND --help"
    size_t min_args;
    size_t max_args;
    OptionList options;
    Handler handler;
};

// The commands, in the order "--help" lists them.
[[nodiscard]] const std::vector<CommandSpec>& command_table();

// "--name VALUE" or "--name" after the name of the option it belongs to.
[[nodiscard]] std::string option_synopsis(const OptionSpec& option);

// One command line, read: its positional arguments and the options given.
struct Invocation {
    const CommandSpec& spec;
    std::ostream& out;
    std::ostream& err;
    std::vector<std::string> args;            // the positional arguments
    std::map<std::string, std::string> given; // option name -> value ("" for a flag)

    // The value of an option of this command (the last one given counts), or
    // null when it was not given.
    [[nodiscard]] const std::string* option(const char* name) const;
    // Whether a flag of this command was given.
    [[nodiscard]] bool flag(const char* name) const;
};

enum class ParseOutcome {
    Run,   // inv holds the arguments and options: run the command
    Help,  // the command's help is on inv.out
    Usage, // a usage error is on inv.err
};

// Reads args[first...] into inv: options anywhere, "--" ending them, "-" and
// "-1" taken as arguments; checks the argument count.
[[nodiscard]] ParseOutcome parse_arguments(const std::vector<std::string>& args, size_t first,
                                           Invocation& inv);

} // namespace varnolt::cli
