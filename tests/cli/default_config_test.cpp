// varnolt-cli defaultconfig: the window's first config.ini, written like the
// key generators write (never over a file without --force), and read by
// preheader exactly as no settings file at all.
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnolt {
namespace {

using test::ProgramResult;
using test::TempDir;

// What a fresh run writes, in a folder of its own.
std::string fresh_default_config() {
    TempDir dir;
    const ProgramResult r = test::run_cli({"defaultconfig", "config.ini"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return test::read_text(dir.file("config.ini"));
}

TEST(DefaultConfig, TheWindowsFileLayout) {
    const std::string text = fresh_default_config();
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF[Settings]\r\n", 0), 0u) << text;
    // 66 keys, each on a "key = value" line ending in CR LF: the form's 63 and
    // the three fields of the verify page.
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 67u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 66);
    for (const char* line : {"\r\nloadaddr = 0x104000\r\n", "\r\nstorage = None\r\n",
                             "\r\nqspi = false\r\n", "\r\npagesize = 2048\r\n",
                             "\r\nverifyimage = \r\n", "\r\nverifykeyhash = \r\n",
                             "\r\nverifyaeskey = \r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(DefaultConfig, ReplacesOnlyWithForce) {
    const std::string fresh = fresh_default_config();
    const std::string old = "[Settings]\r\nloadaddr = 0x20000000\r\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        bool replaced;
        const char* err; // contained in standard error
    };
    const Case cases[] = {
        {{"defaultconfig", "config.ini"}, 65, false, "config.ini already exists"},
        {{"defaultconfig", "config.ini", "--force"}, 0, true, "wrote the default settings"},
        {{"defaultconfig", "--force", "config.ini"}, 0, true, "wrote the default settings"},
        {{"defaultconfig", "missing/config.ini"}, 1, false, "missing/config.ini"},
        {{"defaultconfig", ""}, 65, false, "OUT is an empty path"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::write_text(dir.file("config.ini"), old);
        const ProgramResult r = test::run_cli(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << test::bracketed(c.args) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << test::bracketed(c.args) << r.err;
        EXPECT_EQ(test::read_text(dir.file("config.ini")), c.replaced ? fresh : old)
            << test::bracketed(c.args);
    }
}

// The defaults written out are the defaults preheader takes for absent keys:
// the same image from the file, from it as ./config.ini, and from no file.
TEST(DefaultConfig, PreheaderReadsItAsNoSettingsFile) {
    TempDir dir;
    Bytes program(1000);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 13 + 7);
    test::write_file(dir.file("program.bin"), program);
    const std::vector<std::vector<std::string>> runs = {
        {"preheader", "program.bin", "none.bin"},
        {"defaultconfig", "defaults.ini"},
        {"preheader", "--config", "defaults.ini", "program.bin", "given.bin"},
        {"defaultconfig", "config.ini"},
        {"preheader", "program.bin", "found.bin"},
    };
    for (const auto& args : runs) {
        const ProgramResult r = test::run_cli(args, dir.path());
        ASSERT_EQ(r.status, 0) << test::bracketed(args) << r.err;
    }
    const Bytes image = test::read_file(dir.file("none.bin"));
    ASSERT_EQ(image.size(), 256u + 1008u); // the code padded to 16 bytes
    EXPECT_EQ(test::read_file(dir.file("given.bin")), image);
    EXPECT_EQ(test::read_file(dir.file("found.bin")), image);
}

} // namespace
} // namespace varnolt
