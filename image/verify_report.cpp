/*
 * Turns a verification report into sentences, verdicts and JSON, and runs the file check that
 * produces one. check_image_file reads the key files it is given into VerifyInputs; check_image
 * then opens the image, lets verify_and_inspect fill the report and the facts in one call, and
 * builds the report tree. A step that fails leaves its input, read status and reason in the
 * FileCheck and returns the matching status. summarize walks the checks in report order and joins
 * each with its reason and verdict, and write_verify_json prints those same rows, while
 * write_inspect_json prints the tree.
 */
#include "image/verify_report.h"

#include "common/byte_stream.h"
#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/field_table.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "image/check_names.h"
#include "image/not_an_image.h"
#include "keys/genrotkpub.h"

#include <string>

namespace varnolt::image {
namespace {

// Width 4 suits the 32-bit header fields; the certificate's single bytes go through hex_width with
// width 1.
std::string hex32(uint64_t v) {
    return format::hex_text(v, 4);
}

std::string hex_width(uint32_t v, unsigned width) {
    return format::hex_text(v, width);
}

// Reasons shared by several checks. `after_failure`: an earlier check failed.
std::string common_reason(const CheckResult& c, bool after_failure) {
    // Reached when check_reason has no sentence of its own for the outcome. Outcome::Pass has no
    // case here and would come out as "failed (...)", so check_reason must answer a pass for each
    // CheckId before it falls through to this.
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
        return "failed (" + std::string(outcome_name(c.outcome)) + ")";
    }
}

} // namespace

