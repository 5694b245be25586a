// "genrotkpub": the root public key, its key hash and the hash as a C array.
#include "keys/genrotkpub.h"
#include "cli/c_array_output.h"
#include "cli/command_support.h"
#include "cli/status_words.h"
#include "format/signature.h"

namespace varnolt::cli {
namespace {

// The command line's words for each status; the log line above says which
// file, the failure reason (when noted) says why.
const char* root_public_key_message(keys::RootPublicKeyStatus status) {
    using Status = keys::RootPublicKeyStatus;
    // Each status has its own case and there is no default, so a newly added one can be caught by
    // compiler warnings.
    switch (status) {
    case Status::Ok:
        return nullptr;
    case Status::KeyOpenFailed:
        return words::kRootKeyOpenFailed;
    case Status::KeyNoMemory:
        return "the root key file could not be held in memory";
    case Status::KeyReadFailed:
        return words::kRootKeyReadFailed;
    case Status::OutputIsKey:
        return "an output is the root key file; nothing was written";
    // With three paths on the command line, PUBOUT and HASHOUT can also clash with each other; the
    // second file written would then replace the first.
    case Status::OutputsAreOne:
        return "two outputs name one file; nothing was written";
    case Status::KeyUnreadable:
        return words::kRootKeyUnusable;
    case Status::KeySizeWrong:
        return words::kRootKeyNotUsable2048;
    case Status::KeyNumberUnavailable:
        return "the root key's modulus or exponent could not be taken from it";
    case Status::ExportFailed:
        return "the public key could not be written as PEM text";
    case Status::NoMemory:
        return words::kNoMemory;
    case Status::PublicKeyCreateFailed:
        return "the public key file could not be created; nothing was written";
    case Status::PublicKeyWriteFailed:
        return "the public key file could not be written in full";
    // From this case on the public key file is already complete, since PUBOUT is written before
    // the hash is made. That is why these three texts say what was left on disk, where the earlier
    // ones can say that nothing was written.
    case Status::HashFailed:
        return "SHA-256 over the root key failed; only the public key was written";
    case Status::HashCreateFailed:
        return "the key hash file could not be created; only the public key was written";
    case Status::HashWriteFailed:
        return "the key hash file could not be written in full; only the public key was "
               "written";
    }
    // A value that none of the cases names ends here with null, the same result as Ok.
    return nullptr;
}

int handle(const Invocation& inv) {
    const std::string& root = inv.args[0];
    const std::string& pub = inv.args[1];
    const std::string& hash = inv.args[2];
    // Three paths are tested in command-line order and the first bad one ends the command, so no
    // output exists yet when kExitRefused is returned.
    if (!path_argument(inv, root, "ROOTKEY") || !path_argument(inv, pub, "PUBOUT") ||
        !path_argument(inv, hash, "HASHOUT"))
        return kExitRefused;
    before_backend(inv);
    // One call writes both files, so the clash checks between the key and the two outputs can be
    // made before either output is touched.
    const keys::RootPublicKeyOutcome outcome =
        keys::write_root_public_key(root.c_str(), pub.c_str(), hash.c_str());
    // Kept in a variable and not returned at once, because success here is only the first half of
    // the command: the C array step follows. The last argument is true for the two statuses in
    // which output paths clash with the key or with each other.
    const int status =
        status_result(inv, report_to_console(console_line(outcome.status), outcome.detail),
                      outcome.detail.reason, root_public_key_message(outcome.status),
                      "wrote the root public key to " + pub + " and its key hash to " + hash,
                      outcome.status == keys::RootPublicKeyStatus::OutputIsKey ||
                          outcome.status == keys::RootPublicKeyStatus::OutputsAreOne);
    // An older hash file under that name would not be this key's hash.
    if (status != kExitOk)
        return status;
    // Takes the hash file just written as its input, with its 32 bytes as the expected size. For a
    // HASHOUT of rotk.bin the array goes to rotk_hash.c: the last extension is dropped and the
    // suffix added. Its result becomes the exit status, so a failure here is reported although
    // PUBOUT and HASHOUT are both complete.
    return c_array_step(inv, hash, uint32_t(format::kSha256Size), "_hash");
}

} // namespace

// The help text promises the order PUBOUT, HASHOUT, C array, and exit 1 when only the last one
// failed; a change to the order of steps in handle() has to be matched here.
extern const CommandSpec kGenrotkpubCommand{
    "genrotkpub",
    "ROOTKEY PUBOUT HASHOUT",
    "write the root public key and its key hash",
    "Writes the public half of ROOTKEY to PUBOUT (PEM), its 32-byte key hash to\n"
    "HASHOUT, then the hash as a C array next to HASHOUT (its name without the\n"
    "last extension, plus \"_hash.c\"). Exits 1 when only the C array failed.\n",
    3,
    3,
    {},
    handle};

} // namespace varnolt::cli
