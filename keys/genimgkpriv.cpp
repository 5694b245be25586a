/*
 * Writes the private exponent of an RSA key file as C source text, a byte array for boot code.
 * genimgkpriv() calls write_key_data_array(), which wraps make_key_data_array() and finishes the
 * reason in its outcome, and console_line() supplies the log line and result code. The exponent
 * passes from the key into a byte buffer, then through format_dkey() into text that is complete
 * before the output is written. The key object is dropped as soon as its exponent has been copied.
 */
#include "keys/genimgkpriv.h"

#include "common/bytes.h"
#include "keys/key_file.h"
#include "keys/key_tool_steps.h"
#include "keys/output_collision.h"

#include <cstdio>
#include <new>

namespace varnolt::keys {
namespace {

constexpr size_t kDSize = 256;
constexpr size_t kEntriesPerLine = 16;
constexpr char kHeaderLine[] = "static uint8_t imgk_d1[] = {\n";
constexpr char kClosingLine[] = "};\n";
// Header, 256 entries of "0x%.2x, ", a line break after every 16th, closing.
constexpr size_t kDkeySize =
    sizeof kHeaderLine - 1 + kDSize * 6 + kDSize / kEntriesPerLine + sizeof kClosingLine - 1;
// 29 header characters, 256 * 6 = 1536 for the entries, 16 line breaks and 3 closing characters
// make 1584. The "- 1" terms leave out each literal's terminating zero.
static_assert(kDkeySize == 1584);

void append(SecureBytes& out, const char* text) {
    while (*text != '\0')
        out.push_back(uint8_t(*text++));
}

// d as the boot ROM's C array, least significant byte first, LF line ends.
void format_dkey(const uint8_t d_le[kDSize], SecureBytes& out) {
    // Reserving the exact size keeps the appends below from reallocating, so the text holding d is
    // not copied from block to block as it grows.
    out.reserve(kDkeySize);
    append(out, kHeaderLine);
    // An entry is six characters and a terminating zero, so eight bytes are enough.
    char entry[8];
    for (size_t i = 0; i < kDSize; ++i) {
        // The precision of 2 keeps leading zeros: byte 10 becomes "0x0a, ". Entries of equal width
        // are what make the computed size hold.
        std::snprintf(entry, sizeof entry, "0x%.2x, ", unsigned(d_le[i]));
        append(out, entry);
        // Breaks after i = 15, 31 and so on up to 255, so the last entry also ends its line and
        // the closing brace starts a new one.
        if ((i + 1) % kEntriesPerLine == 0)
            append(out, "\n");
    }
    // The buffer still holds the last byte of d as text. A plain memset here could be optimised
    // away, as the buffer is not read again.
    OPENSSL_cleanse(entry, sizeof entry);
    append(out, kClosingLine);
}

using S = KeyDataStatus;
// Matched to the key steps by position. There is no entry for a key on a token, so the caller must
// handle that step before using the table.
constexpr KeyStepStatuses<S> kKeyStatuses{S::KeyOpenFailed, S::KeyNoMemory, S::KeyReadFailed,
                                          S::OutputIsKey,   S::OutputIsKey, S::KeyUnreadable,
                                          S::KeySizeWrong,  S::OutputIsKey};
constexpr WriteStatuses<S> kWriteStatuses{S::Ok, S::CreateFailed, S::CreateFailed, S::WriteFailed};

KeyDataOutcome make_key_data_array(const char* key_path, const char* output_path,
                                   Reason& io_reason) {
    if (key_path == nullptr)
        key_path = "";
    if (output_path == nullptr)
        output_path = "";
    const auto about = [](KeyDataStatus status, const char* path) {
        return KeyDataOutcome{status, {path, 0}};
    };
    try {
        // d is the key file's: a token never gives it out.
        SigningKey key;
        const KeyStepResult read = read_signing_key_for_tool(
            {key_path, TokenKeyUse::PublicNumbers, false, false, KeySize::Words}, {output_path},
            key);
        // Has to come before the table lookup below, which has no status for this step.
        if (read.step == KeyStep::OnToken)
            return {KeyDataStatus::KeyOnToken, {key_path, 0, read.reason}};
        if (read.step != KeyStep::Ok)
            return {kKeyStatuses.of(read.step), {read.path, 0, read.reason}};
        SecureBytes d(kDSize);
        if (!rsa_number_le(key.key(), RsaNumber::D, d.data(), d.size()))
            return about(KeyDataStatus::KeyNumberUnavailable, key_path);
        // Releases the private key before the formatting and the file write, neither of which
        // needs it.
        key = SigningKey();
        SecureBytes text;
        format_dkey(d.data(), text);
        return about(write_tool_file(output_path, text.data(), text.size(), kWriteStatuses,
                                     io_reason, FileAccess::Secret),
                     output_path);
    } catch (const std::bad_alloc&) {
        return about(KeyDataStatus::NoMemory, output_path);
    }
}

} // namespace

KeyDataOutcome write_key_data_array(const char* key_path, const char* output_path) {
    Reason io_reason;
    KeyDataOutcome outcome = make_key_data_array(key_path, output_path, io_reason);
    // The command line words a key on a token itself.
    const bool failed =
        outcome.status != KeyDataStatus::Ok && outcome.status != KeyDataStatus::KeyOnToken;
    // The flag is false for a key on a token as well as for Ok, although the former still ends in
    // -1.
    finish_reason(failed, outcome.detail, io_reason);
    return outcome;
}

ConsoleLine console_line(KeyDataStatus status) {
    using Arg = ConsoleLine::Arg;
    switch (status) {
    case KeyDataStatus::Ok:
        return {0, nullptr};
    case KeyDataStatus::KeyOnToken:
        return {-1, nullptr};
    case KeyDataStatus::KeyOpenFailed:
        return {-1, "open %s fail.\n", Arg::Text};
    // Covers the key file not fitting in memory; running out later, while the text is built, is
    // NoMemory, which has no log text.
    case KeyDataStatus::KeyNoMemory:
        return {-1, "Malloc fail.\n"};
    case KeyDataStatus::KeyReadFailed:
        return {-1, "read %s fail.\n", Arg::Text};
    case KeyDataStatus::OutputIsKey:
        return collision_line(Collision::OutputIsKey, -1);
    case KeyDataStatus::KeyUnreadable:
    case KeyDataStatus::KeyNumberUnavailable:
    case KeyDataStatus::NoMemory:
        return {-1, nullptr};
    case KeyDataStatus::KeySizeWrong:
        return {-1, "error: invalid image key file\n"};
    case KeyDataStatus::CreateFailed:
        // "craete" stays: scripts match this log line byte for byte.
        return {-1, "craete %s fail.\n", Arg::Text};
    case KeyDataStatus::WriteFailed:
        return {-1, "write %s fail.\n", Arg::Text};
    }
    return {-1, nullptr};
}

int genimgkpriv(const char* key_path, const char* output_path) {
    const KeyDataOutcome outcome = write_key_data_array(key_path, output_path);
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt::keys