// Picks the sentence by check first and outcome second, and leaves what is not specific to a check
// to common_reason. `c` has to be an element of r.checks, not a copy, because the end of the
// function finds it by address.
std::string check_reason(const CheckResult& c, const VerifyReport& r) {
    const bool pass = c.outcome == Outcome::Pass;
    const bool mismatch = c.outcome == Outcome::Mismatch;
    // True for a signed and encrypted image whatever its order, so it also covers one whose order
    // is unknown; signed_first narrows it to the one order that changes which bytes the tag and
    // the signature cover.
    const bool both_orders = r.state == ImageState::SignedEncrypted;
    const bool signed_first = r.order == ProtectionOrder::SignedThenEncrypted;
    // What c.stored and c.computed hold depends on the check and on the outcome: usually the field
    // and the recomputed value, but for a bad burn offset `computed` is the file size, and for
    // unknown flags `stored` is the flags and not a size.
    switch (c.id) {
    case CheckId::BurnChecksum:
        if (pass)
            return "burn_crc " + hex32(c.stored) + " matches burn header bytes 0-27";
        if (mismatch)
            return "burn_crc " + hex32(c.stored) + ", but burn header bytes 0-27 give " +
                   hex32(c.computed);
        break;
    case CheckId::BurnOffset:
        // image_offset spans two erase units, so half of it is the size of one: an offset of 8192
        // bytes is reported as two units of 4096.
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
        // Answered here because the common NotReached sentence speaks of an image that cannot be
        // located, while what is absent in this case is only the second burn header.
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
        // No header_crc could be read from so short an image, so the sentence gives the image's
        // size from r.where and leaves c.stored and c.computed alone.
        if (c.outcome == Outcome::TooShort)
            return "the image has " + std::to_string(r.where.size) +
                   " bytes, fewer than its 256-byte header";
        break;
    case CheckId::ImageSize:
        if (pass)
            return std::to_string(c.stored) + " bytes, as code_length and flags " + hex32(r.flags) +
                   " call for";
        // Has to stand before the general WrongSize case, which would otherwise take this outcome
        // and drop the notes on erase units and the boot ROM. The null test comes first since
        // boot_rom_size is handed the image bytes.
        if (c.outcome == Outcome::WrongSize && r.where.data != nullptr &&
            !format::boot_rom_size(r.where.data, r.where.offset))
            return "code_length and flags " + hex32(r.flags) + " call for " +
                   std::to_string(c.computed) + " bytes" + erase_units_note(r.where) +
                   beyond_boot_rom_note();
        if (c.outcome == Outcome::WrongSize)
            return std::to_string(c.stored) + " bytes, but code_length and flags " +
                   hex32(r.flags) + " call for " + std::to_string(c.computed);
        // For this outcome `stored` carries the flags. compared_values leaves it out for the same
        // reason: flags set against a byte count would mean nothing.
        if (c.outcome == Outcome::UnknownFlags)
            return "flags " + hex32(c.stored) +
                   " is none of the values the tools write (0x00, 0x01, 0x14, 0x0C, 0x1C)";
        if (c.outcome == Outcome::TooShort)
            return "the image has " + std::to_string(c.stored) + " bytes, fewer than 256";
        break;
    case CheckId::KeySize:
        if (pass)
            return "key_size " + std::to_string(c.stored) + " matches the AES key";
        // The stored field is printed in hex and the key's length in decimal, so a key_size of 32
        // beside a 16-byte key reads as hex 20 against 16.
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
        // GCM with a 12-byte IV starts from a counter block of the IV followed by a 32-bit
        // big-endian 1, which is the 00 00 00 01 named here. The outcome is kept apart from a
        // mismatch, which points to the key or to changed bytes.
        if (c.outcome == Outcome::BadCounter)
            return "the 4 bytes after header_iv are not 00 00 00 01";
        break;
    case CheckId::CodeTag:
        // signed_first must be tested before both_orders: an image signed and then encrypted makes
        // both true, and the other sequence would describe it as encrypted first.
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
        // Unpacks `stored` back into the four certificate bytes, lowest byte first: bytes 02 07 43
        // 4D arrive as 0x4D430702 and give cid mask 07. The write fills the whole array, so it
        // stays in bounds only while kCertVersionOffset is 0.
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
        // The common Skipped sentence says that the image is not signed, which need not be so
        // here: this check is also skipped when no key hash was given to compare with.
        if (c.outcome == Outcome::Skipped)
            return "not checked (no --key-hash given)";
        break;
    // The signed part, bytes 0-523, and the 256 signature bytes 524-779 together make up the
    // 780-byte certificate. The root key that verifies them lies inside the signed part, so a pass
    // shows only that the certificate agrees with itself; the KeyHash check ties that root key to
    // an expected one.
    case CheckId::CertSignature:
        if (pass)
            return "the certificate's root key signed certificate bytes 0-523";
        if (mismatch)
            return "certificate bytes 524-779 do not verify with the certificate's root key";
        if (c.outcome == Outcome::BadKey)
            return "the certificate's root key numbers form no RSA key";
        // RSA verification raises the signature to the public exponent. With exponent 1 the result
        // is the signature itself, so a padded hash would pass as its own signature; the exponent
        // is therefore reported as a failure of its own and not as a mismatch.
        if (c.outcome == Outcome::WeakExponent)
            return "root_e " + std::to_string(c.stored) + " is not a usable public exponent " +
                   "(odd, at least 3): with it any signature would verify";
        break;
    case CheckId::ImageSignature: {
        // Built before the outcome is looked at because the pass and the mismatch sentence both
        // end with it. An image signed first was signed in clear, so its signature covers bytes
        // that differ from those in the file; a signed image without encryption takes the second
        // wording, as does one whose order is unknown.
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
        // The crc is compared whether or not the flag is set. With the flag clear the note goes on
        // both the pass and the mismatch sentence, so that a reader does not take a wrong code_crc
        // for something the boot ROM would refuse.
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
        // Names the code as the unreadable part, where the common sentence says only that "it" is
        // encrypted.
        if (c.outcome == Outcome::Undecrypted)
            return "not checked: the code is encrypted and code_tag did not verify";
        break;
    }
    }
    // Looks only at the checks before this one, since the sentence sends the reader to the
    // failures above. The loop stops at the element whose address is that of `c`; a copy would
    // never match, and failures further down would count as well.
    bool after_failure = false;
    for (const CheckResult& e : r.checks) {
        if (&e == &c)
            break;
        after_failure = after_failure || e.failed();
    }
    return common_reason(c, after_failure);
}

