#pragma once

// What the report commands (inspect, verify, decrypt) share in reading their
// inputs and printing their reports: a key file read whole with its limit, an
// AES key file, an image file scanned, the report in text or JSON, a report
// tree printed either way.
#include "cli/command.h"
#include "cli/command_support.h"
#include "cli/report_words.h"
#include "common/link_loop.h" // cannot_open_text
#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/shown_text.h"
#include "image/image_inspect_report.h"
#include "image/image_scan.h"

#include <cstddef>
#include <string>

namespace varnolt::cli {

// Reads an input of at most `limit` bytes; says why it could not.
[[nodiscard]] ReadStatus read_input(const Invocation& inv, const std::string& path, Bytes& data,
                                    const InputLimit& limit);
[[nodiscard]] ReadStatus read_input(const Invocation& inv, const std::string& path,
                                    SecureBytes& data, const InputLimit& limit);

// The exit status of a failed read_input(): a file past its format's limit is
// a refused argument, the rest are failed reads.
[[nodiscard]] int failed_read_exit(ReadStatus status);

// Reads the AES key file `path` into `key`; on failure says why. Returns the
// exit status: 0, 65 for a key of neither 16 nor 32 bytes, 1 otherwise.
[[nodiscard]] int read_aes_key(const Invocation& inv, const std::string& path, SecureBytes& key);

// Says why a streamed image could not be read (`what`: "inspect",
// "verify"); returns the exit status, 1.
int scan_failed(const Invocation& inv, image::ScanStatus status, const std::string& path,
                const char* what, const Reason& why);

// Opens the image file `path` and runs `scan` (taking a ByteSource&,
// returning image::ScanStatus) over it: kExitOk, or the exit status after
// saying why the file could not be read.
template <typename Scan>
int scan_image_file(const Invocation& inv, const std::string& path, const char* what,
                    const Scan& scan) {
    InputFile in(path);
    if (!in.open()) {
        say(inv, cannot_open_text(path));
        return kExitFailed;
    }
    before_backend(inv);
    FileSource source(in);
    const image::ScanStatus status = scan(source);
    return status == image::ScanStatus::Ok ? kExitOk
                                           : scan_failed(inv, status, path, what, in.reason());
}

// The entries of `tree` for people: a section as its label and text, then
// its entries; an entry of the top level as "label: text"; one within a
// section as a line of label, text and note in columns.
void print_tree_text(std::ostream& os, const image::ReportEntry& tree);

// Prints `report` on standard output, as JSON with --json, else as text; the
// report names the file as the terminal may show it.
template <typename Report>
void print_report(const Invocation& inv, const std::string& path, const Report& report,
                  void (*json)(std::ostream&, const std::string&, const Report&),
                  void (*text)(std::ostream&, const std::string&, const Report&)) {
    if (inv.flag(kJsonOption.name))
        json(inv.out, without_token_pins(path), report);
    else
        text(inv.out, shown_text(path), report);
    inv.out.flush();
}

} // namespace varnolt::cli
