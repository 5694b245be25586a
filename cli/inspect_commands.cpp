// The report commands: inspect and verify print what an image file holds and
// whether the boot ROM would accept it; decrypt writes an encrypted image in
// clear. The back-end returns enums and numbers; the words are all here.
#include "cli/cli_internal.h"
#include "common/failure_reason.h"
#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/shown_text.h"
#include "format/aes_key.h"
#include "format/boot_config.h"
#include "format/burn_header.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "image/check_names.h"
#include "image/image_decrypt.h"
#include "image/image_inspect.h"
#include "keys/genrotkpub.h"

#include <cstdio>
#include <string>
#include <vector>

namespace varnolt::cli {

// The three inspect strings are promises that cmd_inspect and its two printers keep: what is
// reported, which stream it goes to and the exit statuses. A change to those functions has to be
// carried over into this text by hand, since nothing ties the two together.
const char kInspectArguments[] = "FILE [--json]";
const char kInspectSummary[] = "print the fields and state of an image or burn image";
const char kInspectDetails[] =
    "Prints every field of FILE by name. A burn image (a file starting with\n"
    "\"HDRO\" and a valid burn header) shows its burn header, then the image at\n"
    "image_offset. The image header follows field by field: flags spelled out,\n"
    "the whole boot configuration, encrypt_info. Then whether burn_crc,\n"
    "header_crc and code_crc match (code_crc only where the code is in clear),\n"
    "whether the size fits code_length and the flags, the state (plain,\n"
    "encrypted, signed, or signed and encrypted), and for a certificate in clear\n"
    "its fields: cid mask, both public exponents, a fingerprint of each modulus\n"
    "(the first 8 bytes of SHA-256 of the 256 modulus bytes as stored, least\n"
    "significant first) and the key hash of its root key.\n"
    "--json prints the same facts as one JSON object.\n"
    "The report goes to standard output; errors go to standard error. inspect\n"
    "reports and does not judge (verify does): exit 0 once a report is printed,\n"
    "also for a damaged image; 1 when FILE cannot be read or holds no image\n"
    "header: neither the magic \"IMGH\" nor a matching header_crc at offset 0\n"
    "or where a burn header's image_offset points (random bytes, a key file, a\n"
    "text file). The report then says so, and --json gives \"image_header_found\":\n"
    "false with the reason.\n";

// The bracketed options match the optional key_hash, aes_key and json members that cmd_verify
// tests. The AES key is optional to the parser but not to every image: cmd_verify refuses an
// encrypted FILE without it, and learns that from the image header rather than from the arguments.
const char kVerifyArguments[] = "FILE [--key-hash HASHFILE] [--aes-key AESKEY] [--json]";
const char kVerifySummary[] = "run the boot ROM's checks on an image or burn image";
const char kVerifyDetails[] =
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
    "other than 16 or 32 bytes, or an encrypted FILE without --aes-key.\n";

// All three arguments are required and their order matters: cmd_decrypt takes them as args[0],
// args[1] and args[2]. The three endings described in the details, flags 0x0C or one of the two
// cases of 0x00, correspond to the three messages it prints on success.
const char kDecryptArguments[] = "IMAGE AESKEY OUT";
const char kDecryptSummary[] = "write an encrypted image in clear";
const char kDecryptDetails[] =
    "Checks header_tag and code_tag of the encrypted IMAGE with the AES key\n"
    "AESKEY (16 or 32 bytes) and writes the image in clear to OUT. When a tag\n"
    "does not verify nothing is written and the exit status is 1.\n"
    "The header gets back what encryption changed, where that can be known:\n"
    "encrypt_info 64 bytes of 0xFF, key_size 0xFFFFFFFF, header_crc restamped.\n"
    "flags become:\n"
    "  0x00  for an image encrypted unsigned. Encryption cleared FLAG_CODE_CRC\n"
    "        and nothing records whether it was set.\n"
    "  0x0C  for one signed, then encrypted; certificate and signature follow in\n"
    "        clear. That signature was made over the encrypted image's header,\n"
    "        so it does not verify over this one; encimage signs it again.\n"
    "  0x00  for one encrypted, then signed, without its certificate and\n"
    "        signature, which signed the ciphertext; signimage signs it again.\n"
    "A burn image keeps its two erase units in front of the image. OUT is\n"
    "readable by its owner only, and may be neither IMAGE nor the AES key file\n"
    "(exit 65, nothing written).\n";

namespace {

// Eight digits are a minimum, not a limit: 0x1C prints as 0x0000001C, while a value above 32 bits
// simply grows longer. The longest result is 2 + 16 digits and the terminator, 19 bytes, which the
// 24-byte buffer holds.
std::string hex32(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

// Here width counts bytes, so the number is padded to twice as many digits: 0x0F with width 1
// gives 0x0F, with width 2 it gives 0x000F. The value is not cut to that width, so a caller that
// wants one byte out of a packed word must mask it first, as reason() does.
std::string hex_width(uint32_t v, unsigned width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", int(2 * width), unsigned(v));
    return buf;
}

// ---------------------------------------------------------------------------
// Words for the back-end's results.

const char* state_name(image::ImageState s) {
    // There is no default, so a compiler that warns about unhandled enumerators points here when a
    // state is added. SignedEncrypted breaks out to the final return, which also gives the
    // function a result on every path.
    switch (s) {
    case image::ImageState::NoHeader:
        return "no image header";
    case image::ImageState::Plain:
        return "plain";
    case image::ImageState::Encrypted:
        return "encrypted";
    case image::ImageState::Signed:
        return "signed";
    case image::ImageState::SignedEncrypted:
        break;
    }
    return "signed and encrypted";
}

// None yields a null pointer rather than a word, and both callers depend on it: verify_json writes
// null for the order, verify_text leaves its order line out. A caller must test the result before
// it builds a string from it.
const char* order_name(image::ProtectionOrder o) {
    switch (o) {
    case image::ProtectionOrder::None:
        return nullptr;
    case image::ProtectionOrder::SignedThenEncrypted:
        return "signed, then encrypted";
    case image::ProtectionOrder::EncryptedThenSigned:
        return "encrypted, then signed";
    case image::ProtectionOrder::Unknown:
        break;
    }
    return "unknown";
}

// Bits are cleared from rest as their names are found, so whatever remains has no name in the
// table. If the table knew 0x01 but not 0x40, flags 0x41 would give the name of 0x01 followed by "
// | unknown bits 0x00000040". No bits at all give "none", so the text is never empty.
std::string flag_names(uint32_t flags) {
    std::string s;
    uint32_t rest = flags;
    for (const auto& b : format::kFlagNames) {
        if (flags & b.bit) {
            s += (s.empty() ? "" : " | ") + std::string(b.name);
            rest &= ~b.bit;
        }
    }
    if (rest != 0)
        s += (s.empty() ? "" : " | ") + std::string("unknown bits ") + hex32(rest);
    return s.empty() ? "none" : s;
}

// Unlike flag_names, this drops bits that have no name. The JSON report loses nothing by it,
// because the flags number itself is written next to the list.
std::vector<const char*> flag_list(uint32_t flags) {
    std::vector<const char*> v;
    for (const auto& b : format::kFlagNames)
        if (flags & b.bit)
            v.push_back(b.name);
    return v;
}

// For an image whose sizes pass the boot ROM's 32 bits: the units in front.
std::string erase_units_note(const format::LocatedImage& w) {
    return w.is_burn_image ? " behind " + std::to_string(w.offset) + " bytes of erase units"
                           : std::string();
}

// The text opens with a comma because it is glued to the end of a sentence that already gives a
// byte count. The number in brackets is 4294967295.
std::string beyond_boot_rom_note() {
    return ", more than the boot ROM's 32-bit sizes hold (" + std::to_string(UINT32_MAX) + ")";
}

// Reasons shared by several checks. `after_failure`: an earlier check failed.
std::string common_reason(const image::CheckResult& c, bool after_failure) {
    using image::Outcome;
    // Reached from reason() for outcomes that a check has no words of its own for. An outcome not
    // listed here still gets a usable line from the default, which prints its name, so a new
    // enumerator shows up as "failed (name)" until it is given a text.
    switch (c.outcome) {
    case Outcome::NotSigned:
        return "image is not signed: no certificate and no signature; a boot ROM with a burnt "
               "key hash refuses it";
    case Outcome::Skipped:
        return "not checked: the image is not signed, which a board with no key hash burnt "
               "accepts (no --key-hash given)";
    // The reader is sent to "the failures above" just when an earlier check did fail; otherwise
    // the sentence would point at lines that are not in the report.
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

// Turns one result into its sentence. A case returns as soon as it has words for the outcome and
// breaks otherwise, which leads to common_reason at the end. What stored and computed hold differs
// from check to check (a CRC, an offset, a size, packed bytes, an exponent), so read them by the
// case. The argument c must be an element of r.checks itself, not a copy, because its place in the
// list is found by address.
std::string reason(const image::CheckResult& c, const image::VerifyReport& r) {
    using image::CheckId;
    using image::Outcome;
    const bool pass = c.outcome == Outcome::Pass;
    const bool mismatch = c.outcome == Outcome::Mismatch;
    // This is true for both orders of protection, whereas signed_first singles out one of them.
    // Cases that use both therefore have to ask for signed_first before both_orders.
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
    // The offset covers two erase units of equal size, so half of it is one unit: an image_offset
    // of 0x20000 means two units of 0x00010000 bytes. That is why an odd value is bad, and why 64
    // is the least: two units of 32 bytes, just enough for a burn header in each. In the failing
    // case computed carries the file size.
    case CheckId::BurnOffset:
        if (pass)
            return "image_offset " + hex32(c.stored) + ": two erase units of " +
                   hex32(c.stored / 2) + " bytes";
        if (c.outcome == Outcome::BadOffset)
            return "image_offset " + hex32(c.stored) + " is odd, below 64 or beyond the file (" +
                   std::to_string(c.computed) + " bytes): the image cannot be found";
        break;
    // For this check stored is the position of the second burn header, not a value read from it.
    // NotReached gets its own sentence here because the cause is known to be image_offset, where
    // the common text could name no cause.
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
    // WrongSize has two texts, and the narrower one is tested first: a size that the boot ROM's 32
    // bits cannot hold is reported as such, even though the general sentence would also fit. The
    // data pointer is tested before boot_rom_size because that call is handed the header bytes. In
    // the general text stored is the size found and computed the size the header calls for.
    case CheckId::ImageSize:
        if (pass)
            return std::to_string(c.stored) + " bytes, as code_length and flags " + hex32(r.flags) +
                   " call for";
        if (c.outcome == Outcome::WrongSize && r.where.data != nullptr &&
            !format::boot_rom_size(r.where.data, r.where.offset))
            return "code_length and flags " + hex32(r.flags) + " call for " +
                   std::to_string(c.computed) + " bytes" + erase_units_note(r.where) +
                   beyond_boot_rom_note();
        if (c.outcome == Outcome::WrongSize)
            return std::to_string(c.stored) + " bytes, but code_length and flags " +
                   hex32(r.flags) + " call for " + std::to_string(c.computed);
        if (c.outcome == Outcome::UnknownFlags)
            return "flags " + hex32(c.stored) +
                   " is none of the values the tools write (0x00, 0x01, 0x14, 0x0C, 0x1C)";
        if (c.outcome == Outcome::TooShort)
            return "the image has " + std::to_string(c.stored) + " bytes, fewer than 256";
        break;
    // On a mismatch the stored value is printed in hexadecimal and the length of the given key in
    // decimal. A field of all ones thus reads as 0xFFFFFFFF, recognisable as unset, rather than as
    // 4294967295.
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
    // The order of the three passes decides the wording. A signed and encrypted image whose order
    // is signed first takes the first text; the second is left for the other order; an image that
    // is encrypted but not signed reaches the third. Swapping the first two would describe both
    // orders as encrypted, then signed.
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
    // The first four certificate bytes arrive packed in stored, byte 0 lowest. For 0x4D430F02,
    // byte 0 is 0x02, the shift by 8 gives the cid mask 0x0F, the shift by 16 gives 0x43 and the
    // shift by 24 gives 0x4D. The masks with 0xFF matter, since hex_width would otherwise print
    // the higher bytes as well.
    case CheckId::CertConstants:
        if (pass)
            return "0x02, cid mask " + hex_width(uint32_t(c.stored >> 8) & 0xFF, 1) + ", 0x43 0x4D";
        if (c.outcome == Outcome::BadVersion)
            return "byte 0 is " + hex_width(uint32_t(c.stored) & 0xFF, 1) + ", not 0x02";
        if (c.outcome == Outcome::BadTag)
            return "bytes 2-3 are " + hex_width(uint32_t(c.stored >> 16) & 0xFF, 1) + " " +
                   hex_width(uint32_t(c.stored >> 24), 1) + ", not 0x43 0x4D";
        if (c.outcome == Outcome::BadCidMask)
            return "cid mask " + hex_width(uint32_t(c.stored >> 8) & 0xFF, 1) +
                   " is none of 0x00, 0x01, 0x03, 0x07, 0x0F";
        break;
    // Skipped is answered here and must not fall through: the common text for it says that the
    // image is not signed, while this check is also skipped for a signed image when no key hash
    // was given.
    case CheckId::KeyHash:
        if (pass)
            return "SHA-256 of certificate bytes 264-523 (the root key) equals the key hash";
        if (mismatch)
            return "SHA-256 of certificate bytes 264-523 differs from the key hash: the "
                   "certificate names another root key";
        if (c.outcome == Outcome::Skipped)
            return "not checked (no --key-hash given)";
        break;
    // The exponent is reported apart from a failed signature because it makes the check worthless
    // rather than wrong. With e = 1 the RSA public operation returns the signature unchanged, so
    // anyone could write down a value that verifies without holding the private key. In that case
    // stored holds the exponent.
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
    // The braces are needed: without them the jump to the CodeCrc label would pass over the
    // initialisation of range, which C++ does not allow. The range text depends on the order
    // because a signature made before encryption covers bytes that no longer stand in the file,
    // while in the other cases it covers the bytes as stored.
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
    // The note follows both the match and the mismatch, so a reader sees why a wrong code_crc is
    // reported although the boot ROM would not look at it. With FLAG_CODE_CRC set the note is
    // empty and the sentence ends after the number.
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
    // Looks through the checks in report order and stops at c itself, found by its address, so
    // neither c nor anything after it counts as an earlier failure. If burn_crc passes and
    // image_offset fails, a later check that was not reached gets true here, and its text refers
    // the reader upwards.
    bool after_failure = false;
    for (const image::CheckResult& e : r.checks) {
        if (&e == &c)
            break;
        after_failure = after_failure || e.failed();
    }
    return common_reason(c, after_failure);
}

// ---------------------------------------------------------------------------

// Reads an input of at most `limit` bytes; says why it could not. A file
// past its format's limit is a refused argument, the rest are failed reads.
template <typename Buffer>
ReadStatus read_input(const Invocation& inv, const std::string& path, Buffer& data,
                      const InputLimit& limit) {
    // The failure reason is kept outside this function and shared with other operations. It is
    // cleared before the read and taken directly after it, so that words left by an earlier step
    // cannot end up in this message. Just the TooLarge text uses it; the other messages are built
    // from the path.
    clear_failure_reason();
    const ReadStatus status = read_whole_file(path, data, limit);
    const std::string reason = take_failure_reason();
    switch (status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::OpenFailed:
        say(inv, "cannot open " + path);
        break;
    case ReadStatus::NoMemory:
        say(inv, "not enough memory to read " + path);
        break;
    case ReadStatus::TooLarge:
        say(inv, reason + " (nothing checked)");
        break;
    case ReadStatus::ReadFailed:
        say(inv, "cannot read " + path);
        break;
    }
    return status;
}

// Meant for a status other than Ok: given Ok it would answer kExitFailed, so the caller has to
// test for success first, as cmd_verify does.
int failed_read_exit(ReadStatus status) {
    return status == ReadStatus::TooLarge ? kExitRefused : kExitFailed;
}

// ---------------------------------------------------------------------------
// inspect

void burn_json(JsonWriter& j, const format::LocatedImage& w) {
    // For an image without a burn header the key is still written, as null, so a reader of the
    // JSON can look it up without first asking whether it exists.
    if (!w.is_burn_image) {
        j.null("burn_header");
        return;
    }
    const format::BurnHeader& b = w.burn;
    j.begin_object("burn_header");
    j.number("magic", b.magic);
    j.number("image_offset", b.image_offset);
    j.number("pagesize", b.pagesize);
    j.number("pagespblock", b.pagespblock);
    j.number("burn_crc", b.burn_crc);
    j.boolean("burn_crc_ok", b.crc_ok());
    j.number("computed_burn_crc", b.computed_crc);
    j.boolean("image_offset_ok", b.offset_ok);
    j.boolean("second_copy_ok", b.copy_ok);
    j.end_object();
}

void field_json(JsonWriter& j, const uint8_t* h, const format::HeaderField& f) {
    // The table entry decides the shape: a field with one element becomes a plain number, one with
    // several becomes an array under the same name. Array elements are passed a null name, as they
    // have no key in JSON.
    if (f.count == 1) {
        j.number(f.name, format::header_field_value(h, f));
        return;
    }
    j.begin_array(f.name);
    for (size_t i = 0; i < f.count; ++i)
        j.number(nullptr, format::header_field_value(h, f, i));
    j.end_array();
}

// Why no image header was found where the image should start.
std::string no_header_reason(const format::LocatedImage& w) {
    // The three tests go from the outside in, and the order matters. Without data there is neither
    // a size nor an offset worth naming; with fewer than 256 bytes the CRC sentence would speak of
    // header bytes that may not be there. The last text states that both the magic and header_crc
    // failed, so this function is to be called just when no header was found.
    if (w.data == nullptr)
        return "the burn header points outside the file";
    if (w.size < format::kHeaderSize)
        return std::to_string(w.size) + " bytes, fewer than a 256-byte header";
    return std::string("no image header at offset ") + std::to_string(w.offset) +
           ": the first 4 bytes are not \"IMGH\" and header_crc does not match bytes 0-187";
}

void inspect_json(std::ostream& os, const std::string& path, const image::ImageReport& r) {
    // The path arrives ready for display from cmd_inspect and is written as it comes. The object
    // has two shapes: with no header it ends after the reason and a null header, so keys such as
    // image_offset or size_ok are then missing and image_header_found should be read first.
    JsonWriter j(os);
    j.begin_object();
    j.string("file", path);
    j.number("size", r.file_size);
    j.boolean("size_is_lower_bound", r.size_unknown);
    burn_json(j, r.where);
    const bool has_header = r.state != image::ImageState::NoHeader;
    j.string("state", state_name(r.state));
    j.boolean("image_header_found", has_header);
    if (!has_header) {
        j.string("reason", no_header_reason(r.where));
        j.null("header");
        j.end_object();
        return;
    }
    const uint8_t* h = r.where.data;
    j.number("image_offset", r.where.offset);
    j.number("image_size", r.where.size);
    j.begin_object("header");
    // The table of fields is flat, and this flag turns it into a nested object: boot_config is
    // opened at the first field that belongs to it and closed by the first field after it. The
    // table therefore has to keep these fields together and have another field behind them;
    // otherwise the object would be opened twice or not closed.
    bool in_boot_config = false;
    for (const format::HeaderField& f : format::header_fields()) {
        if (f.boot_config != in_boot_config) {
            if (f.boot_config)
                j.begin_object("boot_config");
            else
                j.end_object();
            in_boot_config = f.boot_config;
        }
        field_json(j, h, f);
        // The comparison goes through std::string so that it compares letters and not pointers.
        // The names are written straight after the number they explain.
        if (std::string(f.name) == "flags") {
            j.begin_array("flag_names");
            for (const char* n : flag_list(format::field(h, format::kFlagsOffset)))
                j.string(nullptr, n);
            j.end_array();
        }
    }
    j.begin_object("encrypt_info");
    j.boolean("erased", r.encrypt_info_erased);
    for (const auto& p : format::kEncryptInfoParts)
        j.string(p.name, hex_lower(h + p.offset, p.size));
    j.end_object();
    j.end_object(); // header
    j.boolean("reserved_bytes_erased", r.reserved_erased);
    j.boolean("header_crc_ok", format::header_crc_ok(h));
    j.number("computed_header_crc", r.computed_header_crc);
    // When the code could not be checked, code_crc_ok is null rather than false, which keeps "not
    // known" apart from "wrong". The computed value is left out in that case, as there is none to
    // show.
    if (r.code_crc_known) {
        j.boolean("code_crc_ok", r.computed_code_crc == format::field(h, format::kCodeCrcOffset));
        j.number("computed_code_crc", r.computed_code_crc);
    } else {
        j.null("code_crc_ok");
    }
    j.boolean("size_ok", r.size_ok);
    j.number("expected_size", r.expected_size);
    // The key is present either way, with null standing for a certificate that could not be read.
    // That alone does not mean unsigned: for an image signed and then encrypted the certificate is
    // hidden in the ciphertext, so the state has to be consulted as well.
    if (r.has_certificate) {
        const image::CertificateInfo& c = r.cert;
        j.begin_object("certificate");
        j.number("version", c.version);
        j.number("cid_mask", c.cid_mask);
        j.number("tag", c.tag);
        j.boolean("constants_ok", c.constants_ok);
        j.number("image_e", c.image_e);
        j.string("image_n_fingerprint", hex_lower(c.image_n_fingerprint, image::kFingerprintSize));
        j.number("root_e", c.root_e);
        j.string("root_n_fingerprint", hex_lower(c.root_n_fingerprint, image::kFingerprintSize));
        j.string("key_hash", hex_lower(c.key_hash, sizeof c.key_hash));
        j.end_object();
    } else {
        j.null("certificate");
    }
    j.end_object();
}

// An input longer than its headers say is read no further; unless the file
// system states its size, only a lower bound is known.
std::string file_size_text(uint64_t size, bool lower_bound) {
    return (lower_bound ? "at least " : "") + std::to_string(size) + " bytes";
}

std::string padded(const std::string& s, size_t width) {
    // At least one space follows the text, whatever its length: a name of 14 characters in a
    // column of 17 gets 3, while one of 17 or more gets a single space. A long entry pushes its
    // line out of alignment but never runs into the next column.
    return s.size() >= width ? s + ' ' : s + std::string(width - s.size(), ' ');
}

void line(std::ostream& os, const std::string& name, const std::string& value,
          const std::string& note = "") {
    // The value is padded just when a note follows, which avoids trailing spaces. The width of 11
    // fits a 32-bit number, 10 characters such as 0x0000001C, and one space.
    os << "  " << padded(name, 17) << (note.empty() ? value : padded(value, 11) + note) << '\n';
}

// What a boot configuration value means, where the number alone does not say.
std::string field_note(const format::HeaderField& f, uint32_t v) {
    // The value a field of this width has when its bytes are all 0xFF, for example 0xFFFF for 2
    // bytes. Such a field is treated as not set, so the eMMC and decimal cases give no note for it
    // instead of decoding meaningless numbers.
    const uint32_t all_ones = f.width == 4 ? 0xFFFFFFFF : f.width == 2 ? 0xFFFF : 0xFF;
    switch (f.meaning) {
    case format::FieldMeaning::Hex:
        break;
    case format::FieldMeaning::EmmcCfg:
        if (v != all_ones) {
            const format::EmmcCfg c = format::unpack_emmc_cfg(v);
            return "drv_delay " + std::to_string(c.drv_delay) + ", sample_delay " +
                   std::to_string(c.sample_delay) + ", clk drv div " +
                   std::to_string(int(c.clk_drv_div)) + ", clk div " +
                   std::to_string(int(c.clk_div));
        }
        break;
    case format::FieldMeaning::EhseDiv:
        return "divider " + std::to_string(format::ehse_divider(uint8_t(v)));
    case format::FieldMeaning::SpeedMode:
        // A mode without a name gives a null pointer; the case then breaks to the empty note, and
        // the line shows the number alone.
        if (const char* name = format::speed_mode_name(v))
            return name;
        break;
    case format::FieldMeaning::KeySize:
        if (v == format::kNoKeySize)
            return "never encrypted";
        return std::to_string(v);
    case format::FieldMeaning::Decimal:
        // Lengths, frequencies and delays read better in decimal.
        if (v != all_ones)
            return std::to_string(v);
        break;
    }
    return "";
}

void inspect_text(std::ostream& os, const std::string& path, const image::ImageReport& r) {
    os << "file: " << path << " (" << file_size_text(r.file_size, r.size_unknown) << ")\n";
    const format::LocatedImage& w = r.where;
    // The burn header is printed before the test for an image header, so a burn image whose offset
    // leads nowhere still shows the values that explain why.
    if (w.is_burn_image) {
        const format::BurnHeader& b = w.burn;
        os << "burn header:\n";
        line(os, "magic", hex32(b.magic), "\"HDRO\"");
        line(os, "image_offset", hex32(b.image_offset),
             b.offset_ok ? "erase unit " + hex32(b.image_offset / 2)
                         : "odd, below 64 or beyond the file: no image there");
        line(os, "pagesize", hex32(b.pagesize),
             b.pagesize == format::kNoPageGeometry ? "not SPI NAND" : std::to_string(b.pagesize));
        line(os, "pagespblock", hex32(b.pagespblock),
             b.pagespblock == format::kNoPageGeometry ? "not SPI NAND" : std::to_string(b.pagespblock));
        line(os, "burn_crc", hex32(b.burn_crc),
             b.crc_ok() ? "matches" : "differs: bytes 0-27 give " + hex32(b.computed_crc));
        // Whether a second copy lies within the file is asked first, because "differs" would be
        // misleading where there was nothing to compare. The place shown is half of image_offset,
        // the start of the second erase unit.
        line(os, "second copy",
             !b.copy_in_file ? "none within the file"
             : b.copy_ok     ? "at " + hex32(b.image_offset / 2) + ": identical"
                             : "at " + hex32(b.image_offset / 2) + ": differs");
    }
    // Everything below reads through the header pointer. This return keeps those reads away from
    // an image that was not found, where the pointer may be null or have fewer than 256 bytes
    // behind it.
    if (r.state == image::ImageState::NoHeader) {
        os << "image: none: " << no_header_reason(w) << '\n';
        return;
    }
    const uint8_t* h = w.data;
    const uint32_t flags = format::field(h, format::kFlagsOffset);
    os << "image header: at offset " << w.offset << ", " << w.size << " bytes\n";
    // Works like the flag in inspect_json, with text in place of nesting: the heading is printed
    // on entering the group, and the line on the reserved bytes on leaving it. That line too needs
    // a field in the table after the last boot configuration field, or it is not printed.
    bool in_boot_config = false;
    for (const format::HeaderField& f : format::header_fields()) {
        if (f.boot_config && !in_boot_config)
            os << "boot configuration:\n";
        if (!f.boot_config && in_boot_config) {
            os << "  " << padded("reserved bytes", 17)
               << "46-47, 124-187: " << (r.reserved_erased ? "all 0xFF" : "not all 0xFF") << '\n';
        }
        in_boot_config = f.boot_config;
        const std::string name = f.name;
        // Fields with several elements are joined on one line, each at its own width, and skip the
        // notes below, which are worded for a single number.
        if (f.count > 1) {
            std::string values;
            for (size_t i = 0; i < f.count; ++i)
                values += (i ? " " : "") + hex_width(format::header_field_value(h, f, i), f.width);
            line(os, name, values);
            continue;
        }
        const uint32_t v = format::header_field_value(h, f);
        // The note by meaning is a starting point; the four names tested next replace it with the
        // result of a check or with spelled-out flags. A field that is renamed in the table would
        // quietly fall back to its general note here.
        std::string note = field_note(f, v);
        if (name == "magic")
            note = v == format::kMagic ? "\"IMGH\"" : "not \"IMGH\"";
        else if (name == "flags")
            note = flag_names(flags);
        else if (name == "code_crc")
            note = !r.code_crc_known
                       ? std::string("not checked: the code is encrypted or cut short")
                   : r.computed_code_crc == v
                       ? std::string("matches the code")
                       : "differs: the code gives " + hex32(r.computed_code_crc);
        else if (name == "header_crc")
            note = r.computed_header_crc == v
                       ? "matches"
                       : "differs: bytes 0-187 give " + hex32(r.computed_header_crc);
        line(os, name, hex_width(v, f.width), note);
    }
    os << "encrypt_info:";
    if (r.encrypt_info_erased) {
        os << " 64 bytes of 0xFF (not encrypted)\n";
    } else {
        os << '\n';
        for (const auto& p : format::kEncryptInfoParts)
            line(os, p.name, hex_lower(h + p.offset, p.size));
    }
    // The size that does not fit is split in two, as in reason(): first a total beyond the boot
    // ROM's 32 bits, where the erase units in front are named because they count towards it, then
    // an ordinary difference. The test for size_ok has to come before both.
    os << "size: " << w.size << " bytes, "
       << (r.size_ok ? std::string("as code_length and flags call for")
           : !format::boot_rom_size(h, w.offset)
               ? "but code_length and flags call for " + std::to_string(r.expected_size) +
                     erase_units_note(w) + beyond_boot_rom_note()
               : "but code_length and flags call for " + std::to_string(r.expected_size))
       << '\n';
    os << "state: " << state_name(r.state) << '\n';
    // In an image both signed and encrypted, a certificate that can be read at all shows the
    // order, since one encrypted along with the code would not be in clear. Without one the order
    // cannot be told from damage, as inspect takes no AES key, and the text further down leaves
    // both possibilities open.
    if (r.has_certificate) {
        const image::CertificateInfo& c = r.cert;
        os << "certificate:"
           << (r.state == image::ImageState::SignedEncrypted
                   ? " in clear after the encrypted code (encrypted, then signed)\n"
                   : "\n");
        line(os, "version", hex_width(c.version, 1));
        // Searches backwards from mask to cid by trying each cid up to the maximum. A mask that
        // none of them produces, such as 0x05, leaves cid at -1, which is printed as "no cid gives
        // this mask" and not as a number.
        int cid = -1;
        for (int i = 0; i <= int(format::kCertMaxCid); ++i) {
            if (c.cid_mask == format::cert_cid_mask(uint8_t(i)))
                cid = i;
        }
        line(os, "cid_mask", hex_width(c.cid_mask, 1),
             cid >= 0 ? "cid " + std::to_string(cid) : "no cid gives this mask");
        line(os, "tag", hex_width(c.tag, 2), c.tag == format::kCertTag ? "\"CM\"" : "not \"CM\"");
        line(os, "image_e", std::to_string(c.image_e));
        line(os, "image_n", hex_lower(c.image_n_fingerprint, image::kFingerprintSize),
             "fingerprint");
        line(os, "root_e", std::to_string(c.root_e));
        line(os, "root_n", hex_lower(c.root_n_fingerprint, image::kFingerprintSize), "fingerprint");
        line(os, "key_hash", hex_lower(c.key_hash, sizeof c.key_hash));
    } else if (r.state == image::ImageState::SignedEncrypted) {
        os << "certificate: encrypted with the code (signed, then encrypted), or damaged\n";
    } else if (r.state == image::ImageState::Signed) {
        os << "certificate: none where the size says it stands\n";
    }
}

// ---------------------------------------------------------------------------
// verify

const char* result_word(const image::CheckResult& c) {
    // Skipped is tested ahead of failed(), so a check that was not asked for reads SKIP. Anything
    // neither skipped nor failed reads PASS. The counts in verify_text use the same two tests and
    // have to stay in step, or the last line would contradict the lines above it.
    return c.outcome == image::Outcome::Skipped ? "SKIP" : c.failed() ? "FAIL" : "PASS";
}

void verify_json(std::ostream& os, const std::string& path, const image::VerifyReport& r) {
    // There is one shape for every image: no early return when the header is missing, because the
    // checks themselves then say what could not be found. An order that does not apply is written
    // as null.
    JsonWriter j(os);
    j.begin_object();
    j.string("file", path);
    j.number("size", r.file_size);
    j.boolean("size_is_lower_bound", r.size_unknown);
    j.boolean("burn_image", r.where.is_burn_image);
    j.number("image_offset", r.where.offset);
    j.string("state", state_name(r.state));
    j.number("flags", r.flags);
    if (const char* o = order_name(r.order))
        j.string("order", o);
    else
        j.null("order");
    j.boolean("order_from_code_tag", r.order_from_tag);
    j.begin_array("checks");
    // The loop variable must stay a reference. reason() finds the check in the list by its
    // address, and with a copy it would run to the end and count later failures as earlier ones.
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
    os << "state: " << state_name(r.state);
    if (r.state != image::ImageState::NoHeader)
        os << " (flags " << hex32(r.flags) << ")";
    os << '\n';
    // The two counts choose the last line, while the exit status comes from r.passed() in
    // cmd_verify. Both rest on the same results, so a change in what counts as failed must reach
    // both.
    size_t failed = 0;
    size_t skipped = 0;
    for (const image::CheckResult& c : r.checks) {
        failed += c.failed() ? 1 : 0;
        skipped += c.outcome == image::Outcome::Skipped ? 1 : 0;
        os << result_word(c) << ' ' << padded(image::check_name(c.id), 16) << reason(c, r) << '\n';
    }
    // The order line is printed for signed and encrypted images that have an order to report, and
    // says how far to trust it: proven by code_tag, concluded from a certificate in clear, or not
    // known.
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
    // Skipped checks are left out of the total that the failures are measured against: with 13
    // checks, 2 skipped and 1 failed, the line reads "1 of 11". The skipped number is mentioned
    // just in the passing case, where a reader might otherwise take the result for a complete one.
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

// Reads the AES key; on failure says why and gives the exit status (65 for a
// wrong size, 1 otherwise), else 0.
int read_aes_key(const Invocation& inv, const std::string& path, SecureBytes& key) {
    // Cleared before and taken after the read for the same reason as in read_input. WrongSize
    // returns from inside the switch because a key of the wrong length is a refused argument; the
    // other failures break and share the status for a failed read.
    clear_failure_reason();
    const format::AesKeyRead read = format::read_aes_key_file(path, key);
    const std::string reason = take_failure_reason();
    switch (read) {
    case format::AesKeyRead::Ok:
        return kExitOk;
    case format::AesKeyRead::OpenFailed:
        say(inv, "cannot open " + path);
        break;
    case format::AesKeyRead::NoMemory:
        say(inv, "not enough memory to read " + path);
        break;
    case format::AesKeyRead::ReadFailed:
        say(inv, "cannot read " + path);
        break;
    case format::AesKeyRead::WrongSize:
        say(inv, reason + " (nothing checked)");
        return kExitRefused;
    }
    return kExitFailed;
}

// What went wrong in decrypt, one text per status.
std::string decrypt_failure(image::DecryptStatus status, const std::string& image_path,
                            const std::string& out_path, const std::string& reason) {
    // Most statuses supply the middle of a sentence that begins with the image path and ends in ";
    // nothing written", so each text has to start with a verb. The cases that return directly have
    // a sentence of their own, because a reason is already at hand or the output is what failed.
    // The Ok case is there to complete the switch: cmd_decrypt calls this for the other statuses.
    const char* why = "";
    switch (status) {
    case image::DecryptStatus::Ok:
        break;
    case image::DecryptStatus::NotAnImage:
        why = "holds no image header (or its burn header points outside the file)";
        break;
    case image::DecryptStatus::NotEncrypted:
        why = "is not encrypted: FLAG_ENCRYPTED is clear";
        break;
    case image::DecryptStatus::BadKeySize:
        why = "cannot be opened with an AES key of neither 16 nor 32 bytes";
        break;
    case image::DecryptStatus::WrongSize:
        if (!reason.empty()) // the sizes pass the boot ROM's 32 bits
            return image_path + " cannot be booted (" + reason + "); nothing written";
        why = "has a size that does not fit its code_length and flags";
        break;
    case image::DecryptStatus::HeaderTag:
        why = "has a header_tag that does not verify with this AES key: another key, or a "
              "changed header";
        break;
    case image::DecryptStatus::CodeTag:
        why = "has a code_tag that does not verify with this AES key in any order: changed "
              "bytes after the header";
        break;
    case image::DecryptStatus::NoMemory:
        why = "is too large for the memory available";
        break;
    case image::DecryptStatus::CryptoError:
        why = "could not be decrypted: the cipher failed";
        break;
    case image::DecryptStatus::OpenFailed:
        return "cannot open " + image_path;
    // A reason that is present is passed on alone, without the path in front, since it names the
    // file already. The fallback is for a failure that left no reason behind.
    case image::DecryptStatus::ReadFailed:
        return reason.empty() ? "cannot read " + image_path : reason;
    case image::DecryptStatus::WriteFailed:
        return reason.empty() ? "cannot write " + out_path : reason;
    }
    return image_path + " " + why + "; nothing written";
}

// Says why a streamed image could not be read; the exit status is 1.
int scan_failed(const Invocation& inv, image::ScanStatus status, const std::string& path,
                const char* what) {
    // The caller clears the reason before the scan starts, so what is taken here belongs to that
    // scan. The argument what is a verb, giving for example "not enough memory to inspect FILE".
    // The call is for a status other than Ok; the remaining enumerators are listed so that the
    // switch stays complete.
    const std::string reason = take_failure_reason();
    switch (status) {
    case image::ScanStatus::ReadFailed:
        say(inv, reason.empty() ? "cannot read " + path : reason);
        break;
    case image::ScanStatus::NoMemory:
    case image::ScanStatus::WriteFailed:
    case image::ScanStatus::Ok:
        say(inv, std::string("not enough memory to ") + what + " " + path);
        break;
    }
    return kExitFailed;
}

} // namespace

int cmd_inspect(const Invocation& inv) {
    // The argument count is not checked here, so the caller has to guarantee one positional
    // argument. A path that is refused ends the command before the file is opened.
    const std::string& path = inv.args[0];
    if (!path_argument(inv, path, "FILE"))
        return kExitRefused;
    InputFile in(path);
    if (!in.open()) {
        say(inv, "cannot open " + path);
        return kExitFailed;
    }
    clear_failure_reason();
    image::FileSource source(in);
    image::ImageReport report;
    if (const image::ScanStatus s = image::inspect_image(source, report);
        s != image::ScanStatus::Ok)
        return scan_failed(inv, s, path, "inspect");
    // The report names the file as the terminal may show it.
    if (inv.json)
        inspect_json(inv.out, without_token_pins(path), report);
    else
        inspect_text(inv.out, shown_text(path), report);
    // Flushed before the message below, so that the report on standard output is complete before
    // the error about a missing header is written.
    inv.out.flush();
    // The report is printed first even when there is no header, because it holds the reason; the
    // exit status is then 1. A damaged image whose header was found still ends with kExitOk.
    if (report.state == image::ImageState::NoHeader) {
        say(inv, path + " holds no image header");
        return kExitFailed;
    }
    return kExitOk;
}

// The cheap refusals come first: paths, then the key hash, then the AES key, and the image last. A
// bad key file is thus reported before any time is spent on a large image.
int cmd_verify(const Invocation& inv) {
    const std::string& path = inv.args[0];
    if (!path_argument(inv, path, "FILE") ||
        (inv.key_hash && !path_argument(inv, *inv.key_hash, "HASHFILE")) ||
        (inv.aes_key && !path_argument(inv, *inv.aes_key, "AESKEY")))
        return kExitRefused;
    // Declared at function level because keys will point into this buffer. Moving it into the
    // block that fills it would leave that pointer dangling during verify_image.
    Bytes key_hash;
    if (inv.key_hash) {
        const ReadStatus read = read_input(inv, *inv.key_hash, key_hash, keys::kKeyHashFileLimit);
        if (read != ReadStatus::Ok)
            return failed_read_exit(read);
    }
    // The read limit stops a file that is too long, but one that is too short gets through it: a
    // file of 31 bytes reads without error and is refused here. verify_image receives just a
    // pointer to the hash and no length, so this check is what guarantees the 32 bytes behind it.
    if (inv.key_hash && key_hash.size() != format::kSha256Size) {
        say(inv, *inv.key_hash + " holds " + std::to_string(key_hash.size()) +
                     " bytes; a key hash file has 32 (nothing checked)");
        return kExitRefused;
    }
    SecureBytes aes_key;
    if (inv.aes_key) {
        if (const int exit = read_aes_key(inv, *inv.aes_key, aes_key); exit != kExitOk)
            return exit;
    }

    // Holds bare pointers and owns nothing. Both buffers must stay alive and keep their size until
    // verify_image returns; an append that made one reallocate would invalidate its pointer. An
    // option that was not given leaves its member untouched.
    image::VerifyKeys keys;
    if (inv.key_hash)
        keys.key_hash = key_hash.data();
    if (inv.aes_key) {
        keys.aes_key = aes_key.data();
        keys.aes_key_size = aes_key.size();
    }
    InputFile in(path);
    if (!in.open()) {
        say(inv, "cannot open " + path);
        return kExitFailed;
    }
    clear_failure_reason();
    image::FileSource source(in);
    image::VerifyReport report;
    if (const image::ScanStatus s = image::verify_image(source, keys, report);
        s != image::ScanStatus::Ok)
        return scan_failed(inv, s, path, "verify");
    // Whether a key is needed is known only once the header has been read, so this test follows
    // the scan. The report is then dropped unprinted, since without the key it would show failures
    // caused by the missing option and not by the image.
    if (!inv.aes_key && (report.state == image::ImageState::Encrypted ||
                         report.state == image::ImageState::SignedEncrypted)) {
        say(inv, path + " is encrypted (FLAG_ENCRYPTED): give its AES key with --aes-key AESKEY "
                        "(nothing checked)");
        return kExitRefused;
    }
    if (inv.json)
        verify_json(inv.out, without_token_pins(path), report);
    else
        verify_text(inv.out, shown_text(path), report);
    inv.out.flush();
    return report.passed() ? kExitOk : kExitFailed;
}

int cmd_decrypt(const Invocation& inv) {
    const std::string& image_path = inv.args[0];
    const std::string& key_path = inv.args[1];
    const std::string& out_path = inv.args[2];
    if (!path_argument(inv, image_path, "IMAGE") || !path_argument(inv, key_path, "AESKEY") ||
        !path_argument(inv, out_path, "OUT"))
        return kExitRefused;
    // Done before any file is read or written: writing the plaintext over the key file would
    // destroy the key that the encrypted image still needs.
    if (same_existing_file(out_path, key_path)) {
        say(inv, "OUT names the AES key file " + key_path + "; nothing written");
        return kExitRefused;
    }
    // The encrypted image would be replaced by its plaintext.
    if (same_existing_file(out_path, image_path)) {
        say(inv, "OUT names the input image " + image_path + "; nothing written");
        return kExitRefused;
    }
    // The key is read before the image is touched, and a wrong size ends here with kExitRefused.
    // Failures that decrypt_image_file reports later give kExitFailed instead.
    SecureBytes aes_key;
    if (const int exit = read_aes_key(inv, key_path, aes_key); exit != kExitOk)
        return exit;

    clear_failure_reason();
    // Filled in by decrypt_image_file and looked at just after success, where it picks the closing
    // message. The initial None leads to the default text, for an image that was encrypted without
    // a signature.
    image::ProtectionOrder order = image::ProtectionOrder::None;
    const image::DecryptStatus status =
        image::decrypt_image_file(image_path, aes_key, out_path, order);
    if (status != image::DecryptStatus::Ok) {
        // The operating system's reason names the file too.
        const std::string reason = take_failure_reason();
        say(inv, decrypt_failure(status, image_path, out_path, reason));
        return kExitFailed;
    }
    // Each message tells the user what the output lacks compared with the image before protection,
    // because the restored file may need another run of encimage or signimage before it is of use.
    switch (order) {
    case image::ProtectionOrder::SignedThenEncrypted:
        say(inv, "wrote the decrypted image to " + out_path +
                     ": signed, then encrypted; flags 0x0C with certificate and signature in "
                     "clear, the signature covering the encrypted header (encimage signs again)");
        break;
    case image::ProtectionOrder::EncryptedThenSigned:
        say(inv, "wrote the decrypted image to " + out_path +
                     ": encrypted, then signed; flags 0x00, certificate and signature left "
                     "out (they signed the ciphertext; signimage signs again)");
        break;
    default:
        say(inv, "wrote the decrypted image to " + out_path +
                     ": flags 0x00 (whether FLAG_CODE_CRC was set is not recorded)");
        break;
    }
    return kExitOk;
}

} // namespace varnolt::cli
