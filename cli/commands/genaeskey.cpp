// "genaeskey": a random AES key and the same bytes as a C array.
#include "cli/c_array_output.h"
#include "cli/command_support.h"
#include "cli/random_file_output.h"
#include "format/aes_key.h"
#include "keys/c_array.h"

namespace varnolt::cli {
namespace {

int handle(const Invocation& inv) {
    uint32_t length = 0;
    if (!number_argument(inv, inv.args[0], "key length", 32, length))
        return kExitRefused;
    if (!format::aes_key_size_ok(length)) {
        say(inv, "the key length must be 16 or 32, not " + inv.args[0]);
        return kExitRefused;
    }
    const std::string& path = inv.args[1];
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, keys::c_array_file_path(path, "")))
        return kExitRefused;
    // A key named "aeskey.c" would be replaced by its own array.
    if (outputs_refused(inv, {path, keys::c_array_file_path(path, "")}, {}))
        return kExitRefused;
    const int status = random_file(inv, length, path);
    // A C array of an older file under that name would not be this key.
    if (status != kExitOk)
        return status;
    return c_array_step(inv, path, length, "", existing_outputs(inv));
}

} // namespace

extern const CommandSpec kGenaeskeyCommand{
    "genaeskey",
    "[--force] 16|32 OUT",
    "write an AES key and its C array",
    "Writes a 16- or 32-byte random AES key to OUT, then the same bytes as a\n"
    "\"static u32\" C array next to it (OUT's name without its last extension,\n"
    "plus \".c\"). Refused when either file exists, unless --force is given.\n",
    2,
    2,
    option_list(kForceOptions),
    handle};

} // namespace varnolt::cli
