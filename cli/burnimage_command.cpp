// "genburnimage": an image behind two erase units with burn headers.
#include "cli/cli_internal.h"
#include "format/burn_header.h"
#include "media/burn_image.h"

namespace varnolt::cli {

int cmd_genburnimage(const Invocation& inv) {
    // parse_arguments checks the count only against a minimum and a maximum, so a PAGESIZE without
    // its PAGESPBLOCK has to be caught here.
    if (inv.args.size() == 4)
        return usage_error(inv, "give both PAGESIZE and PAGESPBLOCK, or neither");
    if (!path_arguments(inv, {{0, "IMAGE"}, {2, "OUT"}}))
        return kExitRefused;
    uint32_t erase_gran = 0;
    if (!number_argument(inv, inv.args[1], "ERASE_GRAN", 0xFFFFFFFF, erase_gran))
        return kExitRefused;
    // The parser enforces only an upper limit, so the lower one is checked here, before
    // genburnimage is called.
    if (erase_gran < format::kMinEraseGran) {
        say(inv, "ERASE_GRAN must be at least " + std::to_string(format::kMinEraseGran) + " bytes");
        return kExitRefused;
    }
    // With three arguments both values stay kNoPageGeometry and reach genburnimage that way; with
    // five, both are replaced.
    uint32_t pagesize = format::kNoPageGeometry;
    uint32_t pagespblock = format::kNoPageGeometry;
    if (inv.args.size() == 5 &&
        (!number_argument(inv, inv.args[3], "PAGESIZE", 0xFFFFFFFF, pagesize) ||
         !number_argument(inv, inv.args[4], "PAGESPBLOCK", 0xFFFFFFFF, pagespblock)))
        return kExitRefused;
    before_backend(inv);
    const int code =
        genburnimage(inv.args[0].c_str(), erase_gran, inv.args[2].c_str(), pagesize, pagespblock);
    return backend_result(inv, code, "wrote the burn image to " + inv.args[2]);
}

} // namespace varnolt::cli
