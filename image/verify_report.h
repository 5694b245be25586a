#pragma once

// What a verification says, in one place for every front-end: each check's
// result and reason, the verdict, the image's state in words, and the JSON
// documents of `verify --json` and `inspect --json`. The command line prints
// them; the window shows the same rows and saves the same bytes.
#include "common/bytes.h"
#include "common/cancel_signal.h"
#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/reason.h"
#include "image/image_inspect.h"
#include "image/image_inspect_report.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnolt::image {

// Null for an image neither signed nor encrypted.
[[nodiscard]] const char* order_name(ProtectionOrder o);

// How a check came out, as a report shows it: a skipped check (no key hash
// given) is not checked; every other outcome but Pass is a failure.
enum class CheckVerdict { Pass, Fail, NotChecked };
[[nodiscard]] CheckVerdict check_verdict(const CheckResult& c);
// "PASS", "FAIL", "SKIP".
[[nodiscard]] const char* verdict_word(CheckVerdict v);

// Why the check came out as it did, in one sentence.
[[nodiscard]] std::string check_reason(const CheckResult& c, const VerifyReport& r);

// What a report calls the image: its state, with the order of protection of
// an image both signed and encrypted, and whether it sits in a burn image.
enum class StateWords {
    NoHeader,
    Plain,
    Signed,
    Encrypted,
    SignedThenEncrypted,
    EncryptedThenSigned,
    SignedAndEncrypted, // neither order holds
};

// One reported check.
struct CheckRow {
    CheckId id = CheckId::HeaderCrc;
    const char* name = nullptr; // check_name()
    CheckVerdict verdict = CheckVerdict::Pass;
    const char* outcome = nullptr; // outcome_name()
    std::string reason;
    // For a failed comparison of numbers: the value in the file and the
    // value the boot ROM computes or expects, in hex ("0x0000ABCD") or as a
    // byte count.
    bool compared = false;
    std::string found;
    std::string expected;
};

struct VerifySummary {
    bool will_boot = false; // no check failed
    StateWords state = StateWords::NoHeader;
    bool burn_image = false;
    std::vector<CheckRow> rows; // in the order the boot ROM makes the checks
    // The first failed row, or -1 when none failed.
    int first_failure = -1;
    size_t failed = 0;
    size_t skipped = 0;
};

[[nodiscard]] VerifySummary summarize(const VerifyReport& r);

// `verify --json`: the document for the image named `file`.
void write_verify_json(std::ostream& os, const std::string& file, const VerifyReport& r);

// The entries of an inspection tree into the JSON object open in `j`, by
// key: a section as an object.
void write_tree_json(JsonWriter& j, const ReportEntry& tree);

// `inspect --json`: the document for the image named `file`.
void write_inspect_json(std::ostream& os, const std::string& file, const ReportEntry& tree);

// Whether the checks of an image in `r`'s state need its AES key: an
// encrypted image is not checked without it.
[[nodiscard]] bool needs_aes_key(const VerifyReport& r);

// Both readings of one image file, for the window, the command line and the
// recipe alike.
enum class FileCheckStatus {
    Ok,
    // The file holds no image header where its image should start: not an
    // image (a raw program?). Both readings are made, as for Ok, and show it.
    NotAnImage,
    ImageOpenFailed,     // the image cannot be opened
    ImageReadFailed,     // reading it failed part way
    NoMemory,            // memory ran out, or SHA-256 failed
    KeyHashUnreadable,   // the key hash file cannot be opened or read
    KeyHashWrongSize,    // it holds other than 32 bytes
    AesKeyUnreadable,    // the AES key file cannot be opened or read
    AesKeyWrongSize,     // it holds neither 16 nor 32 bytes
    EncryptedWithoutKey, // an encrypted image, and no AES key given
    Cancelled,           // the cancel signal fired while an input was awaited
};

// Which input of a verification a status other than Ok is about.
enum class VerifyInput { Image, KeyHash, AesKey };

struct FileCheck {
    VerifyReport verify;
    ImageReport facts;
    ReportEntry tree; // build_report_tree(facts)
    // For a status other than Ok: the input it is about, how its read went
    // (Ok when it was read and refused), and why.
    VerifyInput input = VerifyInput::Image;
    ReadStatus read = ReadStatus::Ok;
    Reason reason;
};

// The keys a verification checks with, read once: the key hash and the AES
// key, each given or not.
struct VerifyInputs {
    bool has_key_hash = false; // none: a board with no key hash burnt
    Bytes key_hash;            // 32 bytes
    bool has_aes_key = false;
    SecureBytes aes_key; // 16 or 32 bytes
    [[nodiscard]] VerifyKeys keys() const;
};

// Reads the key hash file at `path` into `in`: Ok, or KeyHashUnreadable,
// KeyHashWrongSize (other than 32 bytes), NoMemory or Cancelled, with the
// read and the reason in `out`.
[[nodiscard]] FileCheckStatus read_key_hash_input(const char* path, VerifyInputs& in,
                                                  FileCheck& out,
                                                  const CancelSignal* cancel = nullptr);
// Reads the AES key file at `path` into `in`: Ok, or AesKeyUnreadable,
// AesKeyWrongSize (neither 16 nor 32 bytes), NoMemory or Cancelled.
[[nodiscard]] FileCheckStatus read_aes_key_input(const char* path, VerifyInputs& in,
                                                 FileCheck& out,
                                                 const CancelSignal* cancel = nullptr);

// Verifies and inspects the image at `image` in one reading, with the same
// checks as verify_image() and inspect_image(), with the keys in `in`.
[[nodiscard]] FileCheckStatus check_image(const char* image, const VerifyInputs& in,
                                          FileCheck& out, const CancelSignal* cancel = nullptr);

// Reads the key hash (null: none, a board with no key hash burnt) and the
// AES key (null: none), then check_image(). With `cancel`, no input waits
// past the signal (a FIFO whose writer is slow or never writes): Cancelled
// then. `out` says which input a failure is about and why.
[[nodiscard]] FileCheckStatus check_image_file(const char* image, const char* key_hash,
                                               const char* aes_key, FileCheck& out,
                                               const CancelSignal* cancel = nullptr);

} // namespace varnolt::image
