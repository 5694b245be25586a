/*
 * Turns the findings of an image inspection into one tree of report entries that serves both the
 * JSON and the text output, each entry marked for either or both. build() writes the top level and
 * asks one method per section for the nested parts. Those decode the raw header or certificate
 * bytes through field description tables, and field_entry() gives each decoded field its value,
 * its text and a note. A note comes first from the findings, such as whether a checksum matches,
 * and otherwise from the field's described meaning. A failed fingerprint hash is remembered across
 * sections and becomes the return value of build() once the header has been reported.
 */
#include "image/image_inspect_report.h"

#include "common/json_writer.h"
#include "format/boot_config.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "image/check_names.h"

#include <functional>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

using Kind = ReportEntry::Kind;
using Shown = ReportEntry::Shown;

// Base of the helpers below. It sets only identity, kind and visibility, so the caller must fill
// the value member that belongs to the kind: flag, number, string, numbers, strings or entries.
ReportEntry entry(const std::string& key, const std::string& label, Kind kind,
                  Shown shown = Shown::Both) {
    ReportEntry e;
    e.key = key;
    e.label = label;
    e.kind = kind;
    e.shown = shown;
    return e;
}

// The text goes with the section's own heading; the children are pushed into entries afterwards by
// the caller.
ReportEntry section(const std::string& key, const std::string& label,
                    const std::string& text = "") {
    ReportEntry e = entry(key, label, Kind::Section);
    e.text = text;
    return e;
}

// Facts that only the JSON report states, for scripts.
ReportEntry json_null(const std::string& key) {
    return entry(key, key, Kind::Null, Shown::JsonOnly);
}
// The key doubles as the label here and in its neighbours, since the text report is not meant to
// show these entries.
ReportEntry json_bool(const std::string& key, bool v) {
    ReportEntry e = entry(key, key, Kind::Bool, Shown::JsonOnly);
    e.flag = v;
    return e;
}
ReportEntry json_number(const std::string& key, uint64_t v) {
    ReportEntry e = entry(key, key, Kind::Number, Shown::JsonOnly);
    e.number = v;
    return e;
}
ReportEntry json_string(const std::string& key, const std::string& v) {
    ReportEntry e = entry(key, key, Kind::String, Shown::JsonOnly);
    e.string = v;
    return e;
}

// A sentence that only the text report says, for people.
ReportEntry text_line(const std::string& key, const std::string& label, const std::string& text) {
    // Uses a key of its own or one that a JSON-only entry also has: "state" occurs twice at the
    // top level, once for each output. Making such a line visible in both would put a duplicate
    // key into the JSON.
    ReportEntry e = entry(key, label, Kind::String, Shown::TextOnly);
    e.string = text;
    e.text = text;
    return e;
}

std::string decimal(uint64_t v) {
    return std::to_string(v);
}

// What a number means, where its field's description says it needs a note.
std::string meaning_note(const FieldDescription& f, uint32_t v) {
    // The value of a field with every bit set, as erased flash reads: 0xFF for one byte, 0xFFFF
    // for two. Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t all_ones = f.size >= 4 ? 0xFFFFFFFF : (uint32_t(1) << (8 * f.size)) - 1;
    switch (f.meaning) {
    case FieldMeaning::None:
        break;
    // An all-ones value gets no decimal note, so the field stands with its hex text alone.
    case FieldMeaning::Decimal:
        // Lengths, frequencies and delays read better in decimal.
        if (v != all_ones)
            return decimal(v);
        break;
    case FieldMeaning::KeySize:
        return v == kNoKeySize ? "never encrypted" : decimal(v);
    case FieldMeaning::EmmcCfg:
        // All ones is not unpacked, which would present an unset field as real delays and
        // dividers.
        if (v != all_ones) {
            const EmmcCfg c = unpack_emmc_cfg(v);
            return "drv_delay " + decimal(c.drv_delay) + ", sample_delay " +
                   decimal(c.sample_delay) + ", clk drv div " + decimal(int(c.clk_drv_div)) +
                   ", clk div " + decimal(int(c.clk_div));
        }
        break;
    case FieldMeaning::EhseDiv:
        return "divider " + decimal(ehse_divider(uint8_t(v)));
    // A value without a known name falls through to the empty note, leaving just the hex text.
    case FieldMeaning::SpeedMode:
        if (const char* name = speed_mode_name(v))
            return name;
        break;
    case FieldMeaning::PageGeometry:
        return v == kNoPageGeometry ? "not SPI NAND" : decimal(v);
    }
    return "";
}

