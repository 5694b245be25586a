#include "image/image_inspect_report.h"

#include "common/json_writer.h"
#include "format/boot_config.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "image/check_names.h"

#include <algorithm>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

using Kind = ReportEntry::Kind;
using Shown = ReportEntry::Shown;

ReportEntry entry(const std::string& key, const std::string& label, Kind kind,
                  Shown shown = Shown::Both) {
    ReportEntry e;
    e.key = key;
    e.label = label;
    e.kind = kind;
    e.shown = shown;
    return e;
}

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
    const uint32_t all_ones = f.size >= 4 ? 0xFFFFFFFF : (uint32_t(1) << (8 * f.size)) - 1;
    switch (f.meaning) {
    case FieldMeaning::None:
        break;
    case FieldMeaning::Decimal:
        // Lengths, frequencies and delays read better in decimal.
        if (v != all_ones)
            return decimal(v);
        break;
    case FieldMeaning::KeySize:
        return v == kNoKeySize ? "never encrypted" : decimal(v);
    case FieldMeaning::EmmcCfg:
        if (v != all_ones) {
            const EmmcCfg c = unpack_emmc_cfg(v);
            return "drv_delay " + decimal(c.drv_delay) + ", sample_delay " +
                   decimal(c.sample_delay) + ", clk drv div " + decimal(int(c.clk_drv_div)) +
                   ", clk div " + decimal(int(c.clk_div));
        }
        break;
    case FieldMeaning::EhseDiv:
        return "divider " + decimal(ehse_divider(uint8_t(v)));
    case FieldMeaning::SpeedMode:
        if (const char* name = speed_mode_name(v))
            return name;
        break;
    case FieldMeaning::PageGeometry:
        return v == kNoPageGeometry ? "not SPI NAND" : decimal(v);
    }
    return "";
}

// A field as its description says to show it: its number or bytes for JSON;
// for people in hex, decimal or bytes, with what the number means.
bool field_entry(const FieldValue& v, ReportEntry& e) {
    const FieldDescription& f = *v.field;
    e = entry(f.name, f.name, Kind::Number);
    switch (f.show) {
    case FieldShow::Number:
        e.number = v.numbers.front();
        e.text = decimal(e.number);
        break;
    case FieldShow::Hex:
        e.number = v.numbers.front();
        e.text = hex_text(e.number, f.size);
        e.note = meaning_note(f, v.numbers.front());
        break;
    case FieldShow::Words:
        e.kind = Kind::Numbers;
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
        // The first 8 bytes of SHA-256 of the modulus as stored.
        uint8_t digest[kSha256Size];
        if (sha256(v.bytes.data(), v.bytes.size(), digest) != 0)
            return false;
        e.kind = Kind::String;
        e.key = std::string(f.name) + "_fingerprint";
        e.string = hex_lower(digest, kFingerprintSize);
        e.text = e.string;
        e.note = "fingerprint";
        break;
    }
    }
    return true;
}

// The fields of `table` in `data`, each with the note `note(offset, value)`
// gives where it gives one; false only when SHA-256 failed.
template <typename Note>
bool add_fields(std::vector<ReportEntry>& to, const uint8_t* data, FieldTable table,
                const Note& note) {
    for (const FieldValue& v : decode_fields(data, table)) {
        ReportEntry e;
        if (!field_entry(v, e))
            return false;
        if (!v.numbers.empty()) {
            const std::string special = note(v.field->offset, v.numbers.front());
            if (!special.empty())
                e.note = special;
        }
        to.push_back(std::move(e));
    }
    return true;
}

bool add_fields(std::vector<ReportEntry>& to, const uint8_t* data, FieldTable table) {
    return add_fields(to, data, table, [](size_t, uint32_t) { return std::string(); });
}

