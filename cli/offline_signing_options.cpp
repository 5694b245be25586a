/*
 * Turns the two offline signing options into the pointers the back-end takes, refusing both
 * together or an unusable path, and words the success line to match the option given.
 */
#include "cli/offline_signing_options.h"

#include "cli/command_support.h"

namespace varnolt::cli {
namespace {

// Tied to the order of kOfflineSigningOptions: entry 0 must stay --tbs and entry 1 --signature, or
// the two meanings swap.
const char* const kToBeSigned = kOfflineSigningOptions[0].name;
const char* const kSignature = kOfflineSigningOptions[1].name;

} // namespace

int offline_signing(const Invocation& inv, keys::OfflineSigning& how) {
    const std::string* to_be_signed = inv.option(kToBeSigned);
    const std::string* signature = inv.option(kSignature);
    if (to_be_signed && signature)
        return usage_error(inv, "--tbs and --signature exclude each other");
    if ((to_be_signed && !path_argument(inv, *to_be_signed, "TBS")) ||
        (signature && !path_argument(inv, *signature, "SIG")))
        return kExitRefused;
    // An option not given becomes null.
    how.to_be_signed = to_be_signed ? to_be_signed->c_str() : nullptr;
    how.signature = signature ? signature->c_str() : nullptr;
    return kExitOk;
}

std::string offline_signing_done(const Invocation& inv, const std::string& written) {
    if (const std::string* to_be_signed = inv.option(kToBeSigned))
        return "wrote the digest to be signed to " + *to_be_signed +
               "; sign it and run again with --signature";
    return written;
}

} // namespace varnolt::cli