// What the report adds to a field, from what was found besides its bytes;
// empty where its description's meaning says enough.
using FactNote = std::function<std::string(size_t offset, uint32_t value)>;

std::string no_fact(size_t, uint32_t) {
    return "";
}

// A field as its description says to show it: its number or bytes for JSON;
// for people in hex, decimal or bytes, with what the number means. Clears
// `hashed` when a fingerprint cannot be computed.
ReportEntry field_entry(const FieldValue& v, const FactNote& fact, bool& hashed) {
    const FieldDescription& f = *v.field;
    // Number is the starting kind, which the Number and Hex cases keep; the other cases replace
    // it.
    ReportEntry e = entry(f.name, f.name, Kind::Number);
    switch (f.show) {
    case FieldShow::Number:
        e.number = v.numbers.front();
        e.text = decimal(e.number);
        break;
    case FieldShow::Hex:
        e.number = v.numbers.front();
        e.text = hex_text(e.number, f.size);
        // A note from the findings wins over the general meaning. The fact function has to return
        // an empty string for offsets it does not know, or meaning_note() is never asked.
        e.note = fact(f.offset, v.numbers.front());
        if (e.note.empty())
            e.note = meaning_note(f, v.numbers.front());
        break;
    case FieldShow::Words:
        e.kind = Kind::Numbers;
        // One field holding several numbers: JSON gets them as a list, people get them in hex with
        // single spaces between, and no note is made.
        for (uint32_t n : v.numbers) {
            e.numbers.push_back(n);
            e.text += (e.text.empty() ? "" : " ") + hex_text(n, f.size);
        }
        break;
    case FieldShow::Bytes:
        e.kind = Kind::String;
        e.string = hex_lower(v.bytes.data(), v.bytes.size());
        e.text = e.string;
        break;
    case FieldShow::Fingerprint: {
        // JSON says what the value is in its key; the text in a note.
        uint8_t digest[kSha256Size];
        // Once a hash has failed, the && skips all later ones and hashed stays false. The digest
        // is then uninitialised, which is why it is read below only while hashed is true.
        hashed = hashed && sha256(v.bytes.data(), v.bytes.size(), digest) == 0;
        e.kind = Kind::String;
        e.key = std::string(f.name) + "_fingerprint";
        // Only the first kFingerprintSize bytes of the digest are shown, enough to compare two
        // values without printing the field itself.
        e.string = hashed ? hex_lower(digest, kFingerprintSize) : std::string();
        e.text = e.string;
        e.note = "fingerprint";
        break;
    }
    }
    return e;
}

// The flags bits by name, lowest first; unknown bits in hex.
std::string flag_names(uint32_t flags) {
    std::string s;
    // Each named bit is cleared from rest as it is printed, so what remains is exactly the bits
    // without a name. Two known bits and one unknown give "A | B | unknown bits 0x...", and zero
    // gives "none".
    uint32_t rest = flags;
    for (const auto& b : kFlagNames) {
        if (flags & b.bit) {
            s += (s.empty() ? "" : " | ") + std::string(b.name);
            rest &= ~b.bit;
        }
    }
    if (rest != 0)
        s += (s.empty() ? "" : " | ") + std::string("unknown bits ") + hex_text(rest, 4);
    return s.empty() ? "none" : s;
}

// The same names as a list for scripts. Bits without a name are not listed here; they show only in
// the number of the flags field.
ReportEntry flag_list(uint32_t flags) {
    ReportEntry e = entry("flag_names", "flag_names", Kind::Strings, Shown::JsonOnly);
    for (const auto& b : kFlagNames)
        if (flags & b.bit)
            e.strings.push_back(b.name);
    return e;
}

