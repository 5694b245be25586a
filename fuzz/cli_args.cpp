// varnolt-cli's argument reader: the input is a command line, one argument a
// line, the first naming the command. Only the reading is fuzzed, never the
// command. A line with no option-like argument before "--" is predicted
// exactly: it runs with the arguments as given (the first "--" dropped) when
// their count fits. Otherwise the arguments kept are the line's own, in
// order, and each outcome speaks on its own stream only.
#include "fuzz_support.h"

#include "cli/command.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace varnolt::cli;

std::vector<std::string> lines_of(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += char(data[i]);
    }
    return lines;
}

// The convention for an option, as the manual states it: "-" alone and
// "-" followed by a digit are arguments.
bool option_like(const std::string& arg) {
    return arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

bool accepts(const CommandSpec& spec, const std::string& name) {
    for (const OptionSpec& option : spec.options) {
        if (name == option.name)
            return true;
    }
    return false;
}

// `part` appears within `whole` in the same order.
bool subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    size_t at = 0;
    for (const std::string& word : whole) {
        if (at < part.size() && part[at] == word)
            ++at;
    }
    return at == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> line = lines_of(data, size);
    const CommandSpec* spec = nullptr;
    for (const CommandSpec& candidate : command_table()) {
        if (line[0] == candidate.name)
            spec = &candidate;
    }
    if (spec == nullptr)
        return 0;

    std::ostringstream out, err;
    Invocation inv{*spec, out, err, {}, {}};
    const ParseOutcome outcome = parse_arguments(line, 1, inv);
    const std::string said_out = out.str();
    const std::string said_err = err.str();
    const std::string usage = std::string("usage: varnolt-cli ") + spec->name + ' ';

    switch (outcome) {
    case ParseOutcome::Run:
        FUZZ_CHECK(said_out.empty() && said_err.empty());
        FUZZ_CHECK(inv.args.size() >= spec->min_args && inv.args.size() <= spec->max_args);
        break;
    case ParseOutcome::Help:
        FUZZ_CHECK(said_out.rfind(usage, 0) == 0 && said_err.empty());
        break;
    case ParseOutcome::Usage:
        FUZZ_CHECK(said_out.empty());
        FUZZ_CHECK(said_err.rfind(std::string("varnolt-cli: ") + spec->name + ": ", 0) == 0);
        FUZZ_CHECK(said_err.find(usage) != std::string::npos);
        break;
    }
    // Nothing is made up or reordered, and only the command's own options
    // take effect.
    const std::vector<std::string> given(line.begin() + 1, line.end());
    FUZZ_CHECK(subsequence(inv.args, given));
    for (const auto& [name, value] : inv.given)
        FUZZ_CHECK(accepts(*spec, name));

    // No option before the first "--": the line's arguments as they are.
    std::vector<std::string> plain;
    bool ended = false;
    bool options = false;
    for (const std::string& arg : given) {
        if (!ended && arg == "--")
            ended = true;
        else if (!ended && option_like(arg))
            options = true;
        else
            plain.push_back(arg);
    }
    if (!options) {
        const bool fits = plain.size() >= spec->min_args && plain.size() <= spec->max_args;
        FUZZ_CHECK(outcome == (fits ? ParseOutcome::Run : ParseOutcome::Usage));
        FUZZ_CHECK(!fits || inv.args == plain);
        FUZZ_CHECK(inv.given.empty());
    }
    return 0;
}
