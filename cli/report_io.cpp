#include "cli/report_io.h"

#include "cli/command_support.h"
#include "common/failure_reason.h" // cannot_open_text
#include "format/aes_key.h"

namespace varnolt::cli {
namespace {

template <typename Buffer>
ReadStatus read_buffer(const Invocation& inv, const std::string& path, Buffer& data,
                       const InputLimit& limit) {
    before_backend(inv);
    const ReadStatus status = read_whole_file(path, data, limit);
    const std::string reason = reason_of().text();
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
        say(inv, reason + " (nothing checked)");
        break;
    case ReadStatus::ReadFailed:
        say(inv, "cannot read " + path);
        break;
    }
    return status;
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
    const format::AesKeyRead read = format::read_aes_key_file(path, key);
    const std::string reason = reason_of().text();
    switch (read) {
    case format::AesKeyRead::Ok:
        return kExitOk;
    case format::AesKeyRead::OpenFailed:
        say(inv, cannot_open_text(path));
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

int scan_failed(const Invocation& inv, image::ScanStatus status, const std::string& path,
                const char* what) {
    const std::string reason = reason_of().text();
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

namespace {

using image::ReportEntry;

void print_entries_text(std::ostream& os, const ReportEntry& section, bool top) {
    for (const ReportEntry& e : section.entries) {
        if (e.shown == ReportEntry::Shown::JsonOnly)
            continue;
        if (e.kind == ReportEntry::Kind::Section) {
            os << e.label << ':' << (e.text.empty() ? "" : " " + e.text) << '\n';
            print_entries_text(os, e, false);
        } else if (top) {
            os << e.label << ": " << e.text << '\n';
        } else {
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
