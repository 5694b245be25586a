// The key material commands: random files, AES keys, RSA keys, the image key
// data array, the key certificate, the root public key and C arrays.
#include "cli/cli_internal.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/gencert.h"
#include "keys/genimgkpriv.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"
#include "keys/genrsakey.h"
#include "keys/key_input.h"

#include <climits>
#include <iterator>

namespace varnolt::cli {
namespace {

// The command line's words for each status; the log line above says which
// file, the failure reason (when noted) says why.
const char* random_file_message(RandomFileStatus status) {
    // A null pointer means there is no failure text. Ok returns it because the success line is
    // passed to status_result separately.
    switch (status) {
    case RandomFileStatus::Ok:
        return nullptr;
    case RandomFileStatus::NoMemory:
        return "the bytes could not be held in memory";
    case RandomFileStatus::RandomSourceFailed:
        return "the system's random source failed; nothing was written";
    case RandomFileStatus::CreateFailed:
        return "the output file could not be created";
    case RandomFileStatus::OutputExists:
        return "a file appeared at the output path meanwhile and was kept";
    case RandomFileStatus::WriteFailed:
        return "the output file could not be written in full";
    }
    // Reached only by a value that no case above names; the caller then gets the same null pointer
    // as for Ok.
    return nullptr;
}

// Like the other tables here it returns string literals, so the pointer stays valid without an
// owner. The texts carry no path or exponent; cmd_genrsakey puts those into its success line.
const char* rsa_key_message(RsaKeyStatus status) {
    switch (status) {
    case RsaKeyStatus::Ok:
        return nullptr;
    case RsaKeyStatus::RandomSourceFailed:
        return "the system's random source failed; nothing was written";
    case RsaKeyStatus::PrngInitFailed:
        return "the random generator could not be set up";
    case RsaKeyStatus::PrngSeedFailed:
        return "the random generator could not be seeded";
    case RsaKeyStatus::ExponentRefused:
        return "the exponent is not one a key may be generated with";
    case RsaKeyStatus::GenerationFailed:
        return "no RSA-2048 key pair could be generated";
    case RsaKeyStatus::NoMemory:
        return "memory ran out";
    case RsaKeyStatus::ExportFailed:
        return "the key could not be written as PEM text";
    case RsaKeyStatus::CreateFailed:
        return "the key file could not be created";
    case RsaKeyStatus::OutputExists:
        return "a file appeared at the output path meanwhile and was kept";
    case RsaKeyStatus::WriteFailed:
        return "the key file could not be written in full";
    }
    return nullptr;
}

const char* key_data_message(KeyDataStatus status) {
    switch (status) {
    case KeyDataStatus::Ok:
        return nullptr;
    case KeyDataStatus::KeyOpenFailed:
        return "the key file could not be opened";
    case KeyDataStatus::KeyNoMemory:
        return "the key file could not be held in memory";
    case KeyDataStatus::KeyReadFailed:
        return "the key file could not be read in full";
    case KeyDataStatus::OutputIsKey:
        return "OUT is the key file; nothing was written";
    case KeyDataStatus::KeyUnreadable:
        return "the key file holds no usable RSA private key";
    case KeyDataStatus::KeySizeWrong:
        return "the key is not an RSA-2048 key with an exponent below 2^32";
    case KeyDataStatus::KeyNumberUnavailable:
        return "the private exponent could not be taken from the key";
    case KeyDataStatus::NoMemory:
        return "memory ran out";
    case KeyDataStatus::CreateFailed:
        return "the output file could not be created";
    case KeyDataStatus::WriteFailed:
        return "the output file could not be written in full";
    }
    return nullptr;
}

// Ok has no text because the wording of a success depends on the run: cmd_gencert chooses between
// the digest line and the certificate line.
const char* cert_message(CertStatus status) {
    switch (status) {
    case CertStatus::Ok:
        return nullptr;
    case CertStatus::CidOutOfRange:
        // The range is spelled out in this text, while cmd_gencert checks against
        // format::kCertMaxCid. A change to that limit has to be carried over here by hand.
        return "CID must be 0 to 4";
    case CertStatus::RootKeyOpenFailed:
        return "the root key file could not be opened";
    case CertStatus::RootKeyReadFailed:
        return "the root key file could not be read in full";
    case CertStatus::ImageKeyOpenFailed:
        return "the image key file could not be opened";
    case CertStatus::ImageKeyReadFailed:
        return "the image key file could not be read in full";
    case CertStatus::OutputIsKey:
        return "OUT is one of the key files; nothing was written";
    case CertStatus::RootKeyUnreadable:
        return "the root key file holds no usable RSA private key";
    case CertStatus::ImageKeyUnreadable:
        return "the image key file holds no usable RSA private key";
    case CertStatus::RootKeySizeWrong:
        return "the root key is not an RSA-2048 key with an exponent below 2^32";
    case CertStatus::ImageKeySizeWrong:
        return "the image key is not an RSA-2048 key with an exponent below 2^32";
    case CertStatus::KeyNumberUnavailable:
        return "a key's modulus or exponent could not be taken from it";
    case CertStatus::DigestFailed:
        return "SHA-256 over the certificate failed";
    case CertStatus::SignFailed:
        return "the root key could not sign the certificate";
    case CertStatus::SignatureSizeWrong:
        return "the root key's signature is not 256 bytes";
    case CertStatus::SignatureRefused:
        return "the signature is not the root key's over this certificate; nothing was "
               "written";
    case CertStatus::NoMemory:
        return "memory ran out";
    case CertStatus::CreateFailed:
        return "the certificate file could not be created";
    case CertStatus::WriteFailed:
        return "the certificate file could not be written in full";
    }
    return nullptr;
}

// The hash texts say that the public key was written, so they depend on write_root_public_key
// finishing that file before it starts on the hash. Another order there needs other wording here.
const char* root_public_key_message(RootPublicKeyStatus status) {
    using Status = RootPublicKeyStatus;
    switch (status) {
    case Status::Ok:
        return nullptr;
    case Status::KeyOpenFailed:
        return "the root key file could not be opened";
    case Status::KeyNoMemory:
        return "the root key file could not be held in memory";
    case Status::KeyReadFailed:
        return "the root key file could not be read in full";
    case Status::OutputIsKey:
        return "an output is the root key file; nothing was written";
    case Status::OutputsAreOne:
        return "two outputs name one file; nothing was written";
    case Status::KeyUnreadable:
        return "the root key file holds no usable RSA private key";
    case Status::KeySizeWrong:
        return "the root key is not an RSA-2048 key with an exponent below 2^32";
    case Status::KeyNumberUnavailable:
        return "the root key's modulus or exponent could not be taken from it";
    case Status::ExportFailed:
        return "the public key could not be written as PEM text";
    case Status::NoMemory:
        return "memory ran out";
    case Status::PublicKeyCreateFailed:
        return "the public key file could not be created; nothing was written";
    case Status::PublicKeyWriteFailed:
        return "the public key file could not be written in full";
    case Status::HashFailed:
        return "SHA-256 over the root key failed; only the public key was written";
    case Status::HashCreateFailed:
        return "the key hash file could not be created; only the public key was written";
    case Status::HashWriteFailed:
        return "the key hash file could not be written in full; only the public key was "
               "written";
    }
    return nullptr;
}

// What went wrong with a C array file, without its path.
std::string c_array_problem(const CArrayOutcome& outcome, uint32_t length) {
    // Returns a std::string, unlike the tables above, because SourceShort builds its text from
    // numbers. The phrases start with "it" or "its" since c_array_step puts the array file's path
    // and a colon in front.
    switch (outcome.status) {
    case CArrayStatus::Ok:
        break;
    case CArrayStatus::NegativeLength:
        return "the length is below 0";
    case CArrayStatus::SourceUnreadable:
        return "its source file could not be read";
    // The only case that reads outcome.detail.number, the size found. A 20-byte source with a
    // length of 32 gives "its source file holds 20 bytes, fewer than 32".
    case CArrayStatus::SourceShort:
        return "its source file holds " + std::to_string(outcome.detail.number) +
               " bytes, fewer than " + std::to_string(length);
    case CArrayStatus::NoDirectory:
        return "the working directory could not be determined";
    case CArrayStatus::OutputIsSource:
        return "it would replace its own source file";
    case CArrayStatus::NoMemory:
        return "memory ran out";
    case CArrayStatus::CreateFailed:
        return "it could not be created";
    case CArrayStatus::OutputExists:
        return "a file appeared at its path meanwhile and was kept";
    case CArrayStatus::WriteFailed:
        return "it could not be written in full";
    }
    // Ok breaks out of the switch to here and gives an empty text; c_array_step has already
    // returned for Ok, so it does not ask.
    return std::string();
}

// The shared body of genrandom, geniv and genaeskey: it checks the path, writes count random bytes
// and turns the outcome into an exit status. Callers validate count first; here it is taken as it
// comes.
int random_file(const Invocation& inv, uint32_t count, const std::string& path) {
    // The order matters: may_replace is asked only about a path that path_argument has accepted.
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    before_backend(inv);
    // may_replace looked at the path earlier, and a file can appear between that check and the
    // creation. existing_outputs hands the rule for such a file to the writer, which answers
    // OutputExists when it kept one.
    const RandomFileOutcome outcome = write_random_file(count, path.c_str(), existing_outputs(inv));
    const int code = report_random_file(count, outcome);
    // The outcome is reported before this test, so a run that ends as refused has been reported
    // too. When lost_to_existing returns false, OutputExists goes on to status_result with its
    // text from random_file_message.
    if (outcome.status == RandomFileStatus::OutputExists && lost_to_existing(inv, path))
        return kExitRefused;
    return status_result(inv, code, random_file_message(outcome.status),
                         "wrote " + std::to_string(count) + " random bytes to " + path);
}

// The C array step after a key file: 0, kExitFailed, or kExitRefused when
// `existing` kept a file that appeared meanwhile.
int c_array_step(const Invocation& inv, const std::string& path, uint32_t length,
                 const std::string& suffix, Existing existing = Existing::Replace) {
    // This name serves the messages and lost_to_existing only. write_c_array receives path and
    // suffix instead, so both sides must derive the name in the same way.
    const std::string c_path = c_array_file_path(path, suffix);
    // The cast to int keeps the value because callers pass small or bounded lengths: 16 or 32 from
    // genaeskey, format::kSha256Size from genrotkpub, and at most INT_MAX from carray.
    const CArrayOutcome outcome = write_c_array(path, int(length), suffix, existing);
    if (outcome.status == CArrayStatus::Ok) {
        say(inv, "wrote the C array file " + c_path);
        return kExitOk;
    }
    if (outcome.status == CArrayStatus::OutputExists && lost_to_existing(inv, c_path))
        return kExitRefused;
    say(inv,
        "could not write the C array file " + c_path + ": " + c_array_problem(outcome, length));
    return kExitFailed;
}

// Refuses, as the back-end's file failure (-1), outputs that would replace an
// input or each other; asked before anything is written.
bool outputs_refused(const Invocation& inv, const std::vector<std::string>& outputs,
                     const std::vector<keys::ToolInput>& inputs) {
    // A collision is reported through backend_result as though the back-end had run, so
    // before_backend has to come first. In genaeskey, random_file calls before_backend again
    // afterwards.
    before_backend(inv);
    if (!keys::outputs_collide(outputs, inputs))
        return false;
    // The result is not used: callers return kExitFailed themselves when this function gives true.
    backend_result(inv, -1, "");
    return true;
}

// "3, 5, 17, 257 or 65537".
std::string generation_exponents_text() {
    std::string text;
    const size_t count = std::size(keys::kGenerationExponents);
    for (size_t i = 0; i < count; ++i) {
        // The separator goes in front of an item, so the first gets none. With five exponents,
        // items 1 to 3 get a comma and item 4, the last, gets " or ". A single exponent would
        // stand alone.
        if (i > 0)
            text += i + 1 == count ? " or " : ", ";
        text += std::to_string(keys::kGenerationExponents[i]);
    }
    return text;
}

} // namespace

int cmd_genrandom(const Invocation& inv) {
    uint32_t count = 0;
    if (!number_argument(inv, inv.args[0], "COUNT", UINT32_MAX, count))
        return kExitRefused;
    // number_argument is given only an upper bound, so zero is turned down here, before a path is
    // looked at.
    if (count == 0) {
        say(inv, "COUNT must be at least 1");
        return kExitRefused;
    }
    return random_file(inv, count, inv.args[1]);
}

// An IV file is made as a random file of fixed length. There is no COUNT to parse, so OUT is the
// first argument.
int cmd_geniv(const Invocation& inv) {
    return random_file(inv, uint32_t(format::kIvFileMinSize), inv.args[0]);
}

// Writes two files, the key and then its C array. What can be refused about either path is asked
// before the first write, so that a refusal does not leave a key without its array.
int cmd_genaeskey(const Invocation& inv) {
    uint32_t length = 0;
    if (!number_argument(inv, inv.args[0], "key length", 32, length))
        return kExitRefused;
    // The bound of 32 still lets through a length such as 24, so the exact sizes need a test of
    // their own.
    if (!format::aes_key_size_ok(length)) {
        say(inv, "the key length must be 16 or 32, not " + inv.args[0]);
        return kExitRefused;
    }
    const std::string& path = inv.args[1];
    // Only the array's path is put to may_replace here, because random_file asks about the key's
    // own path before it writes.
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, c_array_file_path(path, "")))
        return kExitRefused;
    // A key named "aeskey.c" would be replaced by its own array.
    if (outputs_refused(inv, {path, c_array_file_path(path, "")}, {}))
        return kExitFailed;
    const int status = random_file(inv, length, path);
    // A C array of an older file under that name would not be this key.
    if (status != kExitOk)
        return status;
    // Passes the same rule for existing files as the key had, instead of the default Replace: an
    // array file may have appeared since may_replace was asked.
    return c_array_step(inv, path, length, "", existing_outputs(inv));
}

