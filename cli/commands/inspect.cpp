// "inspect": every field of an image or burn image by name, its state and its
// certificate; it reports and does not judge.
#include "cli/command_support.h"
#include "cli/report_io.h"
#include "cli/report_words.h"
#include "image/image_inspect.h"
#include "image/image_inspect_report.h"
#include "image/verify_report.h"

#include <string>

namespace varnolt::cli {
namespace {

// The same array reaches the command entry through option_list() below, which is how the parser
// learns that --json is allowed.
constexpr OptionSpec kOptions[] = {kJsonOption};

// What inspect_image() found, and the report tree built from it.
struct Inspection {
    // Filled first; the text report takes the file size from here and handle() takes the state.
    image::ImageReport facts;
    // Derived from facts, and built only after the scan came back Ok.
    image::ReportEntry tree;
};

void inspect_json(std::ostream& os, const std::string& path, const Inspection& r) {
    // The facts are not needed here. The parameter is the whole Inspection so that this function
    // has the same signature as inspect_text() and print_report() can be given both.
    image::write_inspect_json(os, path, r.tree);
}

void inspect_text(std::ostream& os, const std::string& path, const Inspection& r) {
    // size_unknown goes along with the number because file_size alone cannot say whether the size
    // was found out.
    os << "file: " << path << " (" << file_size_text(r.facts.file_size, r.facts.size_unknown)
       << ")\n";
    print_tree_text(os, r.tree);
}

int handle(const Invocation& inv) {
    const std::string& path = inv.args[0];
    if (!path_argument(inv, path, "FILE"))
        return kExitRefused;
    // Declared outside the callback, which fills it by reference; it has to outlive the scan
    // because the report is printed afterwards.
    Inspection inspection;
    // A status other than zero means that the file could not be scanned and is returned as the
    // exit code, with no report printed. The callback joins two steps into one ScanStatus: the
    // tree is built only from a complete scan, and a failure to build it is passed off as NoMemory
    // so that scan_image_file() has a single result to handle.
    if (const int status = scan_image_file(inv, path, "inspect", [&](ByteSource& source) {
            image::ScanStatus s = image::inspect_image(source, inspection.facts);
            // The tree fails only where SHA-256 does, as inspect_image() itself.
            if (s == image::ScanStatus::Ok &&
                !image::build_report_tree(inspection.facts, inspection.tree))
                s = image::ScanStatus::NoMemory;
            return s;
        }))
        return status;
    // Both writers are passed and one of them is used, depending on --json. Printing comes before
    // the header test, so a file without a header still gets its report, including
    // "image_header_found": false in JSON.
    print_report(inv, path, inspection, inspect_json, inspect_text);
    // The only state that changes the exit code. A damaged image whose header was found still ends
    // with kExitOk, because judging it is left to verify.
    if (inspection.facts.state == image::ImageState::NoHeader) {
        say(inv, path + " holds no image header");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

// The exit codes described in this text are decided in handle(): 0 once a report is printed, 1 for
// an unreadable file or one without a header.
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
