// "verify": every check the boot ROM makes before it starts an image, one
// line each, and whether it would boot.
#include "cli/command_support.h"
#include "cli/report_io.h"
#include "cli/report_words.h"
#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/key_cert.h"
#include "image/check_names.h"
#include "image/image_inspect.h"
#include "image/verify_report.h"
#include "keys/genrotkpub.h"

#include <string>

namespace varnolt::cli {
namespace {

// handle reads the first two by their literal names; --json is not read there, and inv goes to
// print_report together with both forms of the report.
constexpr OptionSpec kOptions[] = {
    {"--key-hash", "HASHFILE", "check the root key against the 32-byte key hash in HASHFILE"},
    {"--aes-key", "AESKEY", "the AES key of an encrypted FILE"},
    kJsonOption};

// The text form of the report, passed to print_report as a function beside write_verify_json; its
// signature has to fit that call.
void verify_text(std::ostream& os, const std::string& path, const image::VerifyReport& r) {
    os << "file: " << path << " (" << file_size_text(r.file_size, r.size_unknown) << ")";
    // A burn image whose image_offset leads to no image has a null where.data, and the offset is
    // then left out. This case must come before the general burn image one, which would otherwise
    // catch it.
    if (r.where.is_burn_image && r.where.data == nullptr)
        os << ", burn image, no image where image_offset points";
    else if (r.where.is_burn_image)
        os << ", burn image, image at offset " << r.where.offset;
    os << '\n';
    os << "state: " << image::state_name(r.state);
    // Flags are a header field, so without a header there is no value worth printing.
    if (r.state != image::ImageState::NoHeader)
        os << " (flags " << hex32(r.flags) << ")";
    os << '\n';
    // The rows and counts the window and --json show.
    const image::VerifySummary summary = image::summarize(r);
    // Names are padded to 16 columns so that the reasons line up. The rows keep the order
    // summarize gives them.
    for (const image::CheckRow& row : summary.rows)
        os << image::verdict_word(row.verdict) << ' ' << padded(row.name, 16) << row.reason << '\n';
    // A null name means the question of order does not arise for this image, and the line is left
    // out.
    if (const char* o = image::order_name(r.order)) {
        os << "order: " << o;
        // Unknown is tested before order_from_tag, because without a known order there is no
        // source to name. The other two branches tell a guess from the certificate's place apart
        // from an order the tag proves.
        if (r.order == image::ProtectionOrder::Unknown)
            os << ": code_tag holds in neither order and no certificate stands in clear";
        else if (!r.order_from_tag)
            os << ", taken from the certificate standing in clear: code_tag did not decide";
        else
            os << ", as code_tag shows";
        os << '\n';
    }
    // Skipped checks do not count as made. With 12 rows, 1 skipped and 2 failed, the result reads
    // "2 of 11 checks fail".
    const size_t made = summary.rows.size() - summary.skipped;
    // One failure decides for FAIL whatever was skipped. A PASS with skipped rows gets its own
    // wording, so that it is not read as every check having held.
    if (summary.failed == 0 && summary.skipped == 0)
        os << "result: PASS, every check holds\n";
    else if (summary.failed == 0)
        os << "result: PASS, every check made holds; " << summary.skipped
           << " not made without a key hash (no --key-hash given)\n";
    else
        os << "result: FAIL, " << summary.failed << " of " << made
           << " checks fail: the boot ROM would refuse this image\n";
}

// Says why an input of the check could not be used; returns the exit status.
int input_failure(const Invocation& inv, image::FileCheckStatus status,
                  const image::FileCheck& check, const std::string& path) {
    const std::string reason = check.reason.text();
    // These three statuses are refusals of what the user gave and exit 65. Other statuses leave
    // the switch and are explained by how the read went.
    switch (status) {
    case image::FileCheckStatus::KeyHashWrongSize:
    case image::FileCheckStatus::AesKeyWrongSize:
        say(inv, reason + " (nothing checked)");
        return kExitRefused;
    case image::FileCheckStatus::EncryptedWithoutKey:
        say(inv, reason + " with --aes-key AESKEY (nothing checked)");
        return kExitRefused;
    default:
        break;
    }
    // Tells whether the input at fault is the image itself or one of the two key files, which
    // changes the wording below.
    const bool image = check.input == image::VerifyInput::Image;
    // Both named cases and the default end in exit status 1, so the switch only picks the words.
    switch (check.read) {
    case ReadStatus::OpenFailed:
        say(inv, cannot_open_text(path));
        break;
    case ReadStatus::NoMemory:
        say(inv, (image ? "not enough memory to verify " : "not enough memory to read ") + path);
        break;
    default:
        // The reason is used only for the image and only when there is one; a failed key file, or
        // an empty reason, falls back to naming the path.
        say(inv, image && !reason.empty() ? reason : "cannot read " + path);
        break;
    }
    return kExitFailed;
}

int handle(const Invocation& inv) {
    const std::string& path = inv.args[0];
    const std::string* key_hash_path = inv.option("--key-hash");
    const std::string* aes_key_path = inv.option("--aes-key");
    // Stops at the first refused path, FILE first, so one message is given at most. The pointer
    // tests keep an option that was not given from being dereferenced.
    if (!path_argument(inv, path, "FILE") ||
        (key_hash_path && !path_argument(inv, *key_hash_path, "HASHFILE")) ||
        (aes_key_path && !path_argument(inv, *aes_key_path, "AESKEY")))
        return kExitRefused;
    image::FileCheck check;
    // Null stands for an option not given. `check` is filled on failure too: input_failure reads
    // its reason, input and read fields.
    const image::FileCheckStatus status =
        image::check_image_file(path.c_str(), key_hash_path ? key_hash_path->c_str() : nullptr,
                                aes_key_path ? aes_key_path->c_str() : nullptr, check);
    // NotAnImage goes on to the report like Ok, while the remaining statuses mean that the check
    // could not be carried out and print no report.
    switch (status) {
    case image::FileCheckStatus::Ok:
    case image::FileCheckStatus::NotAnImage: // the report shows what fails
        break;
    default: {
        // Picks the path to blame from check.input. The result is dereferenced at once, so KeyHash
        // or AesKey may be set there only when the matching option was given.
        const std::string* named = check.input == image::VerifyInput::KeyHash  ? key_hash_path
                                   : check.input == image::VerifyInput::AesKey ? aes_key_path
                                                                               : &path;
        return input_failure(inv, status, check, *named);
    }
    }
    // Comes before the message about a file that is not an image, so the failed rows are written
    // first and the explanation follows.
    print_report(inv, path, check.verify, image::write_verify_json, verify_text);
    if (status == image::FileCheckStatus::NotAnImage)
        say(inv, check.reason.text());
    // The report alone decides the exit status here; NotAnImage adds a message but does not change
    // the status itself.
    return check.verify.passed() ? kExitOk : kExitFailed;
}

} // namespace

// Exactly one argument is required, as both bounds are 1, which is why handle binds args[0]
// without a test.
extern const CommandSpec kVerifyCommand{
    "verify",
    "FILE [--key-hash HASHFILE] [--aes-key AESKEY] [--json]",
    "run the boot ROM's checks on an image or burn image",
    "Runs every check the boot ROM makes before it starts the code in FILE (an\n"
    "image or a burn image) and prints one line per check, PASS, FAIL or SKIP\n"
    "with the reason: burn_crc, image_offset and the second burn header (burn\n"
    "images); header_crc; the size against code_length and the flags; for an\n"
    "encrypted image key_size, header_tag and code_tag with the AES key AESKEY,\n"
    "which is then required; the certificate's constant bytes; its root key\n"
    "fields against the 32-byte key hash in HASHFILE; the certificate's signature\n"
    "by that root key; the image signature by the certificate's image key;\n"
    "code_crc over the code in clear. A public exponent other than an odd one of\n"
    "at least 3 fails its signature check: with e = 1 any signature verifies.\n"
    "An image both signed and encrypted (flags 0x1C) is read both ways, and the\n"
    "report says which holds: signed, then encrypted (code_tag covers code,\n"
    "certificate and signature; the signature covers the header with\n"
    "encrypt_info all 0xFF, as the pre-header leaves it) or encrypted, then\n"
    "signed (certificate and signature in clear after the encrypted code).\n"
    "code_crc is checked in every image: the boot ROM reads it only with\n"
    "FLAG_CODE_CRC, which signing and encryption clear, but the pre-header\n"
    "always writes it. With --key-hash, a plain or encrypted-only image fails the\n"
    "signature checks (\"image is not signed\"): a boot ROM with a burnt key\n"
    "hash refuses it.\n"
    "Without --key-hash (a board with no key hash burnt) every other check runs:\n"
    "the key hash check is skipped (SKIP), a signed image's certificate is\n"
    "checked against its own root key, and an unsigned image is asked for no\n"
    "signature.\n"
    "A file with no image header (neither the magic \"IMGH\" nor a matching\n"
    "header_crc, such as a raw program not yet through preheader) fails its\n"
    "checks, and standard error says that it is not an image.\n"
    "The report goes to standard output (--json: one JSON object); errors go to\n"
    "standard error. Exit 0 when no check fails, 1 when any fails or a file\n"
    "cannot be read; 65 for a key hash file other than 32 bytes, an AES key\n"
    "other than 16 or 32 bytes, or an encrypted FILE without --aes-key.\n",
    1,
    1,
    option_list(kOptions),
    handle};

} // namespace varnolt::cli
