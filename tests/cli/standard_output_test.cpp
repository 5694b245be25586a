// varnolt-cli run as a built program whose standard output is a full disk
// (/dev/full) or closed: a lost report or log line is exit 74 with the reason
// on standard error, and a closed standard output never lends its descriptor
// to an output file.
#include "cli/cli.h"
#include "support/program_runner.h"
#include "support/test_support.h"

#include "support/image_states.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

enum class Stdout { File, Full, Closed };

// The program with its standard output as `mode` says, through the shell's
// redirections; standard error is caught as usual.
test::ProgramResult run_cli(Stdout mode, const std::vector<std::string>& args,
                            const std::string& cwd) {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     mode == Stdout::Full     ? "exec \"$0\" \"$@\" >/dev/full"
                                     : mode == Stdout::Closed ? "exec \"$0\" \"$@\" >&-"
                                                              : "exec \"$0\" \"$@\"",
                                     VARNOLT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_program(argv, cwd);
}

bool pem_private_key(const std::string& path) {
    const std::string text = test::read_text(path);
    ossl::BioPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
    ossl::PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    return key != nullptr && EVP_PKEY_get_bits(key.get()) == 2048;
}

TEST(StandardOutput, LostOutputExits74) {
    test::TempDir dir;
    const test::ImageSet& set = test::image_set();
    test::write_file(dir.file("plain.bin"), set.plain);
    test::write_file(dir.file("signed.bin"), set.signed_image);
    test::write_file(dir.file("enc.bin"), set.encrypted);
    test::write_file(dir.file("root.hash"), set.key_hash);
    test::write_file(dir.file("aes.bin"), Bytes(set.aes_key.begin(), set.aes_key.end()));
    test::write_file(dir.file("program.bin"), Bytes(100, 0x5A));
    using Check = bool (*)(const std::string& path);
    const Check any = [](const std::string&) { return true; };
    struct Case {
        std::vector<std::string> args;
        int status;         // with standard output in a file
        bool writes_stdout; // a report or log lines
        std::string output; // an output file, or empty
        Check valid;        // what the output must be
    } const cases[] = {
        {{"inspect", "plain.bin"}, 0, true, "", any},
        {{"inspect", "--json", "signed.bin"}, 0, true, "", any},
        {{"verify", "signed.bin", "--key-hash", "root.hash"}, 0, true, "", any},
        {{"verify", "plain.bin"}, 0, true, "", any},
        {{"genrandom", "16", "random.bin"},
         0,
         true,
         "random.bin",
         [](const std::string& p) { return test::read_file(p).size() == 16; }},
        {{"genrsakey", "65537", "key.pem"}, 0, true, "key.pem", pem_private_key},
        // The failure's log line is lost too.
        {{"signimage", "none.bin", "none.pem", "plain.bin", "out.bin"}, 1, true, "", any},
        // Nothing of theirs goes to standard output, so a full disk loses
        // nothing; a closed one is still refused.
        {{"decrypt", "enc.bin", "aes.bin", "dec.bin"},
         0,
         false,
         "dec.bin",
         [](const std::string& p) { return test::read_file(p) == test::image_set().plain; }},
        {{"preheader", "program.bin", "image.bin"},
         0,
         false,
         "image.bin",
         [](const std::string& p) { return test::read_file(p).size() == 256 + 112; }},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + ' ';
        const std::string output = c.output.empty() ? "" : dir.file(c.output);
        const std::string prefix =
            "varnolt-cli: " + c.args[0] + ": cannot write to standard output: ";

        std::remove(output.c_str());
        const test::ProgramResult normal = run_cli(Stdout::File, c.args, dir.path());
        EXPECT_EQ(normal.status, c.status) << line << normal.err;
        EXPECT_EQ(!normal.out.empty(), c.writes_stdout) << line << normal.out;
        EXPECT_EQ(normal.err.find(prefix), std::string::npos) << line << normal.err;

        std::remove(output.c_str());
        const test::ProgramResult full = run_cli(Stdout::Full, c.args, dir.path());
        if (c.writes_stdout) {
            EXPECT_EQ(full.status, 74) << line << full.err;
            EXPECT_NE(full.err.find(prefix + "No space left on device\n"), std::string::npos)
                << line << full.err;
        } else {
            EXPECT_EQ(full.status, c.status) << line << full.err;
            EXPECT_EQ(full.err.find(prefix), std::string::npos) << line << full.err;
        }

        std::remove(output.c_str());
        const test::ProgramResult shut = run_cli(Stdout::Closed, c.args, dir.path());
        EXPECT_EQ(shut.status, 74) << line << shut.err;
        EXPECT_NE(shut.err.find(prefix + "Bad file descriptor\n"), std::string::npos)
            << line << shut.err;
        if (output.empty())
            continue;
        // The output is whole, and none of the log lines went into it.
        EXPECT_TRUE(c.valid(output)) << line;
        const std::string first_log_line = normal.out.substr(0, normal.out.find('\n'));
        if (!first_log_line.empty()) {
            EXPECT_EQ(test::read_text(output).find(first_log_line), std::string::npos) << line;
        }
    }
}

// Which of descriptors 0 to 2 are closed before the guard runs: afterwards
// all three are open, a new file gets none of their numbers, and the guard
// tells whether standard output was among them.
TEST(StandardOutput, GuardReopensClosedStandardDescriptors) {
    struct Case {
        std::vector<int> closed;
    } const cases[] = {{{}}, {{0}}, {{1}}, {{2}}, {{0, 1}}, {{1, 2}}, {{0, 1, 2}}};
    test::TempDir dir;
    for (const auto& c : cases) {
        const bool stdout_closed = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int fd : c.closed)
                ::close(fd);
            const bool said = cli::guard_standard_streams();
            int bad = said == stdout_closed ? 0 : 1;
            for (int fd = 0; fd <= 2; ++fd)
                bad |= ::fcntl(fd, F_GETFD) == -1 ? 2 : 0;
            const int next = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT, 0600);
            bad |= next < 3 ? 4 : 0;
            ::_exit(bad);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed: " << c.closed.size() << " descriptors, "
                                          << (stdout_closed ? "stdout among them" : "not stdout");
    }
}

} // namespace
} // namespace varnolt
