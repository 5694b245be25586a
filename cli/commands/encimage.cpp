// "encimage": AES-GCM encryption of an image.
#include "image/encimage.h"
#include "cli/command_support.h"
#include "cli/offline_signing_options.h"
#include "cli/status_words.h"
#include "format/encrypt_info.h"
#include "keys/os_random.h"

namespace varnolt::cli {
namespace {

using image::EncStatus;

// The command line's words for each way an encryption ends.
const char* enc_message(EncStatus status) {
    // Statuses that share a text are still told apart elsewhere, because handle() gives the exact
    // status to console_line() as well. A new status needs a case here, or it ends at the null
    // after the switch and the user gets no explanation.
    switch (status) {
    case EncStatus::Ok:
        return nullptr;
    case EncStatus::MissingArgument:
        return "a path was not given";
    case EncStatus::AesKeyOpenFailed:
        return "the AES key file could not be opened";
    case EncStatus::IvOpenFailed:
        return "the IV file could not be opened";
    case EncStatus::ImageOpenFailed:
        return "the image could not be opened";
    case EncStatus::AesKeySize:
        return words::kAesKeySize;
    case EncStatus::AesKeyReadFailed:
        return "the AES key file could not be read";
    case EncStatus::IvReadFailed:
        return "the IV file could not be read";
    case EncStatus::IvTooShort:
        return "the IV file is shorter than 24 bytes";
    case EncStatus::ImageReadFailed:
        return "the image could not be read";
    case EncStatus::ImageTooShort:
        return words::kImageTooShort;
    case EncStatus::NotAnImage:
        return words::kNotAnImage;
    case EncStatus::AlreadyEncrypted:
        return "the image is already encrypted";
    case EncStatus::HeaderCrcMismatch:
        return words::kHeaderCrcMismatch;
    case EncStatus::WrongSize:
        return words::kImageWrongSize;
    case EncStatus::ImageKeyMissing:
        return "the image is signed: give its image key file";
    case EncStatus::ImageKeyOpenFailed:
        return words::kImageKeyOpenFailed;
    case EncStatus::ImageKeyReadFailed:
        return "the image key file could not be read";
    case EncStatus::ImageKeyUnusable:
        return words::kImageKeyUnusable;
    case EncStatus::ImageKeyNot2048:
        return words::kImageKeyNot2048;
    case EncStatus::AesInitFailed:
    // Both setup failures read the same to the user; only the console line can tell which of the
    // two it was.
    case EncStatus::GcmInitFailed:
        return "AES-GCM could not be set up with the AES key";
    case EncStatus::NoMemory:
        return words::kNoMemory;
    // This status and OutputIsInput are tested once more at the end of handle(), where they count
    // as a refusal and not as a failed encryption.
    case EncStatus::OutputIsKey:
        return words::kOutputIsKey;
    case EncStatus::OutputIsInput:
        return words::kOutputIsInput;
    case EncStatus::CreateFailed:
        return "the output could not be created";
    case EncStatus::ImageEndedEarly:
        return "the image ended before the length its header gives; nothing written";
    case EncStatus::ImageTooLong:
        return "the image goes on past the length its header gives; nothing written";
    case EncStatus::ImageKeyNotCertKey: {
        // The function returns a bare pointer, so the joined text has to outlive the call. A
        // static string is built on first use and kept; c_str() of an ordinary local would point
        // to freed memory.
        static const std::string text =
            std::string(words::kImageKeyNotCertKey) + words::kNothingWritten;
        return text.c_str();
    }
    case EncStatus::DigestFailed:
    case EncStatus::SegmentDigestFailed:
    case EncStatus::FinalDigestFailed:
        return "the image digest of the new signature failed";
    case EncStatus::SignFailed:
        return "the new image signature could not be made";
    case EncStatus::EncryptFailed:
    case EncStatus::HeaderTagFailed:
        return "AES-GCM failed";
    case EncStatus::WriteFailed:
        return "the output could not be written in full; nothing written";
    case EncStatus::SignatureRefused:
        return words::kSignatureRefused;
    // There is a signature to make or take only for a signed image, so asking for one with --tbs
    // or --signature on an unsigned image ends here.
    case EncStatus::NothingToSign:
        return "the image is not signed: there is no signature to make; nothing written";
    }
    // Reached only by a value outside the cases above. Null is also what Ok returns, so this text
    // alone does not tell success from failure; the status does.
    return nullptr;
}

// Settles everything the command line decides before any encryption: the paths, where the
// signature comes from, and where the IVs come from. encrypt_image() then does the work, and its
// outcome is turned into a console line, a message and an exit status.
int handle(const Invocation& inv) {
    if (!path_arguments(inv, {{0, "AESKEY"}, {1, "IV"}, {2, "IMAGE"}, {3, "OUT"}, {4, "IMAGEKEY"}}))
        return kExitRefused;
    // Null stands for no image key given. That is enough for an unsigned image, while a signed one
    // then ends with ImageKeyMissing. The pointer refers to text inside inv.args, so it stays
    // valid for the whole call.
    const char* image_key = inv.args.size() > 4 ? inv.args[4].c_str() : nullptr;
    keys::OfflineSigning how;
    // A result other than zero is already the exit status and is returned as it is; zero means
    // that "how" is ready for encrypt_image().
    if (const int refused = offline_signing(inv, how))
        return refused;
    // "-": fresh IVs for this image alone, from the system's secure random
    // source; encrypt_info keeps them, so nothing else needs to.
    const bool fresh_iv = inv.args[1] == "-";
    // Has the size of the smallest IV file accepted, 24 bytes, enough for the image's two IVs. It
    // is filled only for "-" and must stay in this scope until encrypt_image() returns, because
    // ivs.bytes points into it.
    uint8_t iv[format::kIvFileMinSize];
    // A failed draw has to stop the command: the array would hold no random bytes, and an IV that
    // repeats under the same key breaks AES-GCM. The short-circuit means no random bytes are drawn
    // when an IV file is given.
    if (fresh_iv && !keys::fill_os_random(iv, sizeof iv)) {
        say(inv, "cannot draw an IV from the system's secure random source; nothing written");
        return kExitFailed;
    }
    before_backend(inv);
    image::EncIv ivs;
    // Exactly one of the two members is set, either the bytes drawn above or the path of the IV
    // file; the other keeps its initial value.
    if (fresh_iv)
        ivs.bytes = iv;
    else
        ivs.path = inv.args[1].c_str();
    const image::EncOutcome outcome = image::encrypt_image(
        inv.args[0].c_str(), ivs, inv.args[2].c_str(), inv.args[3].c_str(), image_key, how);
    // The console line is reported first, and the code that comes back is passed to
    // status_result(). By the help text a failure code of -3 would end as exit status 3.
    const int code = report_to_console(console_line(outcome.status), outcome.detail);
    // The last argument is true when OUT would have replaced a key or another input. The help text
    // gives such collisions exit status 65 and not one of the codes 1 to 8.
    return status_result(inv, code, outcome.detail.reason, enc_message(outcome.status),
                         offline_signing_done(inv, "wrote the encrypted image to " + inv.args[3]),
                         outcome.status == EncStatus::OutputIsKey ||
                             outcome.status == EncStatus::OutputIsInput);
}

} // namespace

// Four or five arguments are accepted, so only the image key needs the size check in handle().
// Because of kOfflineSigningOptions the usage line also offers --tbs and --signature.
extern const CommandSpec kEncimageCommand{
    "encimage",
    "AESKEY -|IV IMAGE OUT [IMAGEKEY] [--tbs TBS | --signature SIG]",
    "encrypt an image with AES-GCM",
    "Encrypts IMAGE with the AES key AESKEY (16 or 32 bytes) and writes the\n"
    "result to OUT. A signed IMAGE is signed again first and needs its image key\n"
    "IMAGEKEY, a PEM file or a PKCS #11 URI (\"pkcs11:...\", the PIN as for\n"
    "gencert). OUT may be IMAGE; neither OUT nor TBS may name another input, and\n"
    "TBS not IMAGE either (exit 65, nothing written). Exit status 1 to 8: the\n"
    "operation's failure code, negated.\n"
    "\nGive - as IV: 24 fresh bytes from the system's secure random source become\n"
    "this image's two IVs; the image keeps them in encrypt_info, so nothing else\n"
    "has to. An IV file (at least 24 bytes) must never be used for two images\n"
    "with one AES key: AES-GCM with a repeated key and IV gives away the XOR of\n"
    "the two programs and the key that authenticates them, so anyone can forge\n"
    "an image that passes the tag checks.\n"
    "\nA signed IMAGE's new signature may be made on another machine, as with\n"
    "signimage: --tbs writes the SHA-256 image digest it covers to TBS and\n"
    "nothing else, --signature SIG takes the signature made there, checked\n"
    "first; IMAGEKEY may then be the image key's public key file. The IVs do\n"
    "not enter the digest: with the same IV file both runs give the image the\n"
    "image key itself would make. An IMAGE that is not signed is refused.\n",
    4,
    5,
    option_list(kOfflineSigningOptions),
    handle};

} // namespace varnolt::cli
