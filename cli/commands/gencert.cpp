// "gencert": the key certificate, signed by the root key here or elsewhere.
#include "keys/gencert.h"
#include "cli/command_support.h"
#include "cli/offline_signing_options.h"
#include "cli/status_words.h"
#include "format/key_cert.h"

namespace varnolt::cli {
namespace {

// The command line's words for each status; the log line above says which
// file, the failure reason (when noted) says why.
const char* cert_message(keys::CertStatus status) {
    // No default label, so a compiler with switch warnings on can point at a CertStatus added
    // without words here.
    switch (status) {
    case keys::CertStatus::Ok:
        // Null stands for "no failure words"; the success text travels to status_result() as an
        // argument of its own.
        return nullptr;
    // handle() already bounds CID through number_argument(), so this text answers for the range
    // check build_key_certificate() reports by itself.
    case keys::CertStatus::CidOutOfRange:
        return "CID must be 0 to 4";
    case keys::CertStatus::RootKeyOpenFailed:
        return words::kRootKeyOpenFailed;
    case keys::CertStatus::RootKeyReadFailed:
        return words::kRootKeyReadFailed;
    case keys::CertStatus::ImageKeyOpenFailed:
        return words::kImageKeyOpenFailed;
    case keys::CertStatus::ImageKeyReadFailed:
        return "the image key file could not be read in full";
    // This status and the next one are the two that handle() also flags to status_result() through
    // its last argument; a further status about OUT naming an input would need adding in both
    // places.
    case keys::CertStatus::OutputIsKey:
        return "OUT is one of the key files; nothing was written";
    case keys::CertStatus::OutputIsInput:
        return "the output is the signature file; nothing was written";
    case keys::CertStatus::RootKeyUnreadable:
        return words::kRootKeyUnusable;
    case keys::CertStatus::ImageKeyUnreadable:
        return words::kImageKeyUnusable;
    case keys::CertStatus::RootKeySizeWrong:
        return words::kRootKeyNotUsable2048;
    case keys::CertStatus::ImageKeySizeWrong:
        return "the image key is not an RSA-2048 key with an exponent below 2^32";
    case keys::CertStatus::KeyNumberUnavailable:
        return "a key's modulus or exponent could not be taken from it";
    case keys::CertStatus::DigestFailed:
        return "SHA-256 over the certificate failed";
    case keys::CertStatus::SignFailed:
        return "the root key could not sign the certificate";
    case keys::CertStatus::SignatureSizeWrong:
        return "the root key's signature is not 256 bytes";
    case keys::CertStatus::SignatureRefused:
        return "the signature is not the root key's over this certificate; nothing was "
               "written";
    case keys::CertStatus::NoMemory:
        return words::kNoMemory;
    case keys::CertStatus::CreateFailed:
        return "the certificate file could not be created";
    case keys::CertStatus::WriteFailed:
        return "the certificate file could not be written in full";
    }
    // Reached only by a value that no case names; the caller then gets the same null as for Ok.
    return nullptr;
}

int handle(const Invocation& inv) {
    // The indexes 0 to 3 rely on the two counts of 4 in kGencertCommand below; an argument added
    // to or dropped from the command has to change both.
    const std::string& root = inv.args[0];
    const std::string& image = inv.args[1];
    const std::string& out = inv.args[3];
    uint32_t cid = 0;
    // The || chain goes through the arguments in command-line order and stops at the first one
    // refused, before a key is opened. The bound kCertMaxCid is also what lets cid be narrowed to
    // uint8_t further down without losing bits.
    if (!path_argument(inv, root, "ROOTKEY") || !path_argument(inv, image, "IMAGEKEY") ||
        !number_argument(inv, inv.args[2], "CID", format::kCertMaxCid, cid) ||
        !path_argument(inv, out, "OUT"))
        return kExitRefused;
    // Filled in by offline_signing() from --tbs or --signature and then handed to
    // build_key_certificate(), which does the work for the direct run and for both offline runs.
    keys::OfflineSigning how;
    // Zero means go on; any other value is already the exit status, so it is returned as it is.
    if (const int refused = offline_signing(inv, how))
        return refused;
    // Placed after the last command-line check and before the first call into keys::, the same
    // order as in the other handlers that call it, so a refused command line never gets this far.
    before_backend(inv);
    const keys::CertOutcome outcome =
        keys::build_key_certificate(root.c_str(), image.c_str(), uint8_t(cid), out.c_str(), how);
    // All arguments are evaluated before status_result() starts, so the log line is reported and
    // the success text is built whatever the outcome was. C++ does not fix the order between
    // arguments, so report_to_console() and offline_signing_done() must not depend on each other.
    // The last argument is true when OUT turned out to be one of the inputs.
    return status_result(inv, report_to_console(console_line(outcome.status), outcome.detail),
                         outcome.detail.reason, cert_message(outcome.status),
                         offline_signing_done(inv, "wrote the key certificate to " + out),
                         outcome.status == keys::CertStatus::OutputIsKey ||
                             outcome.status == keys::CertStatus::OutputIsInput);
}

} // namespace

// A const object at namespace scope is private to its source file by default; extern gives this
// one a name other files can link to. handle stays in the unnamed namespace and is reached through
// this entry, which is why each command can use the same function name.
extern const CommandSpec kGencertCommand{
    "gencert",
    "ROOTKEY IMAGEKEY CID OUT [--tbs TBS | --signature SIG]",
    "write the 780-byte key certificate",
    "Builds the key certificate ImageKeyCert: the public half of IMAGEKEY, the\n"
    "public half of ROOTKEY and the cid mask of CID (0 to 4), signed with\n"
    "ROOTKEY, and writes its 780 bytes to OUT.\n"
    "\nEither key may be a PKCS #11 URI (\"pkcs11:token=...;object=...\") in place\n"
    "of a PEM file: the root key then signs on its token and never leaves it.\n"
    "The PIN comes from the URI's pin-value or pin-source, else from the\n"
    "environment variable VARNOLT_PKCS11_PIN, else from a prompt on the terminal,\n"
    "once per token for the whole command. A token on a signing host is reached\n"
    "through p11-kit: \"p11-kit server\" there, an ssh-forwarded socket named by\n"
    "P11_KIT_SERVER_ADDRESS=unix:path=SOCKET here, and module-path= p11-kit's\n"
    "p11-kit-client.so in the URI; only signatures leave the host.\n"
    "\nTo sign on another machine, run once with --tbs: it writes the SHA-256\n"
    "digest of the certificate's signed part. Sign it there, for example with\n"
    "openssl pkeyutl -sign -inkey root.pem -pkeyopt digest:sha256 -in TBS -out SIG,\n"
    "then run again with --signature SIG. With either option ROOTKEY and\n"
    "IMAGEKEY may be public key files (genrotkpub's PUBOUT); a signature that\n"
    "does not verify with ROOTKEY is refused and nothing is written.\n",
    4,
    4,
    option_list(kOfflineSigningOptions),
    handle};

} // namespace varnolt::cli
