#include "cli/cli.h"

#include "cli/cli_internal.h"
#include "common/failure_reason.h"
#include "common/number_parse.h"
#include "common/shown_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VARNOLT_VERSION
#define VARNOLT_VERSION "unknown"
#endif

namespace varnolt::cli {
namespace {

constexpr const char* kProgram = "varnolt-cli";

constexpr const char* kNumbers = "Numbers are decimal, or \"0x\" followed by hexadecimal digits.\n";

constexpr OptionSpec kForceOption{OptionId::Force, "--force", nullptr,
                                  "replace an existing output; without it nothing is written"};
constexpr OptionSpec kJsonOption{OptionId::Json, "--json", nullptr,
                                 "print the report as one JSON object"};

// One table of options per command.
constexpr OptionSpec kForceOptions[] = {kForceOption};
constexpr OptionSpec kPreheaderOptions[] = {
    {OptionId::Config, "--config", "INI",
     "read the boot configuration from INI instead of ./config.ini"}};
constexpr OptionSpec kInspectOptions[] = {kJsonOption};
constexpr OptionSpec kVerifyOptions[] = {
    {OptionId::KeyHash, "--key-hash", "HASHFILE",
     "check the root key against the 32-byte key hash in HASHFILE"},
    {OptionId::AesKey, "--aes-key", "AESKEY", "the AES key of an encrypted FILE"},
    kJsonOption};
// A signature made elsewhere: the first run writes what is to be signed, the
// second takes the signature.
constexpr OptionSpec kToBeSignedOption{
    OptionId::ToBeSigned, "--tbs", "TBS",
    "write the 32-byte SHA-256 digest to be signed to TBS and stop; OUT is not written"};
constexpr OptionSpec kSignatureOption{
    OptionId::Signature, "--signature", "SIG",
    "take the 256-byte signature from SIG (big-endian or stored byte-reversed), "
    "checked first"};
constexpr OptionSpec kOfflineOptions[] = {kToBeSignedOption, kSignatureOption};
constexpr OptionSpec kBuildOptions[] = {
    {OptionId::DryRun, "--dry-run", nullptr,
     "check the recipe and its inputs and print the plan; write nothing"}};

const CommandSpec kCommands[] = {
    {"genrandom", "[--force] COUNT OUT", "write COUNT random bytes to OUT",
     "Writes COUNT (at least 1) bytes from the system's secure random source to\n"
     "OUT, readable by its owner only.\n",
     2, 2, option_list(kForceOptions), cmd_genrandom},
    {"geniv", "[--force] OUT", "write a 24-byte IV file",
     "Writes 24 random bytes to OUT: bytes 0-11 become the header IV and bytes\n"
     "12-23 the code IV when an image is encrypted.\n",
     1, 1, option_list(kForceOptions), cmd_geniv},
    {"genaeskey", "[--force] 16|32 OUT", "write an AES key and its C array",
     "Writes a 16- or 32-byte random AES key to OUT, then the same bytes as a\n"
     "\"static u32\" C array next to it (OUT's name without its last extension,\n"
     "plus \".c\"). Refused when either file exists, unless --force is given.\n",
     2, 2, option_list(kForceOptions), cmd_genaeskey},
    {"genrsakey", "[--force] 3|5|17|257|65537 OUT", "write an RSA-2048 private key (PEM)",
     "Generates an RSA-2048 key pair with the public exponent 3, 5, 17, 257 or\n"
     "65537 and writes its private key to OUT as a PKCS #8 PEM file.\n",
     2, 2, option_list(kForceOptions), cmd_genrsakey},
    {"genimgkpriv", "KEY OUT", "write an image key's d as a .dkey C array",
     "Writes the private exponent d of the RSA-2048 private key in KEY to OUT as\n"
     "the C byte array imgk_d1, least significant byte first.\n",
     2, 2, {}, cmd_genimgkpriv},
    {"gencert", "ROOTKEY IMAGEKEY CID OUT [--tbs TBS | --signature SIG]",
     "write the 780-byte key certificate",
     "Builds the key certificate ImageKeyCert: the public half of IMAGEKEY, the\n"
     "public half of ROOTKEY and the cid mask of CID (0 to 4), signed with\n"
     "ROOTKEY, and writes its 780 bytes to OUT.\n"
     "\nEither key may be a PKCS #11 URI (\"pkcs11:token=...;object=...\") in place\n"
     "of a PEM file: the root key then signs on its token and never leaves it.\n"
     "The PIN comes from the URI's pin-value or pin-source, else from the\n"
     "environment variable VARNOLT_PKCS11_PIN, else from a prompt on the terminal.\n"
     "\nTo sign on another machine, run once with --tbs: it writes the SHA-256\n"
     "digest of the certificate's signed part. Sign it there, for example with\n"
     "openssl pkeyutl -sign -inkey root.pem -pkeyopt digest:sha256 -in TBS -out SIG,\n"
     "then run again with --signature SIG. With either option ROOTKEY and\n"
     "IMAGEKEY may be public key files (genrotkpub's PUBOUT); a signature that\n"
     "does not verify with ROOTKEY is refused and nothing is written.\n",
     4, 4, option_list(kOfflineOptions), cmd_gencert},
    {"genrotkpub", "ROOTKEY PUBOUT HASHOUT", "write the root public key and its key hash",
     "Writes the public half of ROOTKEY to PUBOUT (PEM), its 32-byte key hash to\n"
     "HASHOUT, then the hash as a C array next to HASHOUT (its name without the\n"
     "last extension, plus \"_hash.c\"). Exits 1 when only the C array failed.\n",
     3, 3, {}, cmd_genrotkpub},
    {"carray", "FILE LENGTH [SUFFIX]", "write the first LENGTH bytes of FILE as a C array",
     "Writes the first LENGTH bytes of FILE as a \"static u32\" C array to FILE's\n"
     "name without its last extension, plus SUFFIX and \".c\", in FILE's folder.\n"
     "Exits 1 when FILE holds fewer bytes or the C file cannot be written.\n",
     2, 3, {}, cmd_carray},
    {"preheader", "[--config INI] INPUT OUT", "wrap a program in an image header",
     "Wraps the program INPUT in the 256-byte image header and writes the plain\n"
     "image to OUT. The boot configuration comes from section [Settings] of INI,\n"
     "by default config.ini in the working directory when it exists, with the\n"
     "keys and values the window saves there; a key that is absent (or no file\n"
     "at all) takes the window's default text. An INI that is not a regular file\n"
     "(a FIFO, a folder, a device), is not UTF-8 text or has no [Settings]\n"
     "section is refused. A value that is empty, too large or\n"
     "not a number, one the window's field would not keep (see the limits\n"
     "below), or a storage or speed mode that matches no entry, is\n"
     "refused (exit 65). An empty INPUT, or one too large for the header, is\n"
     "refused (exit 65); an INPUT that cannot be read, or an OUT that cannot be\n"
     "written, exits 1. Nothing is written on any refusal.\n"
     "\nKeys (any letter case):\n"
     "  numbers     loadaddr spierase spiclk emmclk spisampledelay snblock1..snblock8\n"
     "              emmcbus drvdelay sampledelay snfreg rsta wsta qebit qri qins\n"
     "              qspiaddr dummycycle qspidata ahbreg cpureg busreg pllondelay\n"
     "              efuse plloffdelay ehseSrc ehseDiv\n"
     "  storage     None | emmc | spi nor | spi nand\n"
     "  emmcspeedmode  Legacy | HS | HS200 | HS400\n"
     "  check boxes qspi crc clkdiv clkdrvdiv: checked when the value is \"true\"\n"
     "              in any letter case\n"
     "QSPI fields are read only with qspi, snfreg only with spi nand, rsta and\n"
     "wsta only with spi nor.\n"
     "\nLimits, as the window's fields hold them: spiclk and emmclk 1 or more;\n"
     "spisampledelay 1 to 7, or 0xFFFFFFFF; emmcbus 1, 4 or 8; drvdelay and\n"
     "sampledelay 0 to 127; ehseSrc 0 to 2; ehseDiv 1 to 32; plloffdelay at most\n"
     "0xFFFF; QSPI fields at most 0xFF.\n",
     2, 2, option_list(kPreheaderOptions), cmd_preheader},
    {"defaultconfig", "[--force] OUT", "write the window's default config.ini",
     "Writes to OUT the settings file the window saves on its first close, every\n"
     "field at the form's default: the same bytes, so preheader --config OUT\n"
     "makes the same image as no settings file at all. Edit its values for\n"
     "preheader, or copy it to config.ini in the window's working directory.\n",
     1, 1, option_list(kForceOptions), cmd_defaultconfig},
    {"signimage", "CERT IMAGEKEY IMAGE OUT [AESKEY] [--tbs TBS | --signature SIG]",
     "sign an image",
     "Appends the key certificate CERT and an image signature made with IMAGEKEY\n"
     "to IMAGE and writes the result to OUT. An encrypted IMAGE needs its AES key\n"
     "AESKEY. Exit status 1 to 8: the operation's failure code, negated.\n"
     "\nIMAGEKEY may be a PKCS #11 URI (\"pkcs11:token=...;object=...\"): the image\n"
     "key then signs on its token (the PIN as for gencert).\n"
     "\nTo sign on another machine, run once with --tbs: it writes the SHA-256\n"
     "image digest to TBS and nothing else. Sign it there with\n"
     "openssl pkeyutl -sign -inkey image.pem -pkeyopt digest:sha256 -in TBS -out SIG,\n"
     "then run the same command with --signature SIG. IMAGEKEY may then be the\n"
     "image key's public key file; a signature that does not verify with the\n"
     "certificate's image key is refused and nothing is written.\n",
     4, 5, option_list(kOfflineOptions), cmd_signimage},
    {"encimage", "AESKEY -|IV IMAGE OUT [IMAGEKEY]", "encrypt an image with AES-GCM",
     "Encrypts IMAGE with the AES key AESKEY (16 or 32 bytes) and writes the\n"
     "result to OUT. A signed IMAGE is signed again first and needs its image key\n"
     "IMAGEKEY, a PEM file or a PKCS #11 URI (\"pkcs11:...\", the PIN as for\n"
     "gencert). Exit status 1 to 8: the operation's failure code, negated.\n"
     "\nGive - as IV: 24 fresh bytes from the system's secure random source become\n"
     "this image's two IVs; the image keeps them in encrypt_info, so nothing else\n"
     "has to. An IV file (at least 24 bytes) must never be used for two images\n"
     "with one AES key: AES-GCM with a repeated key and IV gives away the XOR of\n"
     "the two programs and the key that authenticates them, so anyone can forge\n"
     "an image that passes the tag checks.\n",
     4, 5, {}, cmd_encimage},
    {"genburnimage", "IMAGE ERASE_GRAN OUT [PAGESIZE PAGESPBLOCK]",
     "lay an image out behind two burn headers",
     "Writes OUT: two erase units of ERASE_GRAN bytes (at least 32), each\n"
     "starting with the burn header, followed by IMAGE. For SPI NAND give the\n"
     "page size and the pages per block; without them both are 0xFFFFFFFF.\n",
     3, 5, {}, cmd_genburnimage},
    {"inspect", kInspectArguments, kInspectSummary, kInspectDetails, 1, 1,
     option_list(kInspectOptions), cmd_inspect},
    {"verify", kVerifyArguments, kVerifySummary, kVerifyDetails, 1, 1,
     option_list(kVerifyOptions), cmd_verify},
    {"decrypt", kDecryptArguments, kDecryptSummary, kDecryptDetails, 3, 3, {}, cmd_decrypt},
    {"build", kBuildArguments, kBuildSummary, kBuildDetails, 1, 1, option_list(kBuildOptions),
     cmd_build},
};

void print_synopsis(std::ostream& err, const CommandSpec& spec) {
    err << "usage: " << kProgram << ' ' << spec.name << ' ' << spec.arguments << '\n';
}

void print_usage(std::ostream& err) {
    err << "usage: " << kProgram << " COMMAND [ARGUMENTS]\n"
        << "       " << kProgram << " --help | --version | COMMAND --help\n";
}

// "  NAME      text", the text starting at column `width`.
void print_row(std::ostream& out, const std::string& name, size_t width, const char* text) {
    std::string line = "  " + name;
    if (line.size() < width)
        line.resize(width, ' ');
    else
        line += "\n" + std::string(width, ' ');
    out << line << text << '\n';
}

void print_help(std::ostream& out) {
    print_usage(out);
    out << "\nPrepares boot images and key material for the TK520 SoC.\n\nCommands:\n";
    for (const auto& spec : kCommands)
        print_row(out, std::string(spec.name) + ' ' + spec.arguments, 50, spec.summary);
    out << '\n'
        << kNumbers
        << "Options may stand anywhere among a command's arguments; \"--\" ends them,\n"
           "so that an argument after it may start with \"-\". A lone \"-\" is an\n"
           "argument (encimage's fresh IV).\n"
           "\nStandard output carries only the operation's own log lines, --help and\n"
           "--version; usage, errors and the outcome go to standard error. inspect and\n"
           "verify print their report on standard output: producing it is what they\n"
           "are for.\n"
           "\nExit status:\n"
           "  0      success\n"
           "  1-8    the operation failed; its failure code, negated (1: a file could\n"
           "         not be read or written, memory ran out, a key was unusable,\n"
           "         or a C array file could not be written; for build, a step or a\n"
           "         check failed)\n"
           "  64     usage error: unknown command or option, wrong argument count\n"
           "  65     a refused argument, settings value or recipe; an existing output\n"
           "         of a key generator (genrandom, geniv, genaeskey, genrsakey) or of\n"
           "         defaultconfig without --force\n"
           "  74     standard output could not be written (a full disk, a closed\n"
           "         stdout): a report or log line was lost, whatever the command\n"
           "         did; standard error says which\n";
}

std::string option_synopsis(const OptionSpec& option) {
    return option.value != nullptr ? std::string(option.name) + ' ' + option.value : option.name;
}

void print_command_help(std::ostream& out, const CommandSpec& spec) {
    print_synopsis(out, spec);
    out << '\n' << spec.details << "\nOptions:\n";
    for (const OptionSpec& option : spec.options)
        print_row(out, option_synopsis(option), 22, option.help);
    print_row(out, "-h, --help", 22, "print this help");
    out << '\n' << kNumbers;
}

// True when everything written to standard output got there: the C stream
// (the back-end's log lines) and `out` (the reports). Otherwise `error` is
// the reason.
bool output_reached(std::ostream& out, int& error) {
    errno = 0;
    out.flush();
    bool ok = !out.fail();
    error = errno;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ok = false;
        if (errno != 0)
            error = errno;
    }
    // A write that failed earlier took its bytes and its errno with it;
    // asking the descriptor again with nothing to write still tells why on
    // most devices (a full one, a closed pipe).
    if (!ok && error == 0 && ::write(STDOUT_FILENO, "", 0) < 0)
        error = errno;
    if (error == 0)
        error = EIO;
    return ok;
}

// `status`, or kExitIoError when the output was lost; `who` is
// "varnolt-cli" or "varnolt-cli: COMMAND".
int checked_output(std::ostream& out, std::ostream& err, const std::string& who, int status,
                   bool stdout_was_closed) {
    int error = EBADF;
    if (!stdout_was_closed && output_reached(out, error))
        return status;
    err << who << ": cannot write to standard output: " << std::strerror(error) << '\n';
    return kExitIoError;
}

const CommandSpec* find_command(const std::string& name) {
    for (const auto& spec : kCommands) {
        if (name == spec.name)
            return &spec;
    }
    return nullptr;
}

} // namespace