int cmd_genrsakey(const Invocation& inv) {
    uint32_t exponent = 0;
    // 65537 is the largest exponent offered, so the bound also keeps the later casts to int within
    // range.
    if (!number_argument(inv, inv.args[0], "exponent", 65537, exponent))
        return kExitRefused;
    // A number within the bound can still be wrong: 7 gets this far and is refused. The message
    // lists keys::kGenerationExponents itself, so it follows changes to that table.
    if (!keys::generation_exponent_allowed(exponent)) {
        say(inv, "the exponent must be " + generation_exponents_text() + ", not " + inv.args[0]);
        return kExitRefused;
    }
    const std::string& path = inv.args[1];
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    before_backend(inv);
    const RsaKeyOutcome outcome =
        generate_rsa_key_file(int(exponent), path.c_str(), existing_outputs(inv));
    const int code = report_rsa_key(int(exponent), outcome);
    // Handled as in random_file: a key file that appeared after may_replace ends as refused if
    // lost_to_existing says so, otherwise as an ordinary failure.
    if (outcome.status == RsaKeyStatus::OutputExists && lost_to_existing(inv, path))
        return kExitRefused;
    return status_result(inv, code, rsa_key_message(outcome.status),
                         "wrote an RSA-2048 private key with exponent " + std::to_string(exponent) +
                             " to " + path);
}

