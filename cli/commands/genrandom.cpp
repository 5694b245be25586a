// "genrandom": COUNT bytes from the system's secure random source.
#include "cli/command_support.h"
#include "cli/random_file_output.h"

#include <cstdint>

namespace varnolt::cli {
namespace {

int handle(const Invocation& inv) {
    uint32_t count = 0;
    // The bound UINT32_MAX is the largest value count can hold, so the parsed number always fits.
    // It limits the upper end only, and 0 passes.
    if (!number_argument(inv, inv.args[0], "COUNT", UINT32_MAX, count))
        return kExitRefused;
    // Zero is refused here, before random_file() is asked for OUT.
    if (count == 0) {
        say(inv, "COUNT must be at least 1");
        return kExitRefused;
    }
    return random_file(inv, count, inv.args[1]);
}

} // namespace

// The two 2s match the handler's use of args[0] and args[1].
extern const CommandSpec kGenrandomCommand{
    "genrandom",
    "[--force] COUNT OUT",
    "write COUNT random bytes to OUT",
    "Writes COUNT (at least 1) bytes from the system's secure random source to\n"
    "OUT, readable by its owner only.\n",
    2,
    2,
    option_list(kForceOptions),
    handle};

} // namespace varnolt::cli