void say(const Invocation& inv, const std::string& message) {
    inv.err << kProgram << ": " << inv.spec.name << ": " << shown_text(message) << '\n';
}

int usage_error(const Invocation& inv, const std::string& message) {
    say(inv, message);
    print_synopsis(inv.err, inv.spec);
    return kExitUsage;
}

bool number_argument(const Invocation& inv, const std::string& text, const char* name, uint32_t max,
                     uint32_t& value) {
    switch (parse_field_number(text, max, value)) {
    case NumberStatus::Ok:
        return true;
    case NumberStatus::Empty:
        say(inv, std::string(name) + " is empty");
        return false;
    case NumberStatus::OutOfRange:
        say(inv, std::string(name) + " is out of range: \"" + text + "\" (at most " +
                     std::to_string(max) + ")");
        return false;
    case NumberStatus::Malformed:
        break;
    }
    say(inv, std::string(name) + " is not a number: \"" + text + "\"");
    return false;
}

bool path_argument(const Invocation& inv, const std::string& text, const char* name) {
    if (!text.empty())
        return true;
    say(inv, std::string(name) + " is an empty path");
    return false;
}

bool path_arguments(const Invocation& inv,
                    std::initializer_list<std::pair<size_t, const char*>> list) {
    for (const auto& [index, name] : list) {
        if (index < inv.args.size() && !path_argument(inv, inv.args[index], name))
            return false;
    }
    return true;
}

