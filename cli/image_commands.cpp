// The image commands: signing, encryption and the burn image.
#include "cli/cli_internal.h"
#include "format/burn_header.h"
#include "image/encimage.h"
#include "image/image_ops.h"
#include "image/signimage.h"
#include "keys/os_random.h"
#include "media/burn_image.h"

namespace varnolt::cli {
namespace {

// The numbers are specific to signimage: -4 is a checksum mismatch here but an already encrypted
// image in describe_enc, so the two functions cannot stand in for each other. A failure exits with
// its code negated, so -6 becomes exit status 6.
const char* describe_sign(int code) {
    switch (code) {
    case -2:
        return "the certificate file is not 780 (0x30C) bytes";
    case -3:
        return "the image is already signed";
    case -4:
        return "the image header checksum does not match";
    case -5:
        return "the image length does not match its header";
    case -6:
        return "the image is encrypted: give its AES key file";
    case -7:
        return "the AES key file is neither 16 nor 32 bytes, or not the image's key_size";
    case -8:
        return "the AES key does not open the image (a stored tag does not verify), or "
               "AES-GCM failed";
    // Null leaves the wording to backend_result; -1 has no case here and takes this way.
    default:
        return nullptr;
    }
}

// Passed to backend_result as a function; both the IV file and the fresh IV route in cmd_encimage
// use this one table.
const char* describe_enc(int code) {
    switch (code) {
    case -2:
        return "the AES key file is neither 16 nor 32 bytes";
    case -3:
        return "the IV file is shorter than 24 bytes";
    case -4:
        return "the image is already encrypted";
    case -5:
        return "the image header checksum does not match";
    case -6:
        return "the image length does not match its header";
    case -7:
        return "the image is signed: give its image key file";
    case -8:
        return "the image key, the new signature or AES-GCM failed";
    default:
        return nullptr;
    }
}

// The paths of a command, every one of which must be non-empty.
bool paths(const Invocation& inv, std::initializer_list<std::pair<size_t, const char*>> list) {
    // An index past the end is an optional argument that was not given, and is skipped. With four
    // arguments the entry {4, "AESKEY"} is passed over; with five it is checked. The loop stops at
    // the first refused path.
    for (const auto& [index, name] : list) {
        if (index < inv.args.size() && !path_argument(inv, inv.args[index], name))
            return false;
    }
    return true;
}

} // namespace

int cmd_signimage(const Invocation& inv) {
    if (!paths(inv, {{0, "CERT"}, {1, "IMAGEKEY"}, {2, "IMAGE"}, {3, "OUT"}, {4, "AESKEY"}}))
        return kExitRefused;
    const char* aes_key = inv.args.size() > 4 ? inv.args[4].c_str() : nullptr;
    // Placed after the checks, so a command refused for its arguments returns without this call.
    before_backend(inv);
    const int code = signimage(inv.args[0].c_str(), inv.args[1].c_str(), inv.args[2].c_str(),
                               inv.args[3].c_str(), aes_key);
    return backend_result(inv, code, "wrote the signed image to " + inv.args[3], describe_sign);
}

int cmd_encimage(const Invocation& inv) {
    if (!paths(inv, {{0, "AESKEY"}, {1, "IV"}, {2, "IMAGE"}, {3, "OUT"}, {4, "IMAGEKEY"}}))
        return kExitRefused;
    const char* image_key = inv.args.size() > 4 ? inv.args[4].c_str() : nullptr;
    // "-": fresh IVs for this image alone, from the system's secure random
    // source; encrypt_info keeps them, so nothing else needs to.
    const bool fresh_iv = inv.args[1] == "-";
    uint8_t iv[format::kIvFileMinSize];
    // A failed draw ends the command here, before the output is touched. Going on would encrypt
    // with an uninitialized IV.
    if (fresh_iv && !keys::fill_os_random(iv, sizeof iv)) {
        say(inv, "cannot draw an IV from the system's secure random source; nothing written");
        return kExitFailed;
    }
    before_backend(inv);
    const int code = fresh_iv ? encimage_iv(inv.args[0].c_str(), iv, inv.args[2].c_str(),
                                            inv.args[3].c_str(), image_key)
                              : encimage(inv.args[0].c_str(), inv.args[1].c_str(),
                                         inv.args[2].c_str(), inv.args[3].c_str(), image_key);
    return backend_result(inv, code, "wrote the encrypted image to " + inv.args[3], describe_enc);
}

int cmd_genburnimage(const Invocation& inv) {
    // The page values come as a pair, so three or five arguments are complete and four means
    // PAGESIZE without PAGESPBLOCK. Tested first, because the later test for five would silently
    // ignore a lone fourth argument.
    if (inv.args.size() == 4)
        return usage_error(inv, "give both PAGESIZE and PAGESPBLOCK, or neither");
    // Only positions 0 and 2 are paths; the numbers at 1, 3 and 4 go through number_argument.
    if (!paths(inv, {{0, "IMAGE"}, {2, "OUT"}}))
        return kExitRefused;
    uint32_t erase_gran = 0;
    // The limit 0xFFFFFFFF is the largest value a uint32_t holds, so an accepted number fits
    // erase_gran.
    if (!number_argument(inv, inv.args[1], "ERASE_GRAN", 0xFFFFFFFF, erase_gran))
        return kExitRefused;
    // A separate test, since number_argument is given only an upper limit; a value equal to
    // kMinEraseGran is accepted.
    if (erase_gran < format::kMinEraseGran) {
        say(inv, "ERASE_GRAN must be at least " + std::to_string(format::kMinEraseGran) + " bytes");
        return kExitRefused;
    }
    // Both start as "no geometry" and keep that value with three arguments, so genburnimage can be
    // called the same way in either case.
    uint32_t pagesize = format::kNoPageGeometry;
    uint32_t pagespblock = format::kNoPageGeometry;
    // The size test guards the reads of args[3] and args[4], and PAGESPBLOCK is looked at only
    // after PAGESIZE was accepted.
    if (inv.args.size() == 5 &&
        (!number_argument(inv, inv.args[3], "PAGESIZE", 0xFFFFFFFF, pagesize) ||
         !number_argument(inv, inv.args[4], "PAGESPBLOCK", 0xFFFFFFFF, pagespblock)))
        return kExitRefused;
    before_backend(inv);
    const int code =
        genburnimage(inv.args[0].c_str(), erase_gran, inv.args[2].c_str(), pagesize, pagespblock);
    // No describe function is passed, unlike for the two commands above, so a failure gets no
    // words specific to this command from here.
    return backend_result(inv, code, "wrote the burn image to " + inv.args[2]);
}

} // namespace varnolt::cli
