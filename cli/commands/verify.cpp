// "verify": every check the boot ROM makes before it starts an image, one
// line each, and whether it would boot.
#include "cli/command_support.h"
#include "cli/report_io.h"
#include "cli/report_words.h"
#include "common/file_io.h"
#include "common/json_writer.h"
#include "format/aes_key.h"
#include "format/field_table.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "image/check_names.h"
#include "image/image_inspect.h"
#include "image/image_inspect_report.h"
#include "keys/genrotkpub.h"

#include <string>

namespace varnolt::cli {
namespace {

constexpr OptionSpec kOptions[] = {
    {"--key-hash", "HASHFILE", "check the root key against the 32-byte key hash in HASHFILE"},
    {"--aes-key", "AESKEY", "the AES key of an encrypted FILE"},
    kJsonOption};

// Reasons shared by several checks. `after_failure`: an earlier check failed.
std::string common_reason(const image::CheckResult& c, bool after_failure) {
    using image::Outcome;
    switch (c.outcome) {
    case Outcome::NotSigned:
        return "image is not signed: no certificate and no signature; a boot ROM with a burnt "
               "key hash refuses it";
    case Outcome::Skipped:
        return "not checked: the image is not signed, which a board with no key hash burnt "
               "accepts (no --key-hash given)";
    case Outcome::NotReached:
        return after_failure ? "not checked: the image or the area cannot be located (see the "
                               "failures above)"
                             : "not checked: the image or the area cannot be located";
    case Outcome::NoKey:
        return "not checked: no AES key";
    case Outcome::Undecrypted:
        return "not checked: it is encrypted and code_tag did not verify, so it cannot be read";
    case Outcome::Error:
        return "could not be computed";
    default:
        return "failed (" + std::string(image::outcome_name(c.outcome)) + ")";
    }
}

std::string reason(const image::CheckResult& c, const image::VerifyReport& r) {
    using image::CheckId;
    using image::Outcome;
    const bool pass = c.outcome == Outcome::Pass;
    const bool mismatch = c.outcome == Outcome::Mismatch;
    const bool both_orders = r.state == image::ImageState::SignedEncrypted;
    const bool signed_first = r.order == image::ProtectionOrder::SignedThenEncrypted;
    switch (c.id) {
    case CheckId::BurnChecksum:
        if (pass)
            return "burn_crc " + hex32(c.stored) + " matches burn header bytes 0-27";
        if (mismatch)
            return "burn_crc " + hex32(c.stored) + ", but burn header bytes 0-27 give " +
                   hex32(c.computed);
        break;
    case CheckId::BurnOffset:
        if (pass)
            return "image_offset " + hex32(c.stored) + ": two erase units of " +
                   hex32(c.stored / 2) + " bytes";
        if (c.outcome == Outcome::BadOffset)
            return "image_offset " + hex32(c.stored) + " is odd, below 64 or beyond the file (" +
                   std::to_string(c.computed) + " bytes): the image cannot be found";
        break;
    case CheckId::BurnCopy:
        if (pass)
            return "the second erase unit at " + hex32(c.stored) +
                   " starts with the same burn header";
        if (mismatch)
            return "the burn header at " + hex32(c.stored) + " differs from the one at 0";
        if (c.outcome == Outcome::NotReached)
            return "no second burn header: image_offset gives no erase unit of at least 32 "
                   "bytes within the file";
        break;
    case CheckId::HeaderCrc:
        if (pass)
            return "header_crc " + hex32(c.stored) + " matches header bytes 0-187";
        if (mismatch)
            return "header_crc " + hex32(c.stored) + ", but header bytes 0-187 give " +
                   hex32(c.computed);
        if (c.outcome == Outcome::TooShort)
            return "the image has " + std::to_string(r.where.size) +
                   " bytes, fewer than its 256-byte header";
        break;
    case CheckId::ImageSize:
        if (pass)
            return std::to_string(c.stored) + " bytes, as code_length and flags " + hex32(r.flags) +
                   " call for";
        if (c.outcome == Outcome::WrongSize && r.where.data != nullptr &&
            !format::boot_rom_size(r.where.data, r.where.offset))
            return "code_length and flags " + hex32(r.flags) + " call for " +
                   std::to_string(c.computed) + " bytes" + image::erase_units_note(r.where) +
                   image::beyond_boot_rom_note();
        if (c.outcome == Outcome::WrongSize)
            return std::to_string(c.stored) + " bytes, but code_length and flags " +
                   hex32(r.flags) + " call for " + std::to_string(c.computed);
        if (c.outcome == Outcome::UnknownFlags)
            return "flags " + hex32(c.stored) +
                   " is none of the values the tools write (0x00, 0x01, 0x14, 0x0C, 0x1C)";
        if (c.outcome == Outcome::TooShort)
            return "the image has " + std::to_string(c.stored) + " bytes, fewer than 256";
        break;
    case CheckId::KeySize:
        if (pass)
            return "key_size " + std::to_string(c.stored) + " matches the AES key";
        if (mismatch)
            return "key_size " + hex32(c.stored) + ", but the AES key has " +
                   std::to_string(c.computed) + " bytes";
        break;
    case CheckId::HeaderTag:
        if (pass)
            return "header_tag authenticates header bytes 0-239 with this AES key";
        if (mismatch)
            return "header_tag does not authenticate header bytes 0-239: another AES key, or "
                   "changed header bytes";
        if (c.outcome == Outcome::BadCounter)
            return "the 4 bytes after header_iv are not 00 00 00 01";
        break;
    case CheckId::CodeTag:
        if (pass && signed_first)
            return "code_tag authenticates the code, the certificate and the signature: signed, "
                   "then encrypted";
        if (pass && both_orders)
            return "code_tag authenticates the code area: encrypted, then signed";
        if (pass)
            return "code_tag authenticates the code area";
        if (mismatch)
            return std::string("code_tag does not authenticate the encrypted bytes") +
                   (both_orders ? " in either order" : "") + ": another AES key, or changed bytes";
        if (c.outcome == Outcome::BadCounter)
            return "the 4 bytes after code_iv are not 00 00 00 01";
        break;
    case CheckId::CertConstants: {
        // The check stores the certificate's constant bytes 0..3.
        uint8_t constants[4];
        format::set_le32_at(constants, format::kCertVersionOffset, uint32_t(c.stored));
        const std::string cid_mask = hex_width(constants[format::kCertCidMaskOffset], 1);
        if (pass)
            return "0x02, cid mask " + cid_mask + ", 0x43 0x4D";
        if (c.outcome == Outcome::BadVersion)
            return "byte 0 is " + hex_width(constants[format::kCertVersionOffset], 1) +
                   ", not 0x02";
        if (c.outcome == Outcome::BadTag)
            return "bytes 2-3 are " + hex_width(constants[format::kCertTagOffset], 1) + " " +
                   hex_width(constants[format::kCertTagOffset + 1], 1) + ", not 0x43 0x4D";
        if (c.outcome == Outcome::BadCidMask)
            return "cid mask " + cid_mask + " is none of 0x00, 0x01, 0x03, 0x07, 0x0F";
        break;
    }
    case CheckId::KeyHash:
        if (pass)
            return "SHA-256 of certificate bytes 264-523 (the root key) equals the key hash";
        if (mismatch)
            return "SHA-256 of certificate bytes 264-523 differs from the key hash: the "
                   "certificate names another root key";
        if (c.outcome == Outcome::Skipped)
            return "not checked (no --key-hash given)";
        break;
    case CheckId::CertSignature:
        if (pass)
            return "the certificate's root key signed certificate bytes 0-523";
        if (mismatch)
            return "certificate bytes 524-779 do not verify with the certificate's root key";
        if (c.outcome == Outcome::BadKey)
            return "the certificate's root key numbers form no RSA key";
        if (c.outcome == Outcome::WeakExponent)
            return "root_e " + std::to_string(c.stored) + " is not a usable public exponent " +
                   "(odd, at least 3): with it any signature would verify";
        break;
    case CheckId::ImageSignature: {
        const std::string range =
            signed_first ? "the header as it stood before encryption (encrypt_info all 0xFF), "
                           "the code and the certificate, in clear"
                         : "the header, the code area and the certificate as stored";
        if (pass)
            return "the certificate's image key signed " + range;
        if (mismatch)
            return "the image signature does not verify with the certificate's image key over " +
                   range;
        if (c.outcome == Outcome::BadKey)
            return "the certificate's image key numbers form no RSA key";
        if (c.outcome == Outcome::WeakExponent)
            return "image_e " + std::to_string(c.stored) + " is not a usable public exponent " +
                   "(odd, at least 3): with it any signature would verify";
        break;
    }
    case CheckId::CodeCrc: {
        const bool flagged = (r.flags & format::FLAG_CODE_CRC) != 0;
        const std::string note =
            flagged ? ""
                    : " (FLAG_CODE_CRC is clear, so the boot ROM skips it, but the "
                      "pre-header always writes it)";
        if (pass)
            return "code_crc " + hex32(c.stored) + " matches the code in clear" + note;
        if (mismatch)
            return "code_crc " + hex32(c.stored) + ", but the code in clear gives " +
                   hex32(c.computed) + note;
        if (c.outcome == Outcome::Undecrypted)
            return "not checked: the code is encrypted and code_tag did not verify";
        break;
    }
    }
    bool after_failure = false;
    for (const image::CheckResult& e : r.checks) {
        if (&e == &c)
            break;
        after_failure = after_failure || e.failed();
    }
    return common_reason(c, after_failure);
}

const char* result_word(const image::CheckResult& c) {
    return c.outcome == image::Outcome::Skipped ? "SKIP" : c.failed() ? "FAIL" : "PASS";
}

void verify_json(std::ostream& os, const std::string& path, const image::VerifyReport& r) {
    JsonWriter j(os);
    j.begin_object();
    j.string("file", path);
    j.number("size", r.file_size);
    j.boolean("size_is_lower_bound", r.size_unknown);
    j.boolean("burn_image", r.where.is_burn_image);
    j.number("image_offset", r.where.offset);
    j.string("state", image::state_name(r.state));
    j.number("flags", r.flags);
    if (const char* o = order_name(r.order))
        j.string("order", o);
    else
        j.null("order");
    j.boolean("order_from_code_tag", r.order_from_tag);
    j.begin_array("checks");
    for (const image::CheckResult& c : r.checks) {
        j.begin_object();
        j.string("check", image::check_name(c.id));
        j.string("result", result_word(c));
        j.string("outcome", image::outcome_name(c.outcome));
        j.string("reason", reason(c, r));
        j.end_object();
    }
    j.end_array();
    j.boolean("passed", r.passed());
    j.end_object();
}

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
        os << result_word(c) << ' ' << padded(image::check_name(c.id), 16) << reason(c, r) << '\n';
    }
    if (const char* o = order_name(r.order)) {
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
    if (!aes_key_path && (report.state == image::ImageState::Encrypted ||
                          report.state == image::ImageState::SignedEncrypted)) {
        say(inv, path + " is encrypted (FLAG_ENCRYPTED): give its AES key with --aes-key AESKEY "
                        "(nothing checked)");
        return kExitRefused;
    }
    print_report(inv, path, report, verify_json, verify_text);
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