// Why no image header was found where the image should start.
std::string no_header_reason(const LocatedImage& w) {
    // The tests run from the least to the most that is there: no data at all, then too few bytes
    // for a header, then a full header's worth that is not recognised. The last message is true
    // only because the first two cases have returned.
    if (w.data == nullptr)
        return "the burn header points outside the file";
    if (w.size < kHeaderSize)
        return decimal(w.size) + " bytes, fewer than a 256-byte header";
    return "no image header at offset " + decimal(w.offset) +
           ": the first 4 bytes are not \"IMGH\" and header_crc does not match bytes 0-187";
}

// The tree of one report, section by section.
class TreeBuilder {
  public:
    explicit TreeBuilder(const ImageReport& r) : r_(r) {}
    bool build(ReportEntry& tree);

  private:
    // Appends one entry per field in table order. Table offsets count from data, so it must point
    // to the start of the structure that the table describes and hold all of it.
    void add_fields(std::vector<ReportEntry>& to, const uint8_t* data, FieldTable table,
                    const FactNote& fact = no_fact) {
        for (const FieldValue& v : decode_fields(data, table))
            to.push_back(field_entry(v, fact, hashed_));
    }
    ReportEntry burn_section();
    ReportEntry header_section();
    ReportEntry boot_config_section();
    ReportEntry encrypt_info_section();
    ReportEntry certificate_section();
    ReportEntry size_line();

    // Held by reference: the report must outlive the builder. The tree itself receives copies and
    // does not depend on it.
    const ImageReport& r_;
    bool hashed_ = true; // every fingerprint could be computed
};

ReportEntry TreeBuilder::burn_section() {
    const BurnHeader& b = r_.where.burn;
    ReportEntry s = section("burn_header", "burn header");
    add_fields(s.entries, b.bytes, burn_header_fields(), [&b](size_t offset, uint32_t) {
        switch (offset) {
        case kBurnMagicOffset:
            return std::string("\"HDRO\"");
        case kImageOffsetOffset:
            // The erase unit is half of image_offset, because the image follows two units that
            // each begin with a burn header. An image_offset of 0x20000 gives an erase unit of
            // 0x10000.
            return b.offset_ok ? "erase unit " + hex_text(b.image_offset / 2, 4)
                               : "odd, below 64 or beyond the file: no image there";
        case kBurnCrcOffset:
            return b.crc_ok() ? "matches"
                              : "differs: bytes 0-27 give " + hex_text(b.computed_crc, 4);
        default:
            return std::string();
        }
    });
    s.entries.push_back(json_bool("burn_crc_ok", b.crc_ok()));
    s.entries.push_back(json_number("computed_burn_crc", b.computed_crc));
    s.entries.push_back(json_bool("image_offset_ok", b.offset_ok));
    s.entries.push_back(json_bool("second_copy_ok", b.copy_ok));
    // The second copy starts one erase unit into the file, so its position is the same half of
    // image_offset. The text is used only when copy_in_file says that the position can be read.
    const std::string unit = "at " + hex_text(b.image_offset / 2, 4);
    s.entries.push_back(text_line("second_copy", "second copy",
                                  !b.copy_in_file ? "none within the file"
                                  : b.copy_ok     ? unit + ": identical"
                                                  : unit + ": differs"));
    return s;
}

ReportEntry TreeBuilder::header_section() {
    const uint8_t* h = r_.where.data;
    ReportEntry s =
        section("header", "image header",
                "at offset " + decimal(r_.where.offset) + ", " + decimal(r_.where.size) + " bytes");
    const ImageReport& r = r_;
    // Offsets are compared with the header's own constants, so the function works for any image
    // header field whatever its place in the table.
    const FactNote fact = [&r](size_t offset, uint32_t v) {
        switch (offset) {
        case kMagicOffset:
            return std::string(v == kMagic ? "\"IMGH\"" : "not \"IMGH\"");
        case kFlagsOffset:
            return flag_names(v);
        case kCodeCrcOffset:
            // code_crc_known must be tested first: without it computed_code_crc is still its
            // initial 0, and comparing would report a false match or difference.
            return !r.code_crc_known ? "not checked: the code is encrypted or cut short"
                   : r.computed_code_crc == v
                       ? "matches the code"
                       : "differs: the code gives " + hex_text(r.computed_code_crc, 4);
        case kHeaderCrcOffset:
            return r.computed_header_crc == v
                       ? "matches"
                       : "differs: bytes 0-187 give " + hex_text(r.computed_header_crc, 4);
        default:
            return std::string();
        }
    };
    bool boot_config_added = false;
    // Fields are added one at a time, as tables of length 1, so that other entries can be slipped
    // in between them. This relies on the table being sorted by offset.
    for (const FieldDescription& f : image_header_fields()) {
        // The boot configuration stands between key_size and header_crc.
        if (f.offset >= kBootConfigEnd && !boot_config_added) {
            s.entries.push_back(boot_config_section());
            boot_config_added = true;
        }
        add_fields(s.entries, h, FieldTable{&f, 1}, fact);
        if (f.offset == kFlagsOffset)
            s.entries.push_back(flag_list(le32_at(h, kFlagsOffset)));
    }
    s.entries.push_back(encrypt_info_section());
    return s;
}

