#include "cli/cli.h"

#include "cli/cli_internal.h"
#include "common/failure_reason.h"
#include "common/number_parse.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

const CommandSpec kCommands[] = {
    {"genrandom", "[--force] COUNT OUT", "write COUNT random bytes to OUT",
     "Writes COUNT (at least 1) bytes from the system's secure random source to\n"
     "OUT, readable by its owner only.\n",
     2, 2, kOptForce, cmd_genrandom},
    {"geniv", "[--force] OUT", "write a 24-byte IV file",
     "Writes 24 random bytes to OUT: bytes 0-11 become the header IV and bytes\n"
     "12-23 the code IV when an image is encrypted.\n",
     1, 1, kOptForce, cmd_geniv},
    {"genaeskey", "[--force] 16|32 OUT", "write an AES key and its C array",
     "Writes a 16- or 32-byte random AES key to OUT, then the same bytes as a\n"
     "\"static u32\" C array next to it (OUT's name without its last extension,\n"
     "plus \".c\"). Refused when either file exists, unless --force is given.\n",
     2, 2, kOptForce, cmd_genaeskey},
    {"genrsakey", "[--force] 3|5|17|257|65537 OUT", "write an RSA-2048 private key (PEM)",
     "Generates an RSA-2048 key pair with the public exponent 3, 5, 17, 257 or\n"
     "65537 and writes its private key to OUT as a PKCS #8 PEM file.\n",
     2, 2, kOptForce, cmd_genrsakey},
    {"genimgkpriv", "KEY OUT", "write an image key's d as a .dkey C array",
     "Writes the private exponent d of the RSA-2048 private key in KEY to OUT as\n"
     "the C byte array imgk_d1, least significant byte first.\n",
     2, 2, 0, cmd_genimgkpriv},
    {"gencert", "ROOTKEY IMAGEKEY CID OUT", "write the 780-byte key certificate",
     "Builds the key certificate ImageKeyCert: the public half of IMAGEKEY, the\n"
     "public half of ROOTKEY and the cid mask of CID (0 to 4), signed with\n"
     "ROOTKEY, and writes its 780 bytes to OUT.\n",
     4, 4, 0, cmd_gencert},
    {"genrotkpub", "ROOTKEY PUBOUT HASHOUT", "write the root public key and its key hash",
     "Writes the public half of ROOTKEY to PUBOUT (PEM), its 32-byte key hash to\n"
     "HASHOUT, then the hash as a C array next to HASHOUT (its name without the\n"
     "last extension, plus \"_hash.c\"). Exits 1 when only the C array failed.\n",
     3, 3, 0, cmd_genrotkpub},
    {"carray", "FILE LENGTH [SUFFIX]", "write the first LENGTH bytes of FILE as a C array",
     "Writes the first LENGTH bytes of FILE as a \"static u32\" C array to FILE's\n"
     "name without its last extension, plus SUFFIX and \".c\", in FILE's folder.\n"
     "Exits 1 when FILE holds fewer bytes or the C file cannot be written.\n",
     2, 3, 0, cmd_carray},
    {"preheader", "[--config INI] INPUT OUT", "wrap a program in an image header",
     "Wraps the program INPUT in the 256-byte image header and writes the plain\n"
     "image to OUT. The boot configuration comes from section [Settings] of INI,\n"
     "by default config.ini in the working directory when it exists, with the\n"
     "keys and values the window saves there; a key that is absent (or no file\n"
     "at all) takes the window's default text. An INI that is not UTF-8 text or\n"
     "has no [Settings] section is refused. A value that is empty, too large or\n"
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
     2, 2, kOptConfig, cmd_preheader},
    {"signimage", "CERT IMAGEKEY IMAGE OUT [AESKEY]", "sign an image",
     "Appends the key certificate CERT and an image signature made with IMAGEKEY\n"
     "to IMAGE and writes the result to OUT. An encrypted IMAGE needs its AES key\n"
     "AESKEY. Exit status 1 to 8: the operation's failure code, negated.\n",
     4, 5, 0, cmd_signimage},
    {"encimage", "AESKEY -|IV IMAGE OUT [IMAGEKEY]", "encrypt an image with AES-GCM",
     "Encrypts IMAGE with the AES key AESKEY (16 or 32 bytes) and writes the\n"
     "result to OUT. A signed IMAGE is signed again first and needs its image key\n"
     "IMAGEKEY. Exit status 1 to 8: the operation's failure code, negated.\n"
     "\nGive - as IV: 24 fresh bytes from the system's secure random source become\n"
     "this image's two IVs; the image keeps them in encrypt_info, so nothing else\n"
     "has to. An IV file (at least 24 bytes) must never be used for two images\n"
     "with one AES key: AES-GCM with a repeated key and IV gives away the XOR of\n"
     "the two programs and the key that authenticates them, so anyone can forge\n"
     "an image that passes the tag checks.\n",
     4, 5, 0, cmd_encimage},
    {"genburnimage", "IMAGE ERASE_GRAN OUT [PAGESIZE PAGESPBLOCK]",
     "lay an image out behind two burn headers",
     "Writes OUT: two erase units of ERASE_GRAN bytes (at least 32), each\n"
     "starting with the burn header, followed by IMAGE. For SPI NAND give the\n"
     "page size and the pages per block; without them both are 0xFFFFFFFF.\n",
     3, 5, 0, cmd_genburnimage},
    {"inspect", kInspectArguments, kInspectSummary, kInspectDetails, 1, 1, kOptJson | kOptAnywhere,
     cmd_inspect},
    {"verify", kVerifyArguments, kVerifySummary, kVerifyDetails, 1, 1,
     kOptJson | kOptKeyHash | kOptAesKey | kOptAnywhere, cmd_verify},
    {"decrypt", kDecryptArguments, kDecryptSummary, kDecryptDetails, 3, 3, 0, cmd_decrypt},
};