bool may_replace(const Invocation& inv, const std::string& path) {
    struct stat st {};
    if (inv.force || ::lstat(path.c_str(), &st) != 0)
        return true;
    say(inv, path + " already exists; nothing written (--force replaces it)");
    return false;
}

Existing existing_outputs(const Invocation& inv) {
    return inv.force ? Existing::Replace : Existing::Keep;
}

bool lost_to_existing(const Invocation& inv, const std::string& path) {
    if (may_replace(inv, path))
        return false;
    // The back-end's reason ("File exists") says no more than this line.
    (void)take_failure_reason();
    return true;
}

int backend_result(const Invocation& inv, int code, const std::string& done, CodeText describe) {
    return status_result(inv, code, describe != nullptr && code != 0 ? describe(code) : nullptr,
                         done);
}

int status_result(const Invocation& inv, int code, const char* message, const std::string& done) {
    if (code == 0) {
        say(inv, done);
        return kExitOk;
    }
    const std::string reason = take_failure_reason();
    if (!reason.empty())
        say(inv, reason);
    std::string line = "failed with code " + std::to_string(code);
    const char* text = message;
    if (text == nullptr && code == -1)
        text = "a file could not be read or written, memory ran out, or a key was unusable "
               "(see the log above)";
    if (text != nullptr)
        line += std::string(": ") + text;
    say(inv, line);
    return (code <= -1 && code >= -8) ? -code : kExitFailed;
}

