// "geniv": the 24 random bytes an encryption takes its two IVs from.
#include "cli/command_support.h"
#include "cli/random_file_output.h"
#include "format/encrypt_info.h"

namespace varnolt::cli {
namespace {

int handle(const Invocation& inv) {
    return random_file(inv, uint32_t(format::kIvFileMinSize), inv.args[0]);
}

} // namespace

extern const CommandSpec kGenivCommand{
    "geniv",
    "[--force] OUT",
    "write a 24-byte IV file",
    "Writes 24 random bytes to OUT: bytes 0-11 become the header IV and bytes\n"
    "12-23 the code IV when an image is encrypted.\n",
    1,
    1,
    option_list(kForceOptions),
    handle};

} // namespace varnolt::cli
