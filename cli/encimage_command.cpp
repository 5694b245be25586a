// "encimage": AES-GCM encryption of an image.
#include "cli/cli_internal.h"
#include "format/encrypt_info.h"
#include "image/encimage.h"
#include "keys/os_random.h"

namespace varnolt::cli {
namespace {

// Maps the negative codes of encimage and encimage_iv to words. Codes without a case, -1 among
// them, give null and leave the wording to backend_result.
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

} // namespace

int cmd_encimage(const Invocation& inv) {
    if (!path_arguments(inv, {{0, "AESKEY"}, {1, "IV"}, {2, "IMAGE"}, {3, "OUT"}, {4, "IMAGEKEY"}}))
        return kExitRefused;
    // Null tells the back end that no image key was given; code -7 is the answer when a signed
    // image needs one.
    const char* image_key = inv.args.size() > 4 ? inv.args[4].c_str() : nullptr;
    // "-": fresh IVs for this image alone, from the system's secure random
    // source; encrypt_info keeps them, so nothing else needs to.
    const bool fresh_iv = inv.args[1] == "-";
    uint8_t iv[format::kIvFileMinSize];
    // Must succeed before iv is used: the buffer starts uninitialized, and encrypting with
    // whatever it held could repeat an IV, which breaks AES-GCM.
    if (fresh_iv && !keys::fill_os_random(iv, sizeof iv)) {
        say(inv, "cannot draw an IV from the system's secure random source; nothing written");
        return kExitFailed;
    }
    before_backend(inv);
    // Only the source of the IV differs: the buffer in one call, the path in args[1] in the other.
    const int code = fresh_iv ? encimage_iv(inv.args[0].c_str(), iv, inv.args[2].c_str(),
                                            inv.args[3].c_str(), image_key)
                              : encimage(inv.args[0].c_str(), inv.args[1].c_str(),
                                         inv.args[2].c_str(), inv.args[3].c_str(), image_key);
    return backend_result(inv, code, "wrote the encrypted image to " + inv.args[3], describe_enc);
}

} // namespace varnolt::cli
