// "genrsakey": an RSA-2048 private key as a PKCS #8 PEM file.
#include "keys/genrsakey.h"
#include "cli/command_support.h"
#include "cli/status_words.h"
#include "keys/token_key.h"
#include "keys/token_keygen.h"

#include <iterator>

namespace varnolt::cli {
namespace {

// The command line's words for each status; the log line above says which
// file, the failure reason (when noted) says why.
const char* rsa_key_message(keys::RsaKeyStatus status) {
    // Covers keys written to a file; keys made on a token have their own status type and their own
    // words in token_key_message().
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
        return words::kNoMemory;
    case keys::RsaKeyStatus::ExportFailed:
        return "the key could not be written as PEM text";
    case keys::RsaKeyStatus::CreateFailed:
        return "the key file could not be created";
    // may_replace() in handle() looked at the path before the key was generated, so this status
    // means that the file came into being between that look and the write.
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
    // The text is built from the same table the key code offers, so the refusal message follows a
    // change to the allowed exponents without an edit here.
    const size_t count = std::size(keys::kGenerationExponents);
    for (size_t i = 0; i < count; ++i) {
        // No separator goes before the first number, and " or " goes before the last one. With
        // five entries, i = 1 to 3 add ", " and i = 4 adds " or ", which gives "3, 5, 17, 257 or
        // 65537".
        if (i > 0)
            text += i + 1 == count ? " or " : ", ";
        text += std::to_string(keys::kGenerationExponents[i]);
    }
    return text;
}

// The command line's words for each status of a key made on a token; the
// outcome's reason says which token and why.
const char* token_key_message(keys::TokenKeyStatus status) {
    using S = keys::TokenKeyStatus;
    // Without a default label, a compiler can warn when a TokenKeyStatus has no words. The exit
    // code is chosen apart from this, in make_on_token(), so a new status needs a look at both
    // switches.
    switch (status) {
    case S::Ok:
        return nullptr;
    case S::ExponentRefused:
        return "the exponent is not one a key may be generated with";
    case S::UriUnusable:
        return "OUT is not a usable PKCS #11 URI";
    case S::ModuleUnusable:
        return "no PKCS #11 module could be used";
    case S::NoToken:
        return "the URI names no token";
    case S::SeveralTokens:
        return "the URI names more than one token";
    case S::SessionFailed:
        return "the token could not be opened for writing";
    case S::LoginFailed:
        return "could not log in to the token";
    case S::LabelTaken:
        return "the label is taken; nothing was made (--force makes the key beside it)";
    case S::IdTaken:
        return "the id is taken; nothing was made (--force makes the key beside it)";
    case S::RandomFailed:
        return "the system's random source failed; nothing was made";
    case S::GenerationFailed:
        return "the token made no key pair";
    case S::KeyNotAsAsked:
        return "the token did not make the key asked for; nothing was made";
    }
    return nullptr;
}

// A key pair made on the token OUT names: its URI on standard output.
int make_on_token(const Invocation& inv, uint32_t exponent, const std::string& uri) {
    using S = keys::TokenKeyStatus;
    before_backend(inv);
    // Here --force does not mean overwriting: it lets the new pair be made beside an object that
    // already holds the label or id, and no key is deleted.
    const keys::TokenKeyOutcome outcome =
        keys::generate_token_key(exponent, uri, inv.flag(kForceOption.name));
    if (outcome.status == S::Ok) {
        // An id holder on success means that the requested id was in use and --force let the work
        // go on. The user has to be told, because the key does not carry the id that was asked
        // for.
        if (!outcome.id_holder.empty())
            say(inv, keys::token_uri_shown(uri) + ": the id is taken by " + outcome.id_holder +
                         "; the new key has a fresh id");
        // On success, about holds the URI of the new key. It alone goes to inv.out, so a script
        // can capture standard output and use it as a key argument; the remarks around it go
        // through say().
        inv.out << outcome.about << '\n';
        say(inv, "generated an RSA-2048 key pair with exponent " + std::to_string(exponent) +
                     " on the token; nothing was written to disk");
        return kExitOk;
    }
    // A failure prints up to three lines, from the particular to the general: the noted reason,
    // the detail for this URI, then the words for the status. The first two are left out when
    // empty.
    if (!outcome.reason.empty())
        say(inv, outcome.reason.text());
    if (!outcome.about.empty())
        say(inv, keys::token_uri_shown(uri) + ": " + outcome.about);
    // Ok has returned above, so the null that token_key_message() gives for it does not reach
    // say().
    say(inv, token_key_message(outcome.status));
    // The listed statuses can be cured by changing the command line, with another exponent, URI,
    // label or id or with --force, so they count as refusals.
    switch (outcome.status) {
    case S::ExponentRefused:
    case S::UriUnusable:
    case S::NoToken:
    case S::SeveralTokens:
    case S::LabelTaken:
    case S::IdTaken:
        return kExitRefused;
    // Trouble with the module, the session, the login or the token itself ends as a failure. A
    // status added later lands here too unless it is listed above.
    default:
        return kExitFailed;
    }
}

int handle(const Invocation& inv) {
    uint32_t exponent = 0;
    // The bound is the largest allowed exponent, which also keeps the later int(exponent)
    // conversions in range.
    if (!number_argument(inv, inv.args[0], "exponent", 65537, exponent))
        return kExitRefused;
    // The bound above still lets other numbers through: 7 parses well and is refused here, as are
    // 0 and 4.
    if (!keys::generation_exponent_allowed(exponent)) {
        say(inv, "the exponent must be " + generation_exponents_text() + ", not " + inv.args[0]);
        return kExitRefused;
    }
    const std::string& path = inv.args[1];
    // Must come before the file checks: a token URI names no file, so may_replace() would look for
    // something that is not there, and --force has another meaning on a token.
    if (keys::is_token_uri(path.c_str()))
        return make_on_token(inv, exponent, path);
    // may_replace() runs before the key is generated, so an existing file is dealt with before the
    // slow work starts.
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    before_backend(inv);
    // existing_outputs() passes the user's choice about existing files on to the writer, because
    // the look taken by may_replace() may be out of date once the key has been generated.
    const keys::RsaKeyOutcome outcome =
        keys::generate_rsa_key_file(int(exponent), path.c_str(), existing_outputs(inv));
    // Done before the OutputExists test, so the outcome is reported on both ways out.
    const int code = keys::report_rsa_key(int(exponent), outcome);
    // Losing the path to a file that appeared meanwhile ends as a refusal, like finding it at the
    // start. When lost_to_existing() returns false, the status is handled below with the other
    // failures.
    if (outcome.status == keys::RsaKeyStatus::OutputExists && lost_to_existing(inv, path))
        return kExitRefused;
    return status_result(inv, code, outcome.detail.reason, rsa_key_message(outcome.status),
                         "wrote an RSA-2048 private key with exponent " + std::to_string(exponent) +
                             " to " + path);
}

} // namespace

// Both targets of OUT share this one entry, so the help has to explain --force twice: for a file
// it allows replacing, for a token it allows a second key beside the first.
extern const CommandSpec kGenrsakeyCommand{
    "genrsakey",
    "[--force] 3|5|17|257|65537 OUT",
    "write an RSA-2048 private key (PEM)",
    "Generates an RSA-2048 key pair with the public exponent 3, 5, 17, 257 or\n"
    "65537 and writes its private key to OUT as a PKCS #8 PEM file.\n"
    "\n"
    "OUT may be a PKCS #11 URI (\"pkcs11:token=...;object=LABEL\", optionally\n"
    "id=...): the token generates the key pair itself, its private key\n"
    "sensitive, never extractable and only able to sign, and nothing is\n"
    "written to disk. The pair is read back, and one the token made otherwise\n"
    "than asked is destroyed (exit 1). The PIN comes as for the other key\n"
    "tools. Standard output gets the URI that names the new key (without the\n"
    "PIN); without id= a random 16-byte id is taken. An object already\n"
    "holding the label or id is reported and nothing is made; --force makes\n"
    "the key beside it, with a fresh id when the id is taken, and never\n"
    "deletes a key.\n",
    2,
    2,
    option_list(kForceOptions),
    handle};

} // namespace varnolt::cli