// Returns null for an image that has no order to speak of, so a caller must test the result before
// using it as a string; write_verify_json turns it into a JSON null.
const char* order_name(ProtectionOrder o) {
    switch (o) {
    case ProtectionOrder::None:
        return nullptr;
    case ProtectionOrder::SignedThenEncrypted:
        return "signed, then encrypted";
    case ProtectionOrder::EncryptedThenSigned:
        return "encrypted, then signed";
    case ProtectionOrder::Unknown:
        break;
    }
    return "unknown";
}

// Only Skipped becomes NotChecked. Outcomes such as NotReached, NoKey and Undecrypted are also
// worded "not checked", but their verdict is left to failed().
CheckVerdict check_verdict(const CheckResult& c) {
    return c.outcome == Outcome::Skipped ? CheckVerdict::NotChecked
           : c.failed()                  ? CheckVerdict::Fail
                                         : CheckVerdict::Pass;
}

const char* verdict_word(CheckVerdict v) {
    switch (v) {
    case CheckVerdict::Pass:
        return "PASS";
    case CheckVerdict::Fail:
        return "FAIL";
    case CheckVerdict::NotChecked:
        break;
    }
    return "SKIP";
}

namespace {

// The state alone settles the words except for a signed and encrypted image, which leaves the
// first switch and is told apart by its order.
StateWords state_words(const VerifyReport& r) {
    switch (r.state) {
    case ImageState::NoHeader:
        return StateWords::NoHeader;
    case ImageState::Plain:
        return StateWords::Plain;
    case ImageState::Signed:
        return StateWords::Signed;
    case ImageState::Encrypted:
        return StateWords::Encrypted;
    case ImageState::SignedEncrypted:
        break;
    }
    switch (r.order) {
    case ProtectionOrder::SignedThenEncrypted:
        return StateWords::SignedThenEncrypted;
    case ProtectionOrder::EncryptedThenSigned:
        return StateWords::EncryptedThenSigned;
    // Takes in Unknown, and None too should a report carry it with this state: both layers are
    // named without claiming which came first.
    default:
        return StateWords::SignedAndEncrypted;
    }
}

// The two numbers a failed comparison set against each other.
void compared_values(const CheckResult& c, CheckRow& row) {
    const bool mismatch = c.outcome == Outcome::Mismatch;
    // row.compared is set only after the switch, so a check without two numbers to set side by
    // side, or one with another outcome, returns early and leaves the row's pair untouched.
    switch (c.id) {
    case CheckId::BurnChecksum:
    case CheckId::HeaderCrc:
    case CheckId::CodeCrc:
        if (!mismatch)
            return;
        row.found = hex32(c.stored);
        row.expected = hex32(c.computed);
        break;
    case CheckId::ImageSize:
        // ImageSize reports a wrong length as WrongSize, not Mismatch, so the shared `mismatch`
        // flag would miss it.
        if (c.outcome != Outcome::WrongSize)
            return;
        row.found = std::to_string(c.stored);
        row.expected = std::to_string(c.computed);
        break;
    // Both numbers are decimal here so that they can be read against each other, unlike the reason
    // text, which prints the stored key_size in hex.
    case CheckId::KeySize:
        if (!mismatch)
            return;
        row.found = std::to_string(c.stored);
        row.expected = std::to_string(c.computed);
        break;
    default:
        return;
    }
    row.compared = true;
}

} // namespace

// will_boot comes from the report's own passed() and is not derived from the counts gathered
// below. Rows keep the order of r.checks, so an index into one is an index into the other.
VerifySummary summarize(const VerifyReport& r) {
    VerifySummary s;
    s.will_boot = r.passed();
    s.state = state_words(r);
    s.burn_image = r.where.is_burn_image;
    s.rows.reserve(r.checks.size());
    for (const CheckResult& c : r.checks) {
        CheckRow row;
        row.id = c.id;
        row.name = check_name(c.id);
        row.verdict = check_verdict(c);
        row.outcome = outcome_name(c.outcome);
        row.reason = check_reason(c, r);
        compared_values(c, row);
        // Read before the row is pushed, so the current size is the index this row will get: a
        // first failure in the third check finds two rows and stores 2. A negative value means
        // that nothing has failed yet, and later failures leave the index alone.
        if (row.verdict == CheckVerdict::Fail && s.first_failure < 0)
            s.first_failure = int(s.rows.size());
        if (row.verdict == CheckVerdict::Fail)
            ++s.failed;
        if (row.verdict == CheckVerdict::NotChecked)
            ++s.skipped;
        s.rows.push_back(std::move(row));
    }
    return s;
}