ReportEntry TreeBuilder::boot_config_section() {
    ReportEntry s = section("boot_config", "boot configuration");
    add_fields(s.entries, r_.where.data, boot_config_fields());
    std::string ranges;
    // Ranges are printed with both ends included, hence the minus 1: offset 4 with size 3 reads
    // "4-6".
    for (const ByteRange& b : kReservedHeaderBytes)
        ranges +=
            (ranges.empty() ? "" : ", ") + decimal(b.offset) + "-" + decimal(b.offset + b.size - 1);
    s.entries.push_back(
        text_line("reserved_bytes", "reserved bytes",
                  ranges + ": " + (r_.reserved_erased ? "all 0xFF" : "not all 0xFF")));
    return s;
}

ReportEntry TreeBuilder::encrypt_info_section() {
    const bool erased = r_.encrypt_info_erased;
    ReportEntry s =
        section("encrypt_info", "encrypt_info", erased ? "64 bytes of 0xFF (not encrypted)" : "");
    s.entries.push_back(json_bool("erased", erased));
    add_fields(s.entries, r_.where.data, encrypt_info_fields());
    // People are told the bytes are erased; scripts get them all the same.
    if (erased) {
        // Must run after all entries have been pushed, since it changes those present. The section
        // itself stays visible in both outputs, so people still see its heading with the erased
        // text.
        for (ReportEntry& e : s.entries)
            e.shown = Shown::JsonOnly;
    }
    return s;
}

ReportEntry TreeBuilder::certificate_section() {
    if (!r_.has_certificate) {
        // The key stays in the JSON as null, so scripts can rely on it. People get a line only
        // where the flags call for a signature; for other states the absence is expected and is
        // not mentioned.
        ReportEntry none = entry("certificate", "certificate", Kind::Null);
        if (r_.state == ImageState::SignedEncrypted)
            none.text = "encrypted with the code (signed, then encrypted), or damaged";
        else if (r_.state == ImageState::Signed)
            none.text = "none where the size says it stands";
        else
            none.shown = Shown::JsonOnly;
        return none;
    }
    const CertificateInfo& c = r_.cert;
    ReportEntry s = section("certificate", "certificate",
                            r_.state == ImageState::SignedEncrypted
                                ? "in clear after the encrypted code (encrypted, then signed)"
                                : "");
    add_fields(s.entries, c.bytes, cert_constant_fields(), [](size_t offset, uint32_t v) {
        if (offset == kCertCidMaskOffset) {
            // The mask is not inverted but searched for: each cid from 0 to kCertMaxCid is encoded
            // and compared with the stored value, and the first match is named.
            for (int cid = 0; cid <= int(kCertMaxCid); ++cid) {
                if (v == cert_cid_mask(uint8_t(cid)))
                    return "cid " + decimal(cid);
            }
            return std::string("no cid gives this mask");
        }
        if (offset == kCertTagOffset)
            return std::string(v == kCertTag ? "\"CM\"" : "not \"CM\"");
        return std::string();
    });
    s.entries.push_back(json_bool("constants_ok", c.constants_ok));
    add_fields(s.entries, c.bytes, cert_key_fields());
    // Printed in full, unlike the shortened fingerprints, so that it can be compared with the
    // complete hash burnt into the fuses.
    ReportEntry hash = entry("key_hash", "key_hash", Kind::String);
    hash.string = hex_lower(c.key_hash, sizeof c.key_hash);
    hash.text = hash.string;
    s.entries.push_back(std::move(hash));
    return s;
}