int cmd_genimgkpriv(const Invocation& inv) {
    const std::string& key = inv.args[0];
    const std::string& out = inv.args[1];
    if (!path_argument(inv, key, "KEY") || !path_argument(inv, out, "OUT"))
        return kExitRefused;
    // OUT naming the key file is not tested here; write_key_data_array answers that with
    // OutputIsKey.
    before_backend(inv);
    const KeyDataOutcome outcome = write_key_data_array(key.c_str(), out.c_str());
    return status_result(inv, report_to_console(console_line(outcome.status), outcome.detail),
                         key_data_message(outcome.status),
                         "wrote the image key data array to " + out);
}

int cmd_gencert(const Invocation& inv) {
    const std::string& root = inv.args[0];
    const std::string& image = inv.args[1];
    const std::string& out = inv.args[3];
    uint32_t cid = 0;
    // Evaluated left to right and stopped at the first failure, so one bad argument is dealt with
    // at a time, in command line order.
    if (!path_argument(inv, root, "ROOTKEY") || !path_argument(inv, image, "IMAGEKEY") ||
        !number_argument(inv, inv.args[2], "CID", format::kCertMaxCid, cid) ||
        !path_argument(inv, out, "OUT"))
        return kExitRefused;
    keys::OfflineSigning how;
    // Relies on kExitOk being 0: a nonzero status means the options were refused, and it is
    // returned unchanged.
    if (const int refused = offline_signing(inv, how))
        return refused;
    before_backend(inv);
    // cid is at most format::kCertMaxCid by now, so narrowing it to uint8_t loses nothing.
    const CertOutcome outcome =
        build_key_certificate(root.c_str(), image.c_str(), uint8_t(cid), out.c_str(), how);
    // A run with --tbs succeeds without writing OUT, so the success text depends on
    // how.to_be_signed.
    return status_result(inv, report_to_console(console_line(outcome.status), outcome.detail),
                         cert_message(outcome.status),
                         how.to_be_signed != nullptr
                             ? "wrote the digest to be signed to " + *inv.to_be_signed +
                                   "; sign it and run again with --signature"
                             : "wrote the key certificate to " + out);
}