// The checks and "passed" are taken from summarize, so the JSON cannot differ from the summary in
// verdicts or wording. The order is written as null when the image has none, which keeps the key
// present in the output.
void write_verify_json(std::ostream& os, const std::string& file, const VerifyReport& r) {
    JsonWriter j(os);
    j.begin_object();
    j.string("file", file);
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
    const VerifySummary summary = summarize(r);
    j.begin_array("checks");
    for (const CheckRow& row : summary.rows) {
        j.begin_object();
        j.string("check", row.name);
        j.string("result", verdict_word(row.verdict));
        j.string("outcome", row.outcome);
        j.string("reason", row.reason);
        j.end_object();
    }
    j.end_array();
    j.boolean("passed", summary.will_boot);
    j.end_object();
}

// Writes the children of `tree` as members of an object the caller has already opened; the root's
// own key and kind are not written. A section opens its object, recurses and closes it, so the
// depth of the calls follows the nesting of the tree.
void write_tree_json(JsonWriter& j, const ReportEntry& tree) {
    for (const ReportEntry& e : tree.entries) {
        // Skipping a section marked TextOnly leaves out its children too, because the recursion
        // never enters it.
        if (e.shown == ReportEntry::Shown::TextOnly)
            continue;
        const char* key = e.key.c_str();
        switch (e.kind) {
        case ReportEntry::Kind::Section:
            j.begin_object(key);
            write_tree_json(j, e);
            j.end_object();
            break;
        case ReportEntry::Kind::Null:
            j.null(key);
            break;
        case ReportEntry::Kind::Bool:
            j.boolean(key, e.flag);
            break;
        case ReportEntry::Kind::Number:
            j.number(key, e.number);
            break;
        // Array elements have no name, so they are written with a null key; the same goes for the
        // strings below.
        case ReportEntry::Kind::Numbers:
            j.begin_array(key);
            for (uint64_t n : e.numbers)
                j.number(nullptr, n);
            j.end_array();
            break;
        case ReportEntry::Kind::String:
            j.string(key, e.string);
            break;
        case ReportEntry::Kind::Strings:
            j.begin_array(key);
            for (const std::string& s : e.strings)
                j.string(nullptr, s);
            j.end_array();
            break;
        }
    }
}

// The tree's top entries become siblings of "file" instead of sitting under a key of their own, so
// an entry keyed "file" at that level would give the object a duplicate member.
void write_inspect_json(std::ostream& os, const std::string& file, const ReportEntry& tree) {
    JsonWriter j(os);
    j.begin_object();
    j.string("file", file);
    write_tree_json(j, tree);
    j.end_object();
}

bool needs_aes_key(const VerifyReport& r) {
    return r.state == ImageState::Encrypted || r.state == ImageState::SignedEncrypted;
}

// The returned keys point into this object's buffers and own nothing, so the VerifyInputs must
// outlive them and stay unchanged while they are in use. A key counts as given only by its has_
// flag, not by its buffer holding bytes.
VerifyKeys VerifyInputs::keys() const {
    VerifyKeys keys;
    if (has_key_hash)
        keys.key_hash = key_hash.data();
    if (has_aes_key) {
        keys.aes_key = aes_key.data();
        keys.aes_key_size = aes_key.size();
    }
    return keys;
}

namespace {

// A failed input: which, how its read went, and why: the reason given, else
// the file's own (the operating system's, or a file past its format's limit).
FileCheckStatus input_failed(FileCheck& out, FileCheckStatus status, VerifyInput input,
                             ReadStatus read, Reason reason = {}, const Reason& file = {}) {
    // Returns the status it was given, so a caller can record the failure and return in one
    // statement. The given reason has to be stored before keep() offers the file's, as the
    // assignment would overwrite what was kept.
    out.input = input;
    out.read = read;
    out.reason = std::move(reason);
    out.reason.keep(file);
    return status;
}

// Opens `in`, waiting on `cancel` when given.
bool open_input(InputFile& in, const CancelSignal* cancel) {
    // The signal has to be attached before open(), because opening can itself block, as it does on
    // a pipe that has no writer yet.
    if (cancel != nullptr)
        in.wait_with(*cancel);
    return in.open();
}

// A null signal means that the caller cannot cancel.
bool cancelled(const CancelSignal* cancel) {
    return cancel != nullptr && cancel->cancelled();
}

} // namespace