// The flags bits by name, lowest first; unknown bits in hex.
std::string flag_names(uint32_t flags) {
    std::string s;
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

ReportEntry flag_list(uint32_t flags) {
    ReportEntry e = entry("flag_names", "flag_names", Kind::Strings, Shown::JsonOnly);
    for (const auto& b : kFlagNames)
        if (flags & b.bit)
            e.strings.push_back(b.name);
    return e;
}

ReportEntry burn_section(const BurnHeader& b) {
    ReportEntry s = section("burn_header", "burn header");
    auto note = [&b](size_t offset, uint32_t) -> std::string {
        if (offset == kBurnMagicOffset)
            return "\"HDRO\"";
        if (offset == kImageOffsetOffset)
            return b.offset_ok ? "erase unit " + hex_text(b.image_offset / 2, 4)
                               : "odd, below 64 or beyond the file: no image there";
        if (offset == kBurnCrcOffset)
            return b.crc_ok() ? "matches" : "differs: bytes 0-27 give " + hex_text(b.computed_crc, 4);
        return "";
    };
    (void)add_fields(s.entries, b.bytes, burn_header_fields(), note);
    s.entries.push_back(json_bool("burn_crc_ok", b.crc_ok()));
    s.entries.push_back(json_number("computed_burn_crc", b.computed_crc));
    s.entries.push_back(json_bool("image_offset_ok", b.offset_ok));
    s.entries.push_back(json_bool("second_copy_ok", b.copy_ok));
    const std::string unit = "at " + hex_text(b.image_offset / 2, 4);
    s.entries.push_back(text_line("second_copy", "second copy",
                                  !b.copy_in_file ? "none within the file"
                                  : b.copy_ok     ? unit + ": identical"
                                                  : unit + ": differs"));
    return s;
}

// Why no image header was found where the image should start.
std::string no_header_reason(const LocatedImage& w) {
    if (w.data == nullptr)
        return "the burn header points outside the file";
    if (w.size < kHeaderSize)
        return decimal(w.size) + " bytes, fewer than a 256-byte header";
    return "no image header at offset " + decimal(w.offset) +
           ": the first 4 bytes are not \"IMGH\" and header_crc does not match bytes 0-187";
}

ReportEntry boot_config_section(const uint8_t* h, bool reserved_erased) {
    ReportEntry s = section("boot_config", "boot configuration");
    (void)add_fields(s.entries, h, boot_config_fields());
    s.entries.push_back(text_line("reserved_bytes", "reserved bytes",
                                  std::string("46-47, 124-187: ") +
                                      (reserved_erased ? "all 0xFF" : "not all 0xFF")));
    return s;
}

ReportEntry encrypt_info_section(const uint8_t* h, bool erased) {
    ReportEntry s =
        section("encrypt_info", "encrypt_info", erased ? "64 bytes of 0xFF (not encrypted)" : "");
    s.entries.push_back(json_bool("erased", erased));
    (void)add_fields(s.entries, h, encrypt_info_fields());
    if (erased) {
        for (ReportEntry& e : s.entries)
            e.shown = Shown::JsonOnly;
    }
    return s;
}

ReportEntry header_section(const ImageReport& r) {
    const uint8_t* h = r.where.data;
    ReportEntry s = section("header", "image header",
                            "at offset " + decimal(r.where.offset) + ", " +
                                decimal(r.where.size) + " bytes");
    auto note = [&r](size_t offset, uint32_t v) -> std::string {
        switch (offset) {
        case kMagicOffset:
            return v == kMagic ? "\"IMGH\"" : "not \"IMGH\"";
        case kFlagsOffset:
            return flag_names(v);
        case kCodeCrcOffset:
            return !r.code_crc_known ? "not checked: the code is encrypted or cut short"
                   : r.computed_code_crc == v
                       ? "matches the code"
                       : "differs: the code gives " + hex_text(r.computed_code_crc, 4);
        case kHeaderCrcOffset:
            return r.computed_header_crc == v
                       ? "matches"
                       : "differs: bytes 0-187 give " + hex_text(r.computed_header_crc, 4);
        default:
            return "";
        }
    };
    bool boot_config_added = false;
    for (const FieldDescription& f : image_header_fields()) {
        // The boot configuration stands between key_size and header_crc.
        if (f.offset >= kBootConfigEnd && !boot_config_added) {
            s.entries.push_back(boot_config_section(h, r.reserved_erased));
            boot_config_added = true;
        }
        (void)add_fields(s.entries, h, FieldTable{&f, 1}, note);
        if (f.offset == kFlagsOffset)
            s.entries.push_back(flag_list(le32_at(h, kFlagsOffset)));
    }
    s.entries.push_back(encrypt_info_section(h, r.encrypt_info_erased));
    return s;
}

bool certificate_section(const ImageReport& r, ReportEntry& s) {
    const CertificateInfo& c = r.cert;
    s = section("certificate", "certificate",
                r.state == ImageState::SignedEncrypted
                    ? "in clear after the encrypted code (encrypted, then signed)"
                    : "");
    auto note = [](size_t offset, uint32_t v) -> std::string {
        if (offset == kCertCidMaskOffset) {
            for (int cid = int(kCertMaxCid); cid >= 0; --cid) {
                if (v == cert_cid_mask(uint8_t(cid)))
                    return "cid " + decimal(cid);
            }
            return "no cid gives this mask";
        }
        if (offset == kCertTagOffset)
            return v == kCertTag ? "\"CM\"" : "not \"CM\"";
        return "";
    };
    (void)add_fields(s.entries, c.bytes, cert_constant_fields(), note);
    s.entries.push_back(json_bool("constants_ok", c.constants_ok));
    if (!add_fields(s.entries, c.bytes, cert_key_fields()))
        return false;
    ReportEntry hash = entry("key_hash", "key_hash", Kind::String);
    hash.string = hex_lower(c.key_hash, sizeof c.key_hash);
    hash.text = hash.string;
    s.entries.push_back(std::move(hash));
    return true;
}

} // namespace