// The image's size against what code_length and flags call for.
ReportEntry TreeBuilder::size_line() {
    const LocatedImage& w = r_.where;
    // For 4096 bytes where 5120 are expected, the line reads "4096 bytes, but code_length and
    // flags call for 5120". When boot_rom_size() refuses the header at this offset, the erase
    // units in front and the 32-bit limit are added as the reason.
    const std::string called_for =
        "but code_length and flags call for " + decimal(r_.expected_size);
    return text_line("size_fit", "size",
                     decimal(w.size) + " bytes, " +
                         (r_.size_ok ? "as code_length and flags call for"
                          : !boot_rom_size(w.data, w.offset)
                              ? called_for + erase_units_note(w) + beyond_boot_rom_note()
                              : called_for));
}

bool TreeBuilder::build(ReportEntry& tree) {
    tree = section("", "");
    std::vector<ReportEntry>& top = tree.entries;
    const LocatedImage& w = r_.where;
    top.push_back(json_number("size", r_.file_size));
    top.push_back(json_bool("size_is_lower_bound", r_.size_unknown));
    // An image without a burn header still gets the key, as null, so the JSON keeps the same
    // top-level name either way.
    top.push_back(w.is_burn_image ? burn_section() : json_null("burn_header"));
    top.push_back(json_string("state", state_name(r_.state)));
    const bool has_header = r_.state != ImageState::NoHeader;
    top.push_back(json_bool("image_header_found", has_header));
    // Leaves before anything reads w.data, which may be null here. The header key is still
    // written, as null, while the size, checksum and certificate entries are absent.
    if (!has_header) {
        ReportEntry reason = entry("reason", "image", Kind::String);
        reason.string = no_header_reason(w);
        reason.text = "none: " + reason.string;
        top.push_back(std::move(reason));
        top.push_back(json_null("header"));
        return true;
    }
    const uint8_t* h = w.data;
    top.push_back(json_number("image_offset", w.offset));
    top.push_back(json_number("image_size", w.size));
    top.push_back(header_section());
    top.push_back(json_bool("reserved_bytes_erased", r_.reserved_erased));
    top.push_back(json_bool("header_crc_ok", header_crc_ok(h)));
    top.push_back(json_number("computed_header_crc", r_.computed_header_crc));
    // A null code_crc_ok means not checked, which scripts have to tell apart from false. In that
    // case computed_code_crc is left out, as there is no computed value to state.
    if (r_.code_crc_known) {
        top.push_back(json_bool("code_crc_ok", r_.computed_code_crc == le32_at(h, kCodeCrcOffset)));
        top.push_back(json_number("computed_code_crc", r_.computed_code_crc));
    } else {
        top.push_back(json_null("code_crc_ok"));
    }
    top.push_back(json_bool("size_ok", r_.size_ok));
    top.push_back(json_number("expected_size", r_.expected_size));
    top.push_back(size_line());
    top.push_back(text_line("state", "state", state_name(r_.state)));
    top.push_back(certificate_section());
    // False when a fingerprint could not be hashed. The tree is complete even then, with an empty
    // string in place of each missing fingerprint.
    return hashed_;
}

} // namespace

// Made to be appended directly after a number, hence the leading space; empty when no burn header
// precedes the image, so it can be added unconditionally.
std::string erase_units_note(const LocatedImage& w) {
    return w.is_burn_image ? " behind " + decimal(w.offset) + " bytes of erase units"
                           : std::string();
}

// Continues a sentence, hence the leading comma. The limit printed is 4294967295.
std::string beyond_boot_rom_note() {
    return ", more than the boot ROM's 32-bit sizes hold (" + decimal(UINT32_MAX) + ")";
}

// A fresh builder for each call, so a hash failure in one report does not carry over to the next.
// Whatever tree held before is replaced.
bool build_report_tree(const ImageReport& report, ReportEntry& tree) {
    return TreeBuilder(report).build(tree);
}

} // namespace varnolt::image
