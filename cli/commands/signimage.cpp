// "signimage": the key certificate and the image signature appended.
#include "image/signimage.h"
#include "cli/command_support.h"
#include "cli/offline_signing_options.h"
#include "cli/status_words.h"

namespace varnolt::cli {
namespace {

using image::SignStatus;

// What the command line says about each outcome; null for the general
// words of a failed file operation.
const char* sign_message(SignStatus status) {
    // The switch has no default, so a compiler that checks enum switches can report a SignStatus
    // added later and left out here. A null result is no error in itself: handle passes it on to
    // status_result together with the reason.
    switch (status) {
    // Ok stands in this group because success has no failure text; its wording is the
    // offline_signing_done argument in handle.
    case SignStatus::Ok:
    case SignStatus::MissingArgument:
    case SignStatus::CertOpenFailed:
    case SignStatus::ImageKeyOpenFailed:
    case SignStatus::ImageOpenFailed:
    case SignStatus::CertReadFailed:
    case SignStatus::ImageKeyReadFailed:
    case SignStatus::ImageReadFailed:
    case SignStatus::AesKeyOpenFailed:
    case SignStatus::AesKeyReadFailed:
    case SignStatus::CreateFailed:
    case SignStatus::WriteFailed:
        return nullptr;
    case SignStatus::NoMemory:
        return words::kNoMemory;
    case SignStatus::CertSize:
        return "the certificate file is not 780 (0x30C) bytes";
    case SignStatus::ImageTooShort:
        return words::kImageTooShort;
    case SignStatus::NotAnImage:
        return words::kNotAnImage;
    case SignStatus::AlreadySigned:
        return "the image is already signed";
    case SignStatus::HeaderCrcMismatch:
        return words::kHeaderCrcMismatch;
    case SignStatus::WrongSize:
        return words::kImageWrongSize;
    case SignStatus::AesKeyMissing:
        return "the image is encrypted: give its AES key file";
    case SignStatus::AesKeySize:
        return words::kAesKeySize;
    case SignStatus::AesKeyNotKeySize:
        return "the AES key is not as long as the image's key_size";
    case SignStatus::HeaderTagMismatch:
        return "the image's header_tag does not verify with the AES key";
    case SignStatus::CodeTagMismatch:
        return "the image's code_tag does not verify with the AES key; nothing written";
    // Three separate steps share one sentence, so the text alone does not tell which of them
    // failed; the status and its detail still do.
    case SignStatus::AesInitFailed:
    case SignStatus::GcmInitFailed:
    case SignStatus::HeaderTagFailed:
        return "AES-GCM failed while stamping the new header_tag";
    case SignStatus::ImageKeyUnusable:
        return words::kImageKeyUnusable;
    case SignStatus::ImageKeyNot2048:
        return words::kImageKeyNot2048;
    case SignStatus::ImageKeyNotCertKey:
        return words::kImageKeyNotCertKey;
    case SignStatus::OutputIsKey:
        return words::kOutputIsKey;
    case SignStatus::OutputIsInput:
        return words::kOutputIsInput;
    // As with AES-GCM above, the three digest steps are told apart by their status and not by this
    // text.
    case SignStatus::DigestFailed:
    case SignStatus::SegmentDigestFailed:
    case SignStatus::FinalDigestFailed:
        return "the image digest could not be computed";
    case SignStatus::SignFailed:
        return "the image signature could not be made";
    case SignStatus::SignatureRefused:
        return words::kSignatureRefused;
    }
    // Reached only by a value that matches no case, which then gets the same null as the group at
    // the top.
    return nullptr;
}

// The steps run from cheap to costly: argument paths, then the signing options, then the back end.
// A refusal in the first two returns before sign_image is called, so no output has been started by
// then.
int handle(const Invocation& inv) {
    if (!path_arguments(inv,
                        {{0, "CERT"}, {1, "IMAGEKEY"}, {2, "IMAGE"}, {3, "OUT"}, {4, "AESKEY"}}))
        return kExitRefused;
    // AESKEY is the optional fifth argument: with four arguments this is null, with five it points
    // into inv.args[4]. The pointer borrows that string, as do the c_str() values passed below, so
    // inv must outlive the sign_image call.
    const char* aes_key = inv.args.size() > 4 ? inv.args[4].c_str() : nullptr;
    keys::OfflineSigning how;
    // Zero means go on; a nonzero value is itself the exit status to return. `how` is filled here
    // and must not be used before this call.
    if (const int refused = offline_signing(inv, how))
        return refused;
    // Called after the last refusal and just before the work, so a refused command line never gets
    // here.
    before_backend(inv);
    const image::SignOutcome outcome =
        image::sign_image({inv.args[0].c_str(), inv.args[1].c_str(), inv.args[2].c_str(),
                                inv.args[3].c_str(), aes_key, how});
    // The status goes through console_line and comes back as the numeric code that status_result
    // needs, so this line has to run before the return.
    const int code = report_to_console(image::console_line(outcome.status), outcome.detail);
    // The last argument singles out the two outcomes where OUT names a key or another input. The
    // help text gives those exit status 65, while other failures exit with the negated code, 1 to
    // 8.
    return status_result(inv, code, outcome.detail.reason, sign_message(outcome.status),
                         offline_signing_done(inv, "wrote the signed image to " + inv.args[3]),
                         outcome.status == SignStatus::OutputIsKey ||
                             outcome.status == SignStatus::OutputIsInput);
}

} // namespace

// A const at namespace scope has internal linkage by default; extern lets other files refer to
// this object. The 4 and 5 after the help text bound the argument count, and handle relies on the
// lower one when it reads args[0] to args[3] unchecked.
extern const CommandSpec kSignimageCommand{
    "signimage",
    "CERT IMAGEKEY IMAGE OUT [AESKEY] [--tbs TBS | --signature SIG]",
    "sign an image",
    "Appends the key certificate CERT and an image signature made with IMAGEKEY\n"
    "to IMAGE and writes the result to OUT. An encrypted IMAGE needs its AES key\n"
    "AESKEY. OUT may be IMAGE; neither OUT nor TBS may name another input, and\n"
    "TBS not IMAGE either (exit 65, nothing written). Exit status 1 to 8: the\n"
    "operation's failure code, negated.\n"
    "\nIMAGEKEY may be a PKCS #11 URI (\"pkcs11:token=...;object=...\"): the image\n"
    "key then signs on its token (the PIN as for gencert).\n"
    "\nTo sign on another machine, run once with --tbs: it writes the SHA-256\n"
    "image digest to TBS and nothing else. Sign it there with\n"
    "openssl pkeyutl -sign -inkey image.pem -pkeyopt digest:sha256 -in TBS -out SIG,\n"
    "then run the same command with --signature SIG. IMAGEKEY may then be the\n"
    "image key's public key file; a signature that does not verify with the\n"
    "certificate's image key is refused and nothing is written.\n",
    4,
    5,
    option_list(kOfflineSigningOptions),
    handle};

} // namespace varnolt::cli