int cmd_genrotkpub(const Invocation& inv) {
    const std::string& root = inv.args[0];
    const std::string& pub = inv.args[1];
    const std::string& hash = inv.args[2];
    if (!path_argument(inv, root, "ROOTKEY") || !path_argument(inv, pub, "PUBOUT") ||
        !path_argument(inv, hash, "HASHOUT"))
        return kExitRefused;
    before_backend(inv);
    const RootPublicKeyOutcome outcome =
        write_root_public_key(root.c_str(), pub.c_str(), hash.c_str());
    // The status is kept instead of returned at once because the C array is made from the hash
    // file and needs it complete.
    const int status =
        status_result(inv, report_to_console(console_line(outcome.status), outcome.detail),
                      root_public_key_message(outcome.status),
                      "wrote the root public key to " + pub + " and its key hash to " + hash);
    // An older hash file under that name would not be this key's hash.
    if (status != kExitOk)
        return status;
    // Reads back the hash file just written, format::kSha256Size bytes of it. No rule for existing
    // files is passed, so an older array file is replaced.
    return c_array_step(inv, hash, uint32_t(format::kSha256Size), "_hash");
}

int cmd_carray(const Invocation& inv) {
    const std::string& path = inv.args[0];
    uint32_t length = 0;
    // LENGTH is capped at INT_MAX, not UINT32_MAX, because c_array_step casts it to int; a larger
    // value would turn negative.
    if (!path_argument(inv, path, "FILE") ||
        !number_argument(inv, inv.args[1], "LENGTH", INT_MAX, length))
        return kExitRefused;
    // The third argument is optional; without it the array's name is derived with an empty suffix.
    const std::string suffix = inv.args.size() > 2 ? inv.args[2] : std::string();
    // The source file is given as an input, so a suffix that leads back to the source's own name
    // is refused before anything is written.
    if (outputs_refused(inv, {c_array_file_path(path, suffix)}, {{path, false}}))
        return kExitFailed;
    return c_array_step(inv, path, length, suffix);
}

} // namespace varnolt::cli