// Reads a key hash of exactly 32 raw bytes. A file holding the hash as 64 hex digits ends in
// KeyHashWrongSize, whether the read limit or the length test below stops it.
FileCheckStatus read_key_hash_input(const char* path, VerifyInputs& in, FileCheck& out,
                                    const CancelSignal* cancel) {
    constexpr VerifyInput kInput = VerifyInput::KeyHash;
    InputFile file(path);
    const ReadStatus read = open_input(file, cancel)
                                ? file.read(in.key_hash, keys::kKeyHashFileLimit)
                                : ReadStatus::OpenFailed;
    // Tested before the read status, so that a cancelled read is reported as Cancelled whatever
    // status it came back with, even Ok.
    if (cancelled(cancel))
        return input_failed(out, FileCheckStatus::Cancelled, kInput, read);
    switch (read) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::NoMemory:
        return input_failed(out, FileCheckStatus::NoMemory, kInput, read, {}, file.reason());
    case ReadStatus::TooLarge:
        return input_failed(out, FileCheckStatus::KeyHashWrongSize, kInput, read, {},
                            file.reason());
    case ReadStatus::OpenFailed:
    case ReadStatus::ReadFailed:
        return input_failed(out, FileCheckStatus::KeyHashUnreadable, kInput, read, {},
                            file.reason());
    }
    // A successful read says only that the file kept within the limit. A file of 31 bytes gets
    // this far and is refused here, which ensures that the hash keys() passes on is full length.
    if (in.key_hash.size() != format::kSha256Size)
        return input_failed(out, FileCheckStatus::KeyHashWrongSize, kInput, read,
                            Reason("%1 holds %2 bytes; a key hash file has 32",
                                   {path, std::to_string(in.key_hash.size())}));
    // Set last, so that a failure above returns without marking the buffer's contents as a key
    // hash.
    in.has_key_hash = true;
    return FileCheckStatus::Ok;
}

// Translates the outcome of format::read_aes_key into the FileCheckStatus and ReadStatus pair that
// the key hash path also reports. The file is handed over unopened, so only the cancel signal is
// attached here.
FileCheckStatus read_aes_key_input(const char* path, VerifyInputs& in, FileCheck& out,
                                   const CancelSignal* cancel) {
    constexpr VerifyInput kInput = VerifyInput::AesKey;
    InputFile file(path);
    if (cancel != nullptr)
        file.wait_with(*cancel);
    const format::AesKeyResult result = format::read_aes_key(file, path, in.aes_key);
    const format::AesKeyRead read = result.status;
    if (cancelled(cancel))
        return input_failed(out, FileCheckStatus::Cancelled, kInput, ReadStatus::Ok);
    switch (read) {
    case format::AesKeyRead::Ok:
        break;
    case format::AesKeyRead::NoMemory:
        return input_failed(out, FileCheckStatus::NoMemory, kInput, ReadStatus::NoMemory, {},
                            result.reason);
    // The read status stays Ok because reading did not fail; the length is what was refused, and
    // the reason comes from read_aes_key.
    case format::AesKeyRead::WrongSize:
        return input_failed(out, FileCheckStatus::AesKeyWrongSize, kInput, ReadStatus::Ok, {},
                            result.reason);
    case format::AesKeyRead::OpenFailed:
        return input_failed(out, FileCheckStatus::AesKeyUnreadable, kInput, ReadStatus::OpenFailed,
                            {}, result.reason);
    case format::AesKeyRead::ReadFailed:
        return input_failed(out, FileCheckStatus::AesKeyUnreadable, kInput, ReadStatus::ReadFailed,
                            {}, result.reason);
    }
    in.has_aes_key = true;
    return FileCheckStatus::Ok;
}

