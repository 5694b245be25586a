// varnolt-cli's inputs and outputs as a shell hands them over: pipes and
// process substitutions as inputs, appended and piped standard output,
// endless inputs, long names, interrupted runs and key generators racing for
// one path.
#include "media/preheader.h"
#include "support/program_runner.h"
#include "support/test_support.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;
using Result = test::ProgramResult;

// Runs `script` in bash with $0 the program, in `cwd`.
Result shell(const std::string& script, const std::string& cwd) {
    // Bash and not sh, because the <(...) process substitutions used below are not part of the
    // POSIX shell language. The word after the script becomes $0.
    return test::run_program({"/bin/bash", "-c", script, VARNOLT_CLI_PATH}, cwd);
}

// Runs the program without a shell, so names and empty strings in args need no quoting.
Result cli(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {VARNOLT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_program(argv, cwd);
}

// Lists one directory level. Comparing two such sets reveals a leftover temporary file without the
// test having to know how it is named.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Prepares keys, a program, an AES key and an IV, then lets the program itself build img.bin and
// cert.bin. The tests therefore depend on preheader and gencert working.
class CliIo : public testing::Test {
  protected:
    void SetUp() override {
        test::write_text(path("root.pem"), test::pem_pkcs8(test::test_rsa_key(2048, 65537, 0)));
        test::write_text(path("image.pem"), test::pem_pkcs8(test::test_rsa_key(2048, 65537, 1)));
        Bytes program(300);
        // The product is cut to a byte, so the pattern wraps: index 19 gives 247 and index 20
        // gives 4.
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = uint8_t(i * 13);
        test::write_file(path("prog.bin"), program);
        test::write_file(path("aes.bin"), Bytes(32, 0x5A));
        test::write_file(path("iv.bin"), Bytes(24, 0x33));
        ok({"preheader", "prog.bin", "img.bin"});
        ok({"gencert", "root.pem", "image.pem", "0", "cert.bin"});
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    // ASSERT_EQ leaves just this helper. After a fatal failure in SetUp gtest skips the test body,
    // but inside a body the lines after ok() still run.
    void ok(const std::vector<std::string>& args) {
        const Result r = cli(args, dir.path());
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    TempDir dir;
};

TEST_F(CliIo, PipedInputsGiveTheSameOutputAsFiles) {
    // Process substitutions are /dev/fd/N pipes: their size comes from the
    // bytes read, never from stat.
    struct Case {
        const char* name;
        std::string with_files;
        std::string with_pipes;
    };
    // In the second case random bytes follow the 24 of iv.bin. The output can match the one made
    // from iv.bin alone only if the extra bytes have no influence.
    const Case cases[] = {
        {"AES key and IV", "\"$0\" encimage aes.bin iv.bin img.bin a.bin",
         "\"$0\" encimage <(cat aes.bin) <(cat iv.bin) img.bin b.bin"},
        {"IV longer than 24 bytes", "\"$0\" encimage aes.bin iv.bin img.bin a.bin",
         "\"$0\" encimage aes.bin <(cat iv.bin; head -c 5000 /dev/urandom) img.bin b.bin"},
        {"certificate and image key", "\"$0\" signimage cert.bin image.pem img.bin a.bin",
         "\"$0\" signimage <(cat cert.bin) <(cat image.pem) img.bin b.bin"},
        {"image", "\"$0\" signimage cert.bin image.pem img.bin a.bin",
         "\"$0\" signimage cert.bin image.pem <(cat img.bin) b.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result files = shell(c.with_files, dir.path());
        ASSERT_EQ(files.status, 0) << files.err;
        // Both scripts reuse a.bin and b.bin from case to case. The status checks come before the
        // comparison so that a failed command is not judged by an earlier case's files.
        const Result pipes = shell(c.with_pipes, dir.path());
        ASSERT_EQ(pipes.status, 0) << pipes.err;
        EXPECT_EQ(test::read_file(path("b.bin")), test::read_file(path("a.bin")));
    }
}

TEST_F(CliIo, StandardOutputAppendedOrPipedKeepsWhatWasThere) {
    const Bytes image = test::read_file(path("img.bin"));
    const Bytes old = {'o', 'l', 'd', '\n'};
    struct Case {
        const char* name;
        std::string script;
    };
    // Opening /dev/stdout by name on Linux opens the file behind it afresh. Doing that with
    // truncation would wipe the "old" line, although the shell had opened log.bin for appending.
    const Case cases[] = {
        {"appended", "\"$0\" preheader prog.bin /dev/stdout >> log.bin"},
        {"appended through /proc/self/fd",
         "exec 5>>log.bin; \"$0\" preheader prog.bin /proc/self/fd/5"},
        {"piped", "\"$0\" preheader prog.bin /dev/stdout | cat >> log.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(path("log.bin"), old);
        const Result r = shell(c.script, dir.path());
        // Bash reports the status of a pipeline's last command, so in the piped case this is the
        // status of cat, and the byte comparison below is what tests the program's output.
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes expected = old;
        expected.insert(expected.end(), image.begin(), image.end());
        EXPECT_EQ(test::read_file(path("log.bin")), expected);
    }
}

// /dev/zero has no end, so a command that read its input to the end before checking the size would
// not come back. The expected messages name the limit that stopped the reading.
TEST_F(CliIo, EndlessInputsAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* reason;
    };
    // The status depends on the command and not just on the fault: an oversized AES key gives 2
    // from encimage but 65 from decrypt.
    const Case cases[] = {
        {"AES key",
         {"encimage", "/dev/zero", "iv.bin", "img.bin", "o.bin"},
         2,
         "/dev/zero: larger than 32 bytes, not an AES key"},
        {"image key",
         {"signimage", "cert.bin", "/dev/zero", "img.bin", "o.bin"},
         1,
         "/dev/zero: larger than 1048576 bytes, not a key file"},
        {"certificate",
         {"signimage", "/dev/zero", "image.pem", "img.bin", "o.bin"},
         2,
         "/dev/zero: larger than 780 bytes, not a key certificate"},
        {"config.ini",
         {"preheader", "--config", "/dev/zero", "prog.bin", "o.bin"},
         65,
         "cannot read the settings file"},
        {"AES key of decrypt",
         {"decrypt", "img.bin", "/dev/zero", "o.bin"},
         65,
         "/dev/zero: larger than 32 bytes, not an AES key"},
        // Refused after its first 256 bytes: no image header stands there.
        {"image",
         {"inspect", "/dev/zero"},
         1,
         "/dev/zero holds no image header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = names_in(dir.path());
        const Result r = cli(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Neither o.bin nor a temporary file may be left behind by the refused command.
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

TEST_F(CliIo, OutputNamesOf255Bytes) {
    // 251 letters and a four-character extension make 255 bytes, the longest file name Linux file
    // systems commonly allow. A temporary name formed by adding to the output's name would be too
    // long to create.
    const std::string name(251, 'n');
    ok({"genrandom", "16", name + ".bin"});
    EXPECT_EQ(test::read_file(path(name + ".bin")).size(), 16u);
    ok({"signimage", "cert.bin", "image.pem", "img.bin", name + ".sig"});
    // A signed image grows by 1036 bytes: the 780-byte certificate and a 256-byte signature.
    EXPECT_EQ(test::read_file(path(name + ".sig")).size(),
              test::read_file(path("img.bin")).size() + 1036);
}

TEST_F(CliIo, OperatingSystemReasonsOnStandardError) {
    test::write_file(path("ro.bin"), {1});
    // Replacing a file by renaming needs write permission on the directory and not on the file.
    // The rename alone would therefore succeed here, and the refusal has to come from looking at
    // the file's own mode.
    ASSERT_EQ(::chmod(path("ro.bin").c_str(), 0444), 0);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The genrandom row shows that --force permits replacing an existing file but does not
    // override a read-only mode.
    const Case cases[] = {
        {{"signimage", "cert.bin", "image.pem", "img.bin", "missing/out.bin"},
         "varnolt-cli: signimage: cannot create missing/out.bin: No such file or directory\n"},
        {{"encimage", "aes.bin", "iv.bin", "img.bin", "ro.bin"},
         "varnolt-cli: encimage: cannot replace ro.bin: Permission denied\n"},
        {{"genrandom", "--force", "8", "ro.bin"},
         "varnolt-cli: genrandom: cannot replace ro.bin: Permission denied\n"},
        {{"preheader", "prog.bin", "ro.bin"},
         "varnolt-cli: preheader: cannot replace ro.bin: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Result r = cli(c.args, dir.path());
        EXPECT_NE(r.status, 0);
        // The expected text ends with a newline, so the system's reason has to close the line.
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::read_file(path("ro.bin")), Bytes{1});
}

// Starts the program without waiting for it.
pid_t spawn(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> text = {VARNOLT_CLI_PATH};
    text.insert(text.end(), args.begin(), args.end());
    // A failed fork returns -1, which goes back to the caller and is caught by its check for a
    // positive pid.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        // The 127 follows the shell's habit for a command that could not be run. _exit is used
        // because a normal exit in the child would flush output buffers copied from the test
        // process a second time.
        if (::chdir(cwd.c_str()) != 0 || ::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The caller owns the child and has to collect it with waitpid.
    return pid;
}

TEST_F(CliIo, InterruptedWhileReadingLeavesNothing) {
    // The input is a FIFO this test holds open without writing: the command
    // waits in its read until the signal comes.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int sig;
    };
    const Case cases[] = {
        {"decrypt, SIGINT", {"decrypt", "fifo", "aes.bin", "plain.bin"}, SIGINT},
        {"decrypt, SIGTERM", {"decrypt", "fifo", "aes.bin", "plain.bin"}, SIGTERM},
        {"signimage, SIGTERM", {"signimage", "cert.bin", "image.pem", "fifo", "s.bin"}, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        // Taken after mkfifo, so the FIFO belongs to the expected names when the sets are
        // compared.
        const std::set<std::string> before = names_in(dir.path());
        const pid_t child = spawn(c.args, dir.path());
        ASSERT_GT(child, 0);
        // Returns once the command has opened the FIFO for reading.
        const int writer = ::open(path("fifo").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        // The four bytes are too few for an image, and the writing end stays open until the child
        // is gone. Closing it earlier would give the command an end of file, and it would finish
        // by itself instead of by the signal.
        ASSERT_EQ(::write(writer, "IMGH", 4), 4);
        ::kill(child, c.sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(writer);
        // The process must die from the signal, not exit with a status of its own. If it catches
        // the signal to clean up, it has to end by that same signal afterwards.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.sig);
        EXPECT_EQ(names_in(dir.path()), before);
        ::unlink(path("fifo").c_str());
    }
}

// The public exponent of a PEM private key, read with OpenSSL.
unsigned long exponent_of(const std::string& pem) {
    // The BIO reads straight from pem without copying it, so the string has to outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // Zero is no valid exponent, so an unreadable key fails the caller's comparison.
    if (key == nullptr)
        return 0;
    // Starting from null makes OpenSSL allocate the number, which is then ours to free.
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, "e", &e);
    const unsigned long value = e != nullptr ? BN_get_word(e) : 0;
    BN_free(e);
    EVP_PKEY_free(key);
    return value;
}

TEST_F(CliIo, TwoKeyGeneratorsRacingForOnePathExactlyOneWins) {
    // Both pass the early "already exists" look before either has written;
    // the commit decides. The winner's exponent tells whose key is there.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new directory for each round, so that key.pem does not exist when the two processes
        // start.
        TempDir race;
        pid_t pids[2];
        const char* exponents[2] = {"3", "65537"};
        for (int i = 0; i < 2; ++i) {
            // Both processes are started before either is waited for; waiting inside this loop
            // would run them one after the other and there would be no race.
            pids[i] = spawn({"genrsakey", exponents[i], race.file("key.pem")}, race.path());
            ASSERT_GT(pids[i], 0);
        }
        int codes[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
            ASSERT_TRUE(WIFEXITED(status));
            codes[i] = WEXITSTATUS(status);
        }
        // Two zeros would mean that one key silently replaced the other. Two refusals would mean
        // that nobody delivered a key.
        ASSERT_TRUE((codes[0] == 0 && codes[1] == 65) || (codes[0] == 65 && codes[1] == 0))
            << codes[0] << " " << codes[1];
        const int winner = codes[0] == 0 ? 0 : 1;
        // With codes 65 and 0 the winner is index 1 and the file must hold exponent 65537. A loser
        // that overwrote the key and still reported 65 is caught here.
        EXPECT_EQ(exponent_of(test::read_text(race.file("key.pem"))),
                  std::stoul(exponents[winner]));
        // The loser's temporary file, if it made one, must be gone too.
        EXPECT_EQ(names_in(race.path()), (std::set<std::string>{"key.pem"}));
    }
}

} // namespace
} // namespace varnolt
