// "carray": the first bytes of any file as a C array beside it.
#include "cli/c_array_output.h"
#include "cli/command_support.h"
#include "keys/c_array.h"

#include <climits>

namespace varnolt::cli {
namespace {

// Checks both arguments, works out the name of the C file and refuses if writing it would replace
// FILE itself, then leaves the writing and the exit status to c_array_step().
int handle(const Invocation& inv) {
    const std::string& path = inv.args[0];
    uint32_t length = 0;
    if (!path_argument(inv, path, "FILE") ||
        !number_argument(inv, inv.args[1], "LENGTH", INT_MAX, length))
        return kExitRefused;
    const std::string suffix = inv.args.size() > 2 ? inv.args[2] : std::string();
    // FILE "table.c" without a SUFFIX gives "table.c" again, so the array would overwrite its own
    // source.
    if (outputs_refused(inv, {keys::c_array_file_path(path, suffix)}, {{path, false}}))
        return kExitRefused;
    return c_array_step(inv, path, length, suffix);
}

} // namespace

extern const CommandSpec kCarrayCommand{
    "carray",
    "FILE LENGTH [SUFFIX]",
    "write the first LENGTH bytes of FILE as a C array",
    "Writes the first LENGTH bytes of FILE as a \"static u32\" C array to FILE's\n"
    "name without its last extension, plus SUFFIX and \".c\", in FILE's folder.\n"
    "Exits 1 when FILE holds fewer bytes or the C file cannot be written.\n",
    2,
    3,
    {},
    handle};

} // namespace varnolt::cli
