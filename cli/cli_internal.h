#pragma once

// Shared by the command files of varnolt-cli.
#include "cli/cli.h"
#include "common/file_io.h"
#include "keys/offline_signature.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnolt::cli {

struct Invocation;
using Handler = int (*)(const Invocation&);

// The options a command accepts, anywhere among its arguments.
enum class OptionId { Force, Config, Json, KeyHash, AesKey, ToBeSigned, Signature, DryRun };

struct OptionSpec {
    OptionId id;
    const char* name;  // "--config"
    const char* value; // the value's name ("INI"), or null for a flag
    const char* help;  // one line for "COMMAND --help"
};

// One command's rows of options.
struct OptionList {
    const OptionSpec* rows = nullptr;
    size_t count = 0;
    const OptionSpec* begin() const { return rows; }
    const OptionSpec* end() const { return rows + count; }
};

template <size_t N> constexpr OptionList option_list(const OptionSpec (&rows)[N]) {
    return {rows, N};
}

struct CommandSpec {
    const char* name;
    const char* arguments; // synopsis after the name
    const char* summary;   // one line for the command list
    const char* details;   // the rest of "COMMAND --help"
    size_t min_args;
    size_t max_args;
    OptionList options;
    Handler handler;
};

// The commands, in the order "--help" lists them.
struct CommandTable {
    const CommandSpec* rows;
    size_t count;
    const CommandSpec* begin() const { return rows; }
    const CommandSpec* end() const { return rows + count; }
};
[[nodiscard]] CommandTable command_table();

struct Invocation {
    const CommandSpec& spec;
    std::vector<std::string> args; // the positional arguments
    bool force = false;
    std::optional<std::string> config;
    std::ostream& out;
    std::ostream& err;
    bool json = false;
    std::optional<std::string> key_hash;
    std::optional<std::string> aes_key;
    std::optional<std::string> to_be_signed; // --tbs
    std::optional<std::string> signature;    // --signature
    bool dry_run = false;
};

// --tbs and --signature as the back-end takes them: kExitOk, or the exit
// status after saying what is wrong (both given, an empty path).
[[nodiscard]] int offline_signing(const Invocation& inv, keys::OfflineSigning& how);

enum class ParseOutcome {
    Run,   // inv holds the arguments and options: run the command
    Help,  // the command's help is on inv.out
    Usage, // a usage error is on inv.err
};

// Reads args[first...] into inv: options anywhere, "--" ending them, "-" and
// "-1" taken as arguments; checks the argument count.
[[nodiscard]] ParseOutcome parse_arguments(const std::vector<std::string>& args, size_t first,
                                           Invocation& inv);

// "varnolt-cli: COMMAND: message" on the error stream, the message through
// shown_text(): no token PIN, no terminal controls. Every message of the
// command line goes out here.
void say(const Invocation& inv, const std::string& message);

// Reports a usage error with the command's synopsis; returns kExitUsage.
int usage_error(const Invocation& inv, const std::string& message);

// Reads a numeric argument (decimal, or "0x" and hexadecimal digits) no
// greater than `max`; on a refusal it says why and returns false.
[[nodiscard]] bool number_argument(const Invocation& inv, const std::string& text, const char* name,
                                   uint32_t max, uint32_t& value);

// False (after saying so) for an empty path.
[[nodiscard]] bool path_argument(const Invocation& inv, const std::string& text, const char* name);

// path_argument for the listed arguments (index, name) that were given.
[[nodiscard]] bool path_arguments(const Invocation& inv,
                                  std::initializer_list<std::pair<size_t, const char*>> list);

// For the key generators: false (after saying so) when `path` already
// exists, even as a dangling link, unless --force was given.
[[nodiscard]] bool may_replace(const Invocation& inv, const std::string& path);

// What the key generators do with a file at their output path: replace it
// with --force, else keep it, even one that appears while the key is made.
[[nodiscard]] Existing existing_outputs(const Invocation& inv);

// After a key generator failed without --force: true (after saying so, as
// may_replace() does) when `path` exists now, made by another run while this
// one worked.
[[nodiscard]] bool lost_to_existing(const Invocation& inv, const std::string& path);

// Describes a back-end result code other than 0 and -1, or returns null.
using CodeText = const char* (*)(int code);

// Turns a back-end result into the exit status and reports the outcome in one
// line: `done` on success, the code (and its description) on failure.
int backend_result(const Invocation& inv, int code, const std::string& done,
                   CodeText describe = nullptr);

// The same for an operation that reports a status: `code` is the code its
// console table gives the status, `message` the command line's text for the
// status (null for none).
int status_result(const Invocation& inv, int code, const char* message, const std::string& done);

// Flushes `out` ahead of a back-end call, which logs to standard output.
void before_backend(const Invocation& inv);

int cmd_genrandom(const Invocation& inv);
int cmd_geniv(const Invocation& inv);
int cmd_genaeskey(const Invocation& inv);
int cmd_genrsakey(const Invocation& inv);
int cmd_genimgkpriv(const Invocation& inv);
int cmd_gencert(const Invocation& inv);
int cmd_genrotkpub(const Invocation& inv);
int cmd_carray(const Invocation& inv);
int cmd_preheader(const Invocation& inv);
int cmd_signimage(const Invocation& inv);
int cmd_encimage(const Invocation& inv);
int cmd_genburnimage(const Invocation& inv);
int cmd_defaultconfig(const Invocation& inv);

// The report commands' help texts, kept with their code.
extern const char kInspectArguments[];
extern const char kInspectSummary[];
extern const char kInspectDetails[];
extern const char kVerifyArguments[];
extern const char kVerifySummary[];
extern const char kVerifyDetails[];
extern const char kDecryptArguments[];
extern const char kDecryptSummary[];
extern const char kDecryptDetails[];

int cmd_inspect(const Invocation& inv);
int cmd_verify(const Invocation& inv);
int cmd_decrypt(const Invocation& inv);

extern const char kBuildArguments[];
extern const char kBuildSummary[];
extern const char kBuildDetails[];

int cmd_build(const Invocation& inv);

} // namespace varnolt::cli
