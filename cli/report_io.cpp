/*
 * Turns failed reads into messages and exit statuses, and prints a report tree as text. Both
 * read_input() overloads share one template, and read_aes_key() maps its own result onto
 * ReadStatus, so say_unread() words the failures of either path. failed_read_exit() then tells a
 * file past its limit from the other failures.
 */
#include "cli/report_io.h"

#include "cli/command_support.h"
#include "common/link_loop.h" // cannot_open_text
#include "format/aes_key.h"

namespace varnolt::cli {
namespace {

// What the report commands say about an input they could not read, a file
// read whole or an AES key file alike; `reason` says which limit it broke.
void say_unread(const Invocation& inv, ReadStatus status, const std::string& path,
                const Reason& reason) {
    switch (status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::OpenFailed:
        say(inv, cannot_open_text(path));
        break;
    case ReadStatus::NoMemory:
        say(inv, "not enough memory to read " + path);
        break;
    case ReadStatus::TooLarge:
        // The reason has to carry the whole message here, as the path is not added the way the
        // other cases add it.
        say(inv, reason.text() + " (nothing checked)");
        break;
    case ReadStatus::ReadFailed:
        say(inv, "cannot read " + path);
        break;
    }
}

// An AES key file's read as a file's: a key of neither size is past the
// format's limit.
ReadStatus as_read_status(format::AesKeyRead read) {
    switch (read) {
    case format::AesKeyRead::Ok:
        return ReadStatus::Ok;
    case format::AesKeyRead::OpenFailed:
        return ReadStatus::OpenFailed;
    case format::AesKeyRead::NoMemory:
        return ReadStatus::NoMemory;
    case format::AesKeyRead::WrongSize:
        // By way of TooLarge a 20-byte key file ends as kExitRefused in failed_read_exit(), not as
        // kExitFailed.
        return ReadStatus::TooLarge;
    case format::AesKeyRead::ReadFailed:
        break;
    }
    return ReadStatus::ReadFailed;
}

template <typename Buffer>
ReadStatus read_buffer(const Invocation& inv, const std::string& path, Buffer& data,
                       const InputLimit& limit) {
    before_backend(inv);
    // The qualified name means the reader one namespace out, not the overloads below that call
    // this template.
    const ReadResult read = varnolt::read_input(path, data, limit);
    // Called for Ok too, which prints nothing.
    say_unread(inv, read.status, path, read.reason);
    return read.status;
}

} // namespace

ReadStatus read_input(const Invocation& inv, const std::string& path, Bytes& data,
                      const InputLimit& limit) {
    return read_buffer(inv, path, data, limit);
}

ReadStatus read_input(const Invocation& inv, const std::string& path, SecureBytes& data,
                      const InputLimit& limit) {
    return read_buffer(inv, path, data, limit);
}

int failed_read_exit(ReadStatus status) {
    return status == ReadStatus::TooLarge ? kExitRefused : kExitFailed;
}

int read_aes_key(const Invocation& inv, const std::string& path, SecureBytes& key) {
    before_backend(inv);
    const format::AesKeyResult read = format::read_aes_key(path, key);
    const ReadStatus status = as_read_status(read.status);
    say_unread(inv, status, path, read.reason);
    return status == ReadStatus::Ok ? kExitOk : failed_read_exit(status);
}

int scan_failed(const Invocation& inv, image::ScanStatus status, const std::string& path,
                const char* what, const Reason& why) {
    const std::string reason = why.text();
    switch (status) {
    case image::ScanStatus::ReadFailed:
        // The source's own reason is preferred; the general words serve when it noted none.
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

namespace {

using image::ReportEntry;

// `top` is true only for the outermost call, so entries of nested sections are indented by the
// same two spaces at every depth, and section labels by none. An 8-character label gets 9 spaces,
// which puts its text after 19 characters.
void print_entries_text(std::ostream& os, const ReportEntry& section, bool top) {
    for (const ReportEntry& e : section.entries) {
        // Skipping a section here leaves out its entries as well, since the recursion is never
        // entered.
        if (e.shown == ReportEntry::Shown::JsonOnly)
            continue;
        if (e.kind == ReportEntry::Kind::Section) {
            os << e.label << ':' << (e.text.empty() ? "" : " " + e.text) << '\n';
            print_entries_text(os, e, false);
        } else if (top) {
            os << e.label << ": " << e.text << '\n';
        } else {
            // The text is padded to 11 only when a note follows, so that a line without one has no
            // trailing spaces.
            os << "  " << padded(e.label, 17)
               << (e.note.empty() ? e.text : padded(e.text, 11) + e.note) << '\n';
        }
    }
}

} // namespace

void print_tree_text(std::ostream& os, const ReportEntry& tree) {
    print_entries_text(os, tree, true);
}

} // namespace varnolt::cli
