// "genrsakey": an RSA-2048 private key as a PKCS #8 PEM file.
#include "keys/genrsakey.h"
#include "cli/command_support.h"

#include <iterator>

namespace varnolt::cli {
namespace {

// The command line's words for each status; the log line above says which
// file, the failure reason (when noted) says why.
const char* rsa_key_message(keys::RsaKeyStatus status) {
    switch (status) {
    case keys::RsaKeyStatus::Ok:
        return nullptr;
    case keys::RsaKeyStatus::RandomSourceFailed:
        return "the system's random source failed; nothing was written";
    case keys::RsaKeyStatus::PrngInitFailed:
        return "the random generator could not be set up";
    case keys::RsaKeyStatus::PrngSeedFailed:
        return "the random generator could not be seeded";
    case keys::RsaKeyStatus::ExponentRefused:
        return "the exponent is not one a key may be generated with";
    case keys::RsaKeyStatus::GenerationFailed:
        return "no RSA-2048 key pair could be generated";
    case keys::RsaKeyStatus::NoMemory:
        return "memory ran out";
    case keys::RsaKeyStatus::ExportFailed:
        return "the key could not be written as PEM text";
    case keys::RsaKeyStatus::CreateFailed:
        return "the key file could not be created";
    case keys::RsaKeyStatus::OutputExists:
        return "a file appeared at the output path meanwhile and was kept";
    case keys::RsaKeyStatus::WriteFailed:
        return "the key file could not be written in full";
    }
    return nullptr;
}

// "3, 5, 17, 257 or 65537".
std::string generation_exponents_text() {
    std::string text;
    const size_t count = std::size(keys::kGenerationExponents);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += i + 1 == count ? " or " : ", ";
        text += std::to_string(keys::kGenerationExponents[i]);
    }
    return text;
}

int handle(const Invocation& inv) {
    uint32_t exponent = 0;
    if (!number_argument(inv, inv.args[0], "exponent", 65537, exponent))
        return kExitRefused;
    if (!keys::generation_exponent_allowed(exponent)) {
        say(inv, "the exponent must be " + generation_exponents_text() + ", not " + inv.args[0]);
        return kExitRefused;
    }
    const std::string& path = inv.args[1];
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    before_backend(inv);
    const keys::RsaKeyOutcome outcome =
        keys::generate_rsa_key_file(int(exponent), path.c_str(), existing_outputs(inv));
    const int code = keys::report_rsa_key(int(exponent), outcome);
    if (outcome.status == keys::RsaKeyStatus::OutputExists && lost_to_existing(inv, path))
        return kExitRefused;
    return status_result(inv, code, rsa_key_message(outcome.status),
                         "wrote an RSA-2048 private key with exponent " + std::to_string(exponent) +
                             " to " + path);
}

} // namespace

extern const CommandSpec kGenrsakeyCommand{
    "genrsakey",
    "[--force] 3|5|17|257|65537 OUT",
    "write an RSA-2048 private key (PEM)",
    "Generates an RSA-2048 key pair with the public exponent 3, 5, 17, 257 or\n"
    "65537 and writes its private key to OUT as a PKCS #8 PEM file.\n",
    2,
    2,
    option_list(kForceOptions),
    handle};

} // namespace varnolt::cli