void before_backend(const Invocation& inv) {
    inv.out.flush();
    clear_failure_reason();
}

bool guard_standard_streams() {
    bool stdout_was_closed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        stdout_was_closed = stdout_was_closed || fd == STDOUT_FILENO;
        // The lowest free number is fd: the ones below it are open by now.
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd != fd && (null_fd < 0 || ::dup2(null_fd, fd) != fd))
            std::_Exit(kExitIoError); // left open, an output file could get this number
        if (null_fd != fd)
            ::close(null_fd);
    }
    return stdout_was_closed;
}

CommandTable command_table() {
    return {kCommands, std::size(kCommands)};
}

namespace {

// "-" alone is an argument (a fresh IV), and so is "-1": the number's own
// check says what is wrong with it.
bool is_option(const std::string& arg) {
    return arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

const OptionSpec* find_option(const CommandSpec& spec, const std::string& name) {
    for (const OptionSpec& option : spec.options) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

void set_option(Invocation& inv, OptionId id, const std::string& value) {
    switch (id) {
    case OptionId::Force:
        inv.force = true;
        break;
    case OptionId::Config:
        inv.config = value;
        break;
    case OptionId::Json:
        inv.json = true;
        break;
    case OptionId::KeyHash:
        inv.key_hash = value;
        break;
    case OptionId::AesKey:
        inv.aes_key = value;
        break;
    case OptionId::ToBeSigned:
        inv.to_be_signed = value;
        break;
    case OptionId::Signature:
        inv.signature = value;
        break;
    case OptionId::DryRun:
        inv.dry_run = true;
        break;
    }
}

} // namespace

int offline_signing(const Invocation& inv, keys::OfflineSigning& how) {
    if (inv.to_be_signed && inv.signature)
        return usage_error(inv, "--tbs and --signature exclude each other");
    if ((inv.to_be_signed && !path_argument(inv, *inv.to_be_signed, "TBS")) ||
        (inv.signature && !path_argument(inv, *inv.signature, "SIG")))
        return kExitRefused;
    how.to_be_signed = inv.to_be_signed ? inv.to_be_signed->c_str() : nullptr;
    how.signature = inv.signature ? inv.signature->c_str() : nullptr;
    return kExitOk;
}

ParseOutcome parse_arguments(const std::vector<std::string>& args, size_t first,
                             Invocation& inv) {
    const CommandSpec& spec = inv.spec;
    bool options_ended = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_ended || !is_option(a)) {
            inv.args.push_back(a);
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            print_command_help(inv.out, spec);
            return ParseOutcome::Help;
        }
        // "--config=INI" as well as "--config INI".
        const size_t equals = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, equals);
        const OptionSpec* option = find_option(spec, name);
        std::string value;
        if (option == nullptr) {
            usage_error(inv, "unknown option \"" + name + "\"");
            return ParseOutcome::Usage;
        }
        if (option->value == nullptr) {
            if (equals != std::string::npos) {
                usage_error(inv, name + " takes no value");
                return ParseOutcome::Usage;
            }
        } else if (equals != std::string::npos) {
            value = a.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            usage_error(inv, name + " needs a file name");
            return ParseOutcome::Usage;
        }
        set_option(inv, option->id, value);
    }
    if (inv.args.size() < spec.min_args || inv.args.size() > spec.max_args) {
        usage_error(inv, "wrong number of arguments");
        return ParseOutcome::Usage;
    }
    return ParseOutcome::Run;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool stdout_was_closed) {
    if (args.empty()) {
        print_usage(err);
        return kExitUsage;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        print_help(out);
        return checked_output(out, err, kProgram, kExitOk, stdout_was_closed);
    }
    if (first == "--version") {
        out << kProgram << ' ' << VARNOLT_VERSION << '\n';
        return checked_output(out, err, kProgram, kExitOk, stdout_was_closed);
    }
    const CommandSpec* spec = find_command(first);
    if (spec == nullptr) {
        err << kProgram << ": unknown " << (is_option(first) ? "option" : "command") << " \""
            << shown_text(first) << "\"\n";
        print_usage(err);
        return kExitUsage;
    }

    Invocation inv{*spec, {},           false,        std::nullopt, out,         err,
                   false, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    switch (parse_arguments(args, 1, inv)) {
    case ParseOutcome::Run:
        break;
    case ParseOutcome::Help:
        return checked_output(out, err, std::string(kProgram) + ": " + spec->name, kExitOk,
                              stdout_was_closed);
    case ParseOutcome::Usage:
        return kExitUsage;
    }
    std::clearerr(stdout);
    const int status = spec->handler(inv);
    // A usage error ran nothing, so nothing of it can be lost.
    return status == kExitUsage ? status
                                : checked_output(out, err, std::string(kProgram) + ": " + spec->name,
                                                 status, stdout_was_closed);
}

} // namespace varnolt::cli