// Returns the first obstacle in a fixed sequence: opening, cancelling, reading, a needed AES key,
// memory for the tree, and last a file that has no image header. `out` is filled along the way, so
// the later failures still leave a verification report in it.
FileCheckStatus check_image(const char* image, const VerifyInputs& inputs, FileCheck& out,
                            const CancelSignal* cancel) {
    constexpr VerifyInput kInput = VerifyInput::Image;
    // One reading for both reports: a pipe gives its bytes once, and the
    // verdict and the fields must describe the same ones.
    InputFile in(image);
    // A cancelled wait also makes the open fail, so the signal decides which of the two is
    // reported.
    if (!open_input(in, cancel))
        return input_failed(
            out, cancelled(cancel) ? FileCheckStatus::Cancelled : FileCheckStatus::ImageOpenFailed,
            kInput, ReadStatus::OpenFailed, {}, in.reason());
    FileSource source(in);
    // `source` reads through `in`, and in.reason() is asked for after the scan, so the file object
    // has to stay alive beyond this call. The pointers from keys() refer to the caller's `inputs`.
    const ScanStatus s = verify_and_inspect(source, inputs.keys(), out.verify, out.facts);
    if (cancelled(cancel))
        return input_failed(out, FileCheckStatus::Cancelled, kInput, ReadStatus::Ok);
    // A status other than Ok and ReadFailed is reported as NoMemory, so a new ScanStatus value
    // needs its own branch here.
    if (s != ScanStatus::Ok)
        return s == ScanStatus::ReadFailed
                   ? input_failed(out, FileCheckStatus::ImageReadFailed, kInput,
                                  ReadStatus::ReadFailed, {}, in.reason())
                   : input_failed(out, FileCheckStatus::NoMemory, kInput, ReadStatus::NoMemory);
    // Whether a key is needed is known only from the scanned state, so this cannot be tested
    // before the image is read. It returns before the report tree is built.
    if (!inputs.has_aes_key && needs_aes_key(out.verify))
        return input_failed(out, FileCheckStatus::EncryptedWithoutKey, kInput, ReadStatus::Ok,
                            Reason("%1 is encrypted (FLAG_ENCRYPTED): give its AES key", {image}));
    if (!build_report_tree(out.facts, out.tree))
        return input_failed(out, FileCheckStatus::NoMemory, kInput, ReadStatus::NoMemory);
    // The checks ran and say what fails; the file is called what it is.
    if (out.verify.state == ImageState::NoHeader) {
        // This comes after the tree is built, so a caller that gets NotAnImage still has both the
        // checks and the fields to show. Without located bytes to look at, the reason falls back
        // to the general words.
        const format::LocatedImage& where = out.verify.where;
        return input_failed(out, FileCheckStatus::NotAnImage, kInput, ReadStatus::Ok,
                            where.data != nullptr ? not_an_image(image, where.data, where.size)
                                                  : Reason(kNotAnImageWords, {image}));
    }
    return FileCheckStatus::Ok;
}

namespace {

// A null key path means that the key was not given. The key files are read first, so a bad one
// ends the check before the image is opened, and with two bad ones the key hash is the one
// reported. `inputs` lives here because the keys passed to the scan point into it.
FileCheckStatus check_files(const char* image, const char* key_hash, const char* aes_key,
                            FileCheck& out, const CancelSignal* cancel) {
    VerifyInputs inputs;
    if (key_hash != nullptr) {
        if (const FileCheckStatus s = read_key_hash_input(key_hash, inputs, out, cancel);
            s != FileCheckStatus::Ok)
            return s;
    }
    if (aes_key != nullptr) {
        if (const FileCheckStatus s = read_aes_key_input(aes_key, inputs, out, cancel);
            s != FileCheckStatus::Ok)
            return s;
    }
    return check_image(image, inputs, out, cancel);
}

} // namespace

FileCheckStatus check_image_file(const char* image, const char* key_hash, const char* aes_key,
                                 FileCheck& out, const CancelSignal* cancel) {
    return check_files(image, key_hash, aes_key, out, cancel);
}

} // namespace varnolt::image
