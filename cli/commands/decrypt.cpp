// "decrypt": an encrypted image written in clear, once both tags verify.
#include "cli/command_support.h"
#include "cli/report_io.h"
#include "common/link_loop.h" // cannot_open_text
#include "common/file_io.h"
#include "format/aes_key.h"
#include "image/image_decrypt.h"

#include <string>

namespace varnolt::cli {
namespace {

// What went wrong in decrypt, one text per status.
std::string decrypt_failure(image::DecryptStatus status, const std::string& image_path,
                            const std::string& out_path, const std::string& reason) {
    // Most cases only set this middle part, and the last line puts the path before it and ";
    // nothing written" after it. It stays empty for Ok, which handle() never passes in.
    const char* why = "";
    switch (status) {
    case image::DecryptStatus::Ok:
        break;
    case image::DecryptStatus::NotAnImage:
        why = "holds no image header (or its burn header points outside the file)";
        break;
    case image::DecryptStatus::NotEncrypted:
        why = "is not encrypted: FLAG_ENCRYPTED is clear";
        break;
    case image::DecryptStatus::AesKeySize:
        why = "cannot be opened with an AES key of neither 16 nor 32 bytes";
        break;
    // One status covers two situations, told apart by the reason: with a reason the image is
    // reported as one that cannot be booted, without one its size disagrees with its own header.
    case image::DecryptStatus::WrongSize:
        if (!reason.empty()) // the sizes pass the boot ROM's 32 bits
            return image_path + " cannot be booted (" + reason + "); nothing written";
        why = "has a size that does not fit its code_length and flags";
        break;
    case image::DecryptStatus::HeaderTagMismatch:
        why = "has a header_tag that does not verify with this AES key: another key, or a "
              "changed header";
        break;
    case image::DecryptStatus::CodeTagMismatch:
        why = "has a code_tag that does not verify with this AES key in any order: changed "
              "bytes after the header";
        break;
    case image::DecryptStatus::NoMemory:
        why = "is too large for the memory available";
        break;
    case image::DecryptStatus::CryptoError:
        why = "could not be decrypted: the cipher failed";
        break;
    // From here on the cases return a whole message of their own, so neither the leading path nor
    // the "; nothing written" ending is added to them.
    case image::DecryptStatus::ImageOpenFailed:
        return cannot_open_text(image_path);
    case image::DecryptStatus::ImageReadFailed:
        // The system's reason is used alone when there is one, since it already names the file;
        // the plain text is only the fallback.
        return reason.empty() ? "cannot read " + image_path : reason;
    case image::DecryptStatus::WriteFailed:
        return reason.empty() ? "cannot write " + out_path : reason;
    }
    return image_path + " " + why + "; nothing written";
}

// Works in a fixed order: check the three paths, make sure OUT replaces neither input, read the
// key, decrypt, report. Each step returns at once on failure, so decrypt_file(), which does the
// writing, is reached only when all the earlier checks have passed.
int handle(const Invocation& inv) {
    const std::string& image_path = inv.args[0];
    const std::string& key_path = inv.args[1];
    const std::string& out_path = inv.args[2];
    if (!path_argument(inv, image_path, "IMAGE") || !path_argument(inv, key_path, "AESKEY") ||
        !path_argument(inv, out_path, "OUT"))
        return kExitRefused;
    // Neither input may be replaced: the encrypted image would be replaced by
    // its plaintext.
    before_backend(inv);
    // The true beside key_path marks that input as a key, which is what separates OutputIsKey from
    // the other results and lets the message name the right file.
    switch (keys::find_output_collision({out_path}, {{key_path, true}, {image_path, false, false}})
                .kind) {
    case keys::Collision::None:
        break;
    case keys::Collision::OutputIsKey:
        say(inv, "OUT names the AES key file " + key_path + "; nothing written");
        return kExitRefused;
    // There is one output here and one input that is not a key, so these three results share the
    // message about the image.
    case keys::Collision::OutputIsSource:
    case keys::Collision::OutputIsInput:
    case keys::Collision::OutputsAreOne:
        say(inv, "OUT names the input image " + image_path + "; nothing written");
        return kExitRefused;
    }
    SecureBytes aes_key;
    // The exit status of read_aes_key() is returned unchanged, and no message is added here.
    if (const int exit = read_aes_key(inv, key_path, aes_key); exit != kExitOk)
        return exit;

    before_backend(inv);
    const image::DecryptOutcome outcome = image::decrypt_file(image_path, aes_key, out_path);
    if (outcome.status != image::DecryptStatus::Ok) {
        // The operating system's reason names the file too.
        say(inv, decrypt_failure(outcome.status, image_path, out_path, outcome.reason.text()));
        return kExitFailed;
    }
    // The file is already written at this point. The order only chooses the wording, which tells
    // the user what the new image still lacks, and all three ways return kExitOk.
    switch (outcome.order) {
    // Certificate and signature are kept in this case, but the signature was made over the header
    // as it stood when encrypted. It does not fit the header now in the file until encimage signs
    // again.
    case image::ProtectionOrder::SignedThenEncrypted:
        say(inv, "wrote the decrypted image to " + out_path +
                     ": signed, then encrypted; flags 0x0C with certificate and signature in "
                     "clear, the signature covering the encrypted header (encimage signs again)");
        break;
    // Here the signature covered the ciphertext, which is no longer in the file, so it is dropped
    // together with the certificate and the flags fall back to 0x00.
    case image::ProtectionOrder::EncryptedThenSigned:
        say(inv, "wrote the decrypted image to " + out_path +
                     ": encrypted, then signed; flags 0x00, certificate and signature left "
                     "out (they signed the ciphertext; signimage signs again)");
        break;
    // Takes an image that was encrypted without being signed, and any order value not named above.
    default:
        say(inv, "wrote the decrypted image to " + out_path +
                     ": flags 0x00 (whether FLAG_CODE_CRC was set is not recorded)");
        break;
    }
    return kExitOk;
}

} // namespace

// Exactly three arguments are accepted, so handle() can read args[0] to args[2] directly. The
// empty braces declare no options: a call to inv.flag() or inv.option() in this handler would
// abort.
extern const CommandSpec kDecryptCommand{
    "decrypt",
    "IMAGE AESKEY OUT",
    "write an encrypted image in clear",
    "Checks header_tag and code_tag of the encrypted IMAGE with the AES key\n"
    "AESKEY (16 or 32 bytes) and writes the image in clear to OUT. When a tag\n"
    "does not verify nothing is written and the exit status is 1.\n"
    "The header gets back what encryption changed, where that can be known:\n"
    "encrypt_info 64 bytes of 0xFF, key_size 0xFFFFFFFF, header_crc restamped.\n"
    "flags become:\n"
    "  0x00  for an image encrypted unsigned. Encryption cleared FLAG_CODE_CRC\n"
    "        and nothing records whether it was set.\n"
    "  0x0C  for one signed, then encrypted; certificate and signature follow in\n"
    "        clear. That signature was made over the encrypted image's header,\n"
    "        so it does not verify over this one; encimage signs it again.\n"
    "  0x00  for one encrypted, then signed, without its certificate and\n"
    "        signature, which signed the ciphertext; signimage signs it again.\n"
    "A burn image keeps its two erase units in front of the image. OUT is\n"
    "readable by its owner only, and may be neither IMAGE nor the AES key file\n"
    "(exit 65, nothing written).\n",
    3,
    3,
    {},
    handle};

} // namespace varnolt::cli
