// "signimage": the key certificate and the image signature appended.
#include "cli/cli_internal.h"
#include "image/signimage.h"

namespace varnolt::cli {
namespace {

// Handed to backend_result() as the table of this command's codes. A code with no words here, such
// as 0 or -1, gives null.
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
    default:
        return nullptr;
    }
}

} // namespace

int cmd_signimage(const Invocation& inv) {
    // The numbers are positions in inv.args and must stay in step with the order in which
    // signimage() gets them below.
    if (!path_arguments(inv, {{0, "CERT"}, {1, "IMAGEKEY"}, {2, "IMAGE"}, {3, "OUT"}, {4, "AESKEY"}}))
        return kExitRefused;
    // The AES key is optional: with four arguments, args[4] would be out of range, so null goes in
    // its place. The first four are indexed without a check here.
    const char* aes_key = inv.args.size() > 4 ? inv.args[4].c_str() : nullptr;
    before_backend(inv);
    const int code = signimage(inv.args[0].c_str(), inv.args[1].c_str(), inv.args[2].c_str(),
                               inv.args[3].c_str(), aes_key);
    return backend_result(inv, code, "wrote the signed image to " + inv.args[3], describe_sign);
}

} // namespace varnolt::cli
