// "genburnimage": an image behind two erase units with burn headers.
#include "cli/command_support.h"
#include "format/burn_header.h"
#include "media/burn_image.h"

namespace varnolt::cli {
namespace {

// What the command line adds to the log line of each failure.
const char* burn_message(media::BurnStatus status) {
    using media::BurnStatus;
    // These texts go to status_result(), while the log line comes from media::console_line(), so a
    // status can share a text here and still be logged on its own.
    switch (status) {
    case BurnStatus::Ok:
        return nullptr;
    case BurnStatus::ImageOpenFailed:
        return "the image file cannot be opened";
    case BurnStatus::EraseGranTooSmall:
        return "an erase unit must hold the 32-byte burn header";
    case BurnStatus::NoMemory:
        return "out of memory";
    // ERASE_GRAN counts twice: 0x80000000 passes the number check in handle(), but two such units
    // already make 4 GiB and leave no room for an image.
    case BurnStatus::TooLarge:
        return "the erase units and the image exceed the 4 GiB a burn image can address";
    case BurnStatus::ImageReadFailed:
        return "the image file could not be read";
    // Five different header and size checks end in one text, as each of them means that the input
    // is not a usable image.
    case BurnStatus::ImageTooShort:
    case BurnStatus::BadMagic:
    case BurnStatus::HeaderCrcMismatch:
    case BurnStatus::BadFlags:
    case BurnStatus::WrongSize:
        return "the input is not an image (plain, signed or encrypted); nothing written";
    case BurnStatus::CreateFailed:
        return "the output cannot be created";
    case BurnStatus::WriteFailed:
        return "the output could not be written; nothing was put in its place";
    }
    return nullptr;
}

int handle(const Invocation& inv) {
    // The command accepts three to five arguments, and four would mean a PAGESIZE without its
    // PAGESPBLOCK. This has to be caught first, since the code below reads the geometry only when
    // there are exactly five.
    if (inv.args.size() == 4)
        return usage_error(inv, "give both PAGESIZE and PAGESPBLOCK, or neither");
    if (!path_arguments(inv, {{0, "IMAGE"}, {2, "OUT"}}))
        return kExitRefused;
    uint32_t erase_gran = 0;
    if (!number_argument(inv, inv.args[1], "ERASE_GRAN", 0xFFFFFFFF, erase_gran))
        return kExitRefused;
    // Each unit starts with the 32-byte burn header, so 31 is refused and 32 is the smallest size
    // that works.
    if (erase_gran < format::kMinEraseGran) {
        say(inv, "ERASE_GRAN must be at least " + std::to_string(format::kMinEraseGran) + " bytes");
        return kExitRefused;
    }
    // Both values start as "no geometry" and are replaced together or not at all; a bad number in
    // either one refuses the command.
    uint32_t pagesize = format::kNoPageGeometry;
    uint32_t pagespblock = format::kNoPageGeometry;
    if (inv.args.size() == 5 &&
        (!number_argument(inv, inv.args[3], "PAGESIZE", 0xFFFFFFFF, pagesize) ||
         !number_argument(inv, inv.args[4], "PAGESPBLOCK", 0xFFFFFFFF, pagespblock)))
        return kExitRefused;
    before_backend(inv);
    // With an ERASE_GRAN of 4096 the two units take 8192 bytes, and the image starts at that
    // offset in OUT.
    const media::BurnOutcome outcome =
        media::write_burn_image(inv.args[0], erase_gran, inv.args[2], pagesize, pagespblock);
    const int code = report_to_console(media::console_line(outcome.status), outcome.detail);
    return status_result(inv, code, outcome.detail.reason, burn_message(outcome.status),
                         "wrote the burn image to " + inv.args[2]);
}

} // namespace

// The limits 3 and 5 cannot express "three or five", so handle() turns away four arguments itself.
extern const CommandSpec kGenburnimageCommand{
    "genburnimage",
    "IMAGE ERASE_GRAN OUT [PAGESIZE PAGESPBLOCK]",
    "lay an image out behind two burn headers",
    "Writes OUT: two erase units of ERASE_GRAN bytes (at least 32), each\n"
    "starting with the burn header, followed by IMAGE. For SPI NAND give the\n"
    "page size and the pages per block; without them both are 0xFFFFFFFF.\n",
    3,
    5,
    {},
    handle};

} // namespace varnolt::cli