void print_synopsis(std::ostream& err, const CommandSpec& spec) {
    err << "usage: " << kProgram << ' ' << spec.name << ' ' << spec.arguments << '\n';
}

void print_usage(std::ostream& err) {
    err << "usage: " << kProgram << " COMMAND [ARGUMENTS]\n"
        << "       " << kProgram << " --help | --version | COMMAND --help\n";
}

void print_help(std::ostream& err) {
    print_usage(err);
    err << "\nPrepares boot images and key material for the TK520 SoC.\n\nCommands:\n";
    for (const auto& spec : kCommands) {
        std::string line = std::string("  ") + spec.name + ' ' + spec.arguments;
        if (line.size() < 50)
            line.resize(50, ' ');
        else
            line += "\n" + std::string(50, ' ');
        err << line << spec.summary << '\n';
    }
    err << '\n'
        << kNumbers
        << "Standard output carries only the operation's own log lines; usage, errors\n"
           "and the outcome go to standard error. inspect and verify print their\n"
           "report on standard output: producing it is what they are for.\n"
           "\nExit status:\n"
           "  0      success\n"
           "  1-8    the operation failed; its failure code, negated (1: a file could\n"
           "         not be read or written, memory ran out, a key was unusable,\n"
           "         or a C array file could not be written)\n"
           "  64     usage error: unknown command or option, wrong argument count\n"
           "  65     a refused argument or settings value; an existing output of a\n"
           "         key generator (genrandom, geniv, genaeskey, genrsakey) without\n"
           "         --force, which must come before the arguments\n"
           "  74     standard output could not be written (a full disk, a closed\n"
           "         stdout): a report or log line was lost, whatever the command\n"
           "         did; standard error says which\n";
}

void print_command_help(std::ostream& err, const CommandSpec& spec) {
    print_synopsis(err, spec);
    err << '\n' << spec.details;
    if (spec.options & kOptForce)
        err << "--force replaces an existing output; without it nothing is written.\n";
    err << kNumbers;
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

// A command's status, or kExitIoError when its output was lost.
int checked_output(const Invocation& inv, int status, bool stdout_was_closed) {
    int error = EBADF;
    if (!stdout_was_closed && output_reached(inv.out, error))
        return status;
    say(inv, std::string("cannot write to standard output: ") + std::strerror(error));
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
    inv.err << kProgram << ": " << inv.spec.name << ": " << message << '\n';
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
    if (code == 0) {
        say(inv, done);
        return kExitOk;
    }
    const std::string reason = take_failure_reason();
    if (!reason.empty())
        say(inv, reason);
    std::string message = "failed with code " + std::to_string(code);
    const char* text = describe != nullptr ? describe(code) : nullptr;
    if (text == nullptr && code == -1)
        text = "a file could not be read or written, memory ran out, or a key was unusable "
               "(see the log above)";
    if (text != nullptr)
        message += std::string(": ") + text;
    say(inv, message);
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

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool stdout_was_closed) {
    if (args.empty()) {
        print_usage(err);
        return kExitUsage;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        print_help(err);
        return kExitOk;
    }
    if (first == "--version") {
        err << kProgram << ' ' << VARNOLT_VERSION << '\n';
        return kExitOk;
    }
    const CommandSpec* spec = find_command(first);
    if (spec == nullptr) {
        err << kProgram << ": unknown command \"" << first << "\"\n";
        print_usage(err);
        return kExitUsage;
    }

    Invocation inv{*spec, {}, false, std::nullopt, out, err, false, std::nullopt, std::nullopt};
    size_t i = 1;
    // Options come before the arguments (or among them, for the report
    // commands); "--" ends them.
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
            if (!(spec->options & kOptAnywhere))
                break;
            inv.args.push_back(a);
            continue;
        }
        if (a == "--help") {
            print_command_help(err, *spec);
            return kExitOk;
        }
        if (a == "--force" && (spec->options & kOptForce)) {
            inv.force = true;
        } else if (a == "--config" && (spec->options & kOptConfig)) {
            if (i + 1 == args.size())
                return usage_error(inv, "--config needs a file name");
            inv.config = args[++i];
        } else if (a == "--json" && (spec->options & kOptJson)) {
            inv.json = true;
        } else if (a == "--key-hash" && (spec->options & kOptKeyHash)) {
            if (i + 1 == args.size())
                return usage_error(inv, "--key-hash needs a file name");
            inv.key_hash = args[++i];
        } else if (a == "--aes-key" && (spec->options & kOptAesKey)) {
            if (i + 1 == args.size())
                return usage_error(inv, "--aes-key needs a file name");
            inv.aes_key = args[++i];
        } else {
            return usage_error(inv, "unknown option \"" + a + "\"");
        }
    }
    inv.args.insert(inv.args.end(), args.begin() + std::ptrdiff_t(i), args.end());
    if (inv.args.size() < spec->min_args || inv.args.size() > spec->max_args)
        return usage_error(inv, "wrong number of arguments");
    std::clearerr(stdout);
    const int status = spec->handler(inv);
    // A usage error ran nothing, so nothing of it can be lost.
    return status == kExitUsage ? status : checked_output(inv, status, stdout_was_closed);
}

} // namespace varnolt::cli