std::string erase_units_note(const LocatedImage& w) {
    return w.is_burn_image ? " behind " + decimal(w.offset) + " bytes of erase units"
                           : std::string();
}

std::string beyond_boot_rom_note() {
    return ", more than the boot ROM's 32-bit sizes hold (" + decimal(UINT32_MAX) + ")";
}

bool build_report_tree(const ImageReport& r, ReportEntry& tree) {
    tree = section("", "");
    std::vector<ReportEntry>& top = tree.entries;
    const LocatedImage& w = r.where;
    top.push_back(json_number("size", r.file_size));
    top.push_back(json_bool("size_is_lower_bound", r.size_unknown));
    top.push_back(w.is_burn_image ? burn_section(w.burn) : json_null("burn_header"));
    top.push_back(json_string("state", state_name(r.state)));
    const bool has_header = r.state != ImageState::NoHeader;
    top.push_back(json_bool("image_header_found", has_header));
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
    top.push_back(header_section(r));
    top.push_back(json_bool("reserved_bytes_erased", r.reserved_erased));
    top.push_back(json_bool("header_crc_ok", header_crc_ok(h)));
    top.push_back(json_number("computed_header_crc", r.computed_header_crc));
    if (r.code_crc_known) {
        top.push_back(
            json_bool("code_crc_ok", r.computed_code_crc == le32_at(h, kCodeCrcOffset)));
        top.push_back(json_number("computed_code_crc", r.computed_code_crc));
    } else {
        top.push_back(json_null("code_crc_ok"));
    }
    top.push_back(json_bool("size_ok", r.size_ok));
    top.push_back(json_number("expected_size", r.expected_size));

    const std::string called_for =
        "but code_length and flags call for " + decimal(r.expected_size);
    top.push_back(text_line("size_fit", "size",
                            decimal(w.size) + " bytes, " +
                                (r.size_ok                       ? "as code_length and flags call for"
                                 : !boot_rom_size(h, w.offset) ? called_for + erase_units_note(w) +
                                                                     beyond_boot_rom_note()
                                                               : called_for)));
    top.push_back(text_line("state", "state", state_name(r.state)));
    if (r.has_certificate) {
        ReportEntry cert;
        if (!certificate_section(r, cert))
            return false;
        top.push_back(std::move(cert));
    } else {
        ReportEntry none = entry("certificate", "certificate", Kind::Null);
        if (r.state == ImageState::SignedEncrypted)
            none.text = "encrypted with the code (signed, then encrypted), or damaged";
        else if (r.state == ImageState::Signed)
            none.text = "none where the size says it stands";
        else
            none.shown = Shown::JsonOnly;
        top.push_back(std::move(none));
    }
    return true;
}

} // namespace varnolt::image
