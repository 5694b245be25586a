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

constexpr OptionSpec kOptions[] = {
    {"--key-hash", "HASHFILE", "check the root key against the 32-byte key hash in HASHFILE"},
    {"--aes-key", "AESKEY", "the AES key of an encrypted FILE"},
    kJsonOption};

void verify_text(std::ostream& os, const std::string& path, const image::VerifyReport& r) {
    os << "file: " << path << " (" << file_size_text(r.file_size, r.size_unknown) << ")";
    if (r.where.is_burn_image && r.where.data == nullptr)
        os << ", burn image, no image where image_offset points";
    else if (r.where.is_burn_image)
        os << ", burn image, image at offset " << r.where.offset;
    os << '\n';
    os << "state: " << image::state_name(r.state);
    if (r.state != image::ImageState::NoHeader)
        os << " (flags " << hex32(r.flags) << ")";
    os << '\n';
    size_t failed = 0;
    size_t skipped = 0;
    for (const image::CheckResult& c : r.checks) {
        failed += c.failed() ? 1 : 0;
        skipped += c.outcome == image::Outcome::Skipped ? 1 : 0;
        os << image::verdict_word(image::check_verdict(c)) << ' '
           << padded(image::check_name(c.id), 16) << image::check_reason(c, r) << '\n';
    }
    if (const char* o = image::order_name(r.order)) {
        os << "order: " << o;
        if (r.order == image::ProtectionOrder::Unknown)
            os << ": code_tag holds in neither order and no certificate stands in clear";
        else if (!r.order_from_tag)
            os << ", taken from the certificate standing in clear: code_tag did not decide";
        else
            os << ", as code_tag shows";
        os << '\n';
    }
    const size_t made = r.checks.size() - skipped;
    if (failed == 0 && skipped == 0)
        os << "result: PASS, every check holds\n";
    else if (failed == 0)
        os << "result: PASS, every check made holds; " << skipped
           << " not made without a key hash (no --key-hash given)\n";
    else
        os << "result: FAIL, " << failed << " of " << made
           << " checks fail: the boot ROM would refuse this image\n";
}

int handle(const Invocation& inv) {
    const std::string& path = inv.args[0];
    const std::string* key_hash_path = inv.option("--key-hash");
    const std::string* aes_key_path = inv.option("--aes-key");
    if (!path_argument(inv, path, "FILE") ||
        (key_hash_path && !path_argument(inv, *key_hash_path, "HASHFILE")) ||
        (aes_key_path && !path_argument(inv, *aes_key_path, "AESKEY")))
        return kExitRefused;
    Bytes key_hash;
    if (key_hash_path) {
        const ReadStatus read = read_input(inv, *key_hash_path, key_hash, keys::kKeyHashFileLimit);
        if (read != ReadStatus::Ok)
            return failed_read_exit(read);
    }
    if (key_hash_path && key_hash.size() != format::kSha256Size) {
        say(inv, *key_hash_path + " holds " + std::to_string(key_hash.size()) +
                     " bytes; a key hash file has 32 (nothing checked)");
        return kExitRefused;
    }
    SecureBytes aes_key;
    if (aes_key_path) {
        if (const int exit = read_aes_key(inv, *aes_key_path, aes_key); exit != kExitOk)
            return exit;
    }

    image::VerifyKeys keys;
    if (key_hash_path)
        keys.key_hash = key_hash.data();
    if (aes_key_path) {
        keys.aes_key = aes_key.data();
        keys.aes_key_size = aes_key.size();
    }
    image::VerifyReport report;
    if (const int status = scan_image_file(inv, path, "verify", [&](ByteSource& source) {
            return image::verify_image(source, keys, report);
        }))
        return status;
    if (!aes_key_path && image::needs_aes_key(report)) {
        say(inv, path + " is encrypted (FLAG_ENCRYPTED): give its AES key with --aes-key AESKEY "
                        "(nothing checked)");
        return kExitRefused;
    }
    print_report(inv, path, report, image::write_verify_json, verify_text);
    return report.passed() ? kExitOk : kExitFailed;
}

} // namespace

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
    "The report goes to standard output (--json: one JSON object); errors go to\n"
    "standard error. Exit 0 when no check fails, 1 when any fails or a file\n"
    "cannot be read; 65 for a key hash file other than 32 bytes, an AES key\n"
    "other than 16 or 32 bytes, or an encrypted FILE without --aes-key.\n",
    1,
    1,
    option_list(kOptions),
    handle};

} // namespace varnolt::cli
