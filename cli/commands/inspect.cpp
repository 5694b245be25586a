// "inspect": every field of an image or burn image by name, its state and its
// certificate; it reports and does not judge.
#include "cli/command_support.h"
#include "cli/report_io.h"
#include "cli/report_words.h"
#include "common/json_writer.h"
#include "format/boot_config.h"
#include "format/burn_header.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "image/image_inspect.h"

#include <string>
#include <vector>

namespace varnolt::cli {
namespace {

constexpr OptionSpec kOptions[] = {kJsonOption};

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

std::vector<const char*> flag_list(uint32_t flags) {
    std::vector<const char*> v;
    for (const auto& b : format::kFlagNames)
        if (flags & b.bit)
            v.push_back(b.name);
    return v;
}

void burn_json(JsonWriter& j, const format::LocatedImage& w) {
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
    if (w.data == nullptr)
        return "the burn header points outside the file";
    if (w.size < format::kHeaderSize)
        return std::to_string(w.size) + " bytes, fewer than a 256-byte header";
    return std::string("no image header at offset ") + std::to_string(w.offset) +
           ": the first 4 bytes are not \"IMGH\" and header_crc does not match bytes 0-187";
}

void inspect_json(std::ostream& os, const std::string& path, const image::ImageReport& r) {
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
    if (r.code_crc_known) {
        j.boolean("code_crc_ok", r.computed_code_crc == format::field(h, format::kCodeCrcOffset));
        j.number("computed_code_crc", r.computed_code_crc);
    } else {
        j.null("code_crc_ok");
    }
    j.boolean("size_ok", r.size_ok);
    j.number("expected_size", r.expected_size);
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

void line(std::ostream& os, const std::string& name, const std::string& value,
          const std::string& note = "") {
    os << "  " << padded(name, 17) << (note.empty() ? value : padded(value, 11) + note) << '\n';
}

// What a boot configuration value means, where the number alone does not say.
std::string field_note(const format::HeaderField& f, uint32_t v) {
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
             b.pagespblock == format::kNoPageGeometry ? "not SPI NAND"
                                                      : std::to_string(b.pagespblock));
        line(os, "burn_crc", hex32(b.burn_crc),
             b.crc_ok() ? "matches" : "differs: bytes 0-27 give " + hex32(b.computed_crc));
        line(os, "second copy",
             !b.copy_in_file ? "none within the file"
             : b.copy_ok     ? "at " + hex32(b.image_offset / 2) + ": identical"
                             : "at " + hex32(b.image_offset / 2) + ": differs");
    }
    if (r.state == image::ImageState::NoHeader) {
        os << "image: none: " << no_header_reason(w) << '\n';
        return;
    }
    const uint8_t* h = w.data;
    const uint32_t flags = format::field(h, format::kFlagsOffset);
    os << "image header: at offset " << w.offset << ", " << w.size << " bytes\n";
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
        if (f.count > 1) {
            std::string values;
            for (size_t i = 0; i < f.count; ++i)
                values += (i ? " " : "") + hex_width(format::header_field_value(h, f, i), f.width);
            line(os, name, values);
            continue;
        }
        const uint32_t v = format::header_field_value(h, f);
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
    os << "size: " << w.size << " bytes, "
       << (r.size_ok ? std::string("as code_length and flags call for")
           : !format::boot_rom_size(h, w.offset)
               ? "but code_length and flags call for " + std::to_string(r.expected_size) +
                     erase_units_note(w) + beyond_boot_rom_note()
               : "but code_length and flags call for " + std::to_string(r.expected_size))
       << '\n';
    os << "state: " << state_name(r.state) << '\n';
    if (r.has_certificate) {
        const image::CertificateInfo& c = r.cert;
        os << "certificate:"
           << (r.state == image::ImageState::SignedEncrypted
                   ? " in clear after the encrypted code (encrypted, then signed)\n"
                   : "\n");
        line(os, "version", hex_width(c.version, 1));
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

int handle(const Invocation& inv) {
    const std::string& path = inv.args[0];
    if (!path_argument(inv, path, "FILE"))
        return kExitRefused;
    image::ImageReport report;
    if (const int status = scan_image_file(inv, path, "inspect", [&](ByteSource& source) {
            return image::inspect_image(source, report);
        }))
        return status;
    print_report(inv, path, report, inspect_json, inspect_text);
    if (report.state == image::ImageState::NoHeader) {
        say(inv, path + " holds no image header");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

extern const CommandSpec kInspectCommand{
    "inspect",
    "FILE [--json]",
    "print the fields and state of an image or burn image",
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
    "false with the reason.\n",
    1,
    1,
    option_list(kOptions),
    handle};

} // namespace varnolt::cli
