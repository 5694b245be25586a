// The commands of varnolt-cli, each defined in its own file under
// cli/commands/; a new command is one file and one row here.
#include "cli/command.h"

#include <cstdio>
#include <cstdlib>

namespace varnolt::cli {

extern const CommandSpec kGenrandomCommand;
extern const CommandSpec kGenivCommand;
extern const CommandSpec kGenaeskeyCommand;
extern const CommandSpec kGenrsakeyCommand;
extern const CommandSpec kGenimgkprivCommand;
extern const CommandSpec kGencertCommand;
extern const CommandSpec kGenrotkpubCommand;
extern const CommandSpec kCarrayCommand;
extern const CommandSpec kPreheaderCommand;
extern const CommandSpec kDefaultconfigCommand;
extern const CommandSpec kSignimageCommand;
extern const CommandSpec kEncimageCommand;
extern const CommandSpec kGenburnimageCommand;
extern const CommandSpec kInspectCommand;
extern const CommandSpec kVerifyCommand;
extern const CommandSpec kDecryptCommand;
extern const CommandSpec kBuildCommand;
extern const CommandSpec kTokensCommand;

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = {
        kGenrandomCommand,    kGenivCommand,         kGenaeskeyCommand,  kGenrsakeyCommand,
        kGenimgkprivCommand,  kGencertCommand,       kGenrotkpubCommand, kCarrayCommand,
        kPreheaderCommand,    kDefaultconfigCommand, kSignimageCommand,  kEncimageCommand,
        kGenburnimageCommand, kInspectCommand,       kVerifyCommand,     kDecryptCommand,
        kBuildCommand,        kTokensCommand,
    };
    return table;
}

std::string option_synopsis(const OptionSpec& option) {
    return option.value != nullptr ? std::string(option.name) + ' ' + option.value : option.name;
}

namespace {

// Only an option the command declares can have been given: a handler that
// asks for another (a misspelt name, a flag read as a value) is a slip that
// every run of the command shows at once.
void require_declared(const CommandSpec& spec, const char* name, bool takes_value) {
    for (const OptionSpec& option : spec.options) {
        if (std::string(option.name) == name && (option.value != nullptr) == takes_value)
            return;
    }
    std::fprintf(stderr,
                 "varnolt-cli: %s: the handler asks for %s \"%s\", which it does not declare\n",
                 spec.name, takes_value ? "the option" : "the flag", name);
    std::abort();
}

} // namespace

const std::string* Invocation::option(const char* name) const {
    require_declared(spec, name, true);
    const auto found = given.find(name);
    return found != given.end() ? &found->second : nullptr;
}

bool Invocation::flag(const char* name) const {
    require_declared(spec, name, false);
    return given.count(name) != 0;
}

} // namespace varnolt::cli
