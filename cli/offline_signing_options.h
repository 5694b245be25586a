#pragma once

// --tbs and --signature of gencert, signimage and encimage: a signature made on another
// machine. The first run writes what is to be signed, the second takes the
// signature.
#include "cli/command.h"
#include "keys/offline_signature.h"

#include <string>

namespace varnolt::cli {

inline constexpr OptionSpec kOfflineSigningOptions[] = {
    {"--tbs", "TBS",
     "write the 32-byte SHA-256 digest to be signed to TBS and stop; OUT is not written"},
    {"--signature", "SIG",
     "take the 256-byte signature from SIG (big-endian or stored byte-reversed), "
     "checked first"},
};

// The two options as the back-end takes them: kExitOk, or the exit status
// after saying what is wrong (both given, an empty path). `how` points into
// `inv`, so it lives no longer.
[[nodiscard]] int offline_signing(const Invocation& inv, keys::OfflineSigning& how);

// The outcome line of a run that succeeded: with --tbs, where the digest
// went; else `written`.
[[nodiscard]] std::string offline_signing_done(const Invocation& inv, const std::string& written);

} // namespace varnolt::cli
