// "genimgkpriv": an image key's private exponent as a C byte array.
#include "keys/genimgkpriv.h"
#include "cli/command_support.h"
#include "cli/status_words.h"
#include "keys/token_key.h"

namespace varnolt::cli {
namespace {

// The command line's words for each status; the log line above says which
// file, the failure reason (when noted) says why.
const char* key_data_message(keys::KeyDataStatus status) {
    // With no default label, a compiler that warns about unhandled enumerators can show which
    // KeyDataStatus still lacks words.
    switch (status) {
    case keys::KeyDataStatus::Ok:
        return nullptr;
    // handle() prints this text itself and returns early; the other failures go through
    // status_result().
    case keys::KeyDataStatus::KeyOnToken:
        return "the key is on a PKCS #11 token, and the token never gives out the private "
               "exponent d, which the .dkey array needs; nothing was written";
    case keys::KeyDataStatus::KeyOpenFailed:
        return "the key file could not be opened";
    case keys::KeyDataStatus::KeyNoMemory:
        return "the key file could not be held in memory";
    case keys::KeyDataStatus::KeyReadFailed:
        return "the key file could not be read in full";
    case keys::KeyDataStatus::OutputIsKey:
        return "OUT is the key file; nothing was written";
    case keys::KeyDataStatus::KeyUnreadable:
        return "the key file holds no usable RSA private key";
    case keys::KeyDataStatus::KeySizeWrong:
        return "the key is not an RSA-2048 key with an exponent below 2^32";
    case keys::KeyDataStatus::KeyNumberUnavailable:
        return "the private exponent could not be taken from the key";
    case keys::KeyDataStatus::NoMemory:
        return words::kNoMemory;
    case keys::KeyDataStatus::CreateFailed:
        return "the output file could not be created";
    case keys::KeyDataStatus::WriteFailed:
        return "the output file could not be written in full";
    }
    // Only a value without a case gets here, and it yields null just as Ok does.
    return nullptr;
}

int handle(const Invocation& inv) {
    const std::string& key = inv.args[0];
    const std::string& out = inv.args[1];
    // KEY is checked before OUT, and the first refusal ends the command before either is opened.
    if (!path_argument(inv, key, "KEY") || !path_argument(inv, out, "OUT"))
        return kExitRefused;
    before_backend(inv);
    const keys::KeyDataOutcome outcome = keys::write_key_data_array(key.c_str(), out.c_str());
    // A key on a token has no file for the usual log line to name, so this status skips
    // report_to_console() and status_result(). It exits as a refusal because d cannot be had from
    // a token however often the command is run. The URI may carry a pin-value, so it is printed
    // through token_uri_shown() and not as the raw argument.
    if (outcome.status == keys::KeyDataStatus::KeyOnToken) {
        say(inv, keys::token_uri_shown(key) + ": " + key_data_message(outcome.status));
        return kExitRefused;
    }
    // KeyOnToken has returned by now. The exit code comes from the logged outcome, and the last
    // argument marks the one status where OUT is the key file itself, which would otherwise be
    // overwritten by the array.
    return status_result(inv, report_to_console(console_line(outcome.status), outcome.detail),
                         outcome.detail.reason, key_data_message(outcome.status),
                         "wrote the image key data array to " + out,
                         outcome.status == keys::KeyDataStatus::OutputIsKey);
}

} // namespace

// The empty braces mean that this command takes no options, so there is no --force here. extern is
// needed because a namespace-scope const would otherwise be invisible to other files.
extern const CommandSpec kGenimgkprivCommand{
    "genimgkpriv",
    "KEY OUT",
    "write an image key's d as a .dkey C array",
    "Writes the private exponent d of the RSA-2048 private key in KEY to OUT as\n"
    "the C byte array imgk_d1, least significant byte first. KEY must be a key\n"
    "file: a token never gives out d.\n",
    2,
    2,
    {},
    handle};

} // namespace varnolt::cli
