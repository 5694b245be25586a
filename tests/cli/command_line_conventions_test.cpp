// The program's command line as shells and scripts expect it: help and
// version on standard output, options anywhere among the arguments, "--"
// ending them, unknown options refused.
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#ifndef VARNOLT_PROJECT_VERSION
#error "the test target must define VARNOLT_PROJECT_VERSION"
#endif

namespace varnolt {
namespace {

using test::ProgramResult;
using test::TempDir;

const Bytes kOld = {'o', 'l', 'd'};

TEST(CommandLineConventions, HelpAndVersionOnStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        const char* out; // contained in standard output
    };
    const Case cases[] = {
        {{"--help"}, "Commands:\n"},
        {{"-h"}, "Commands:\n"},
        {{"--version"}, "varnolt-cli " VARNOLT_PROJECT_VERSION "\n"},
        {{"genrandom", "--help"}, "usage: varnolt-cli genrandom [--force] COUNT OUT\n"},
        {{"genrandom", "-h"}, "usage: varnolt-cli genrandom"},
        {{"genrandom", "16", "out.bin", "--help"}, "--force"},
        {{"verify", "image.bin", "--help"}, "--key-hash HASHFILE"},
        {{"defaultconfig", "--help"}, "usage: varnolt-cli defaultconfig [--force] OUT\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const ProgramResult r = test::run_cli(c.args, dir.path());
        EXPECT_EQ(r.status, 0) << test::bracketed(c.args);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << test::bracketed(c.args) << r.out;
        EXPECT_EQ(r.err, "") << test::bracketed(c.args);
        EXPECT_FALSE(test::file_exists(dir.file("out.bin"))) << test::bracketed(c.args);
    }
    EXPECT_EQ(test::run_cli({"--version"}, "/").out,
              "varnolt-cli " VARNOLT_PROJECT_VERSION "\n");
}

// Help that cannot be written is an error like any lost output.
TEST(CommandLineConventions, LostHelpIsAnError) {
    for (const char* arg : {"--help", "--version"}) {
        const ProgramResult r =
            test::run_program({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", VARNOLT_CLI_PATH, arg},
                              "/");
        EXPECT_EQ(r.status, 74) << arg;
        EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    }
}

TEST(CommandLineConventions, OptionsAnywhereAndEndOfOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> made;     // files that exist afterwards
        std::vector<const char*> not_made; // files that must not exist
        const char* err;                   // contained in standard error
    };
    const Case cases[] = {
        // out.bin exists beforehand: --force after the arguments replaces it.
        {{"genrandom", "16", "out.bin", "--force"}, 0, {"out.bin"}, {"--force"}, "wrote 16"},
        {{"genrandom", "16", "--force", "out.bin"}, 0, {"out.bin"}, {"--force"}, "wrote 16"},
        {{"geniv", "out.bin", "--force"}, 0, {"out.bin"}, {"--force"}, "wrote 24"},
        // After "--", "--force" is the output's name, and out.bin is kept.
        {{"genrandom", "16", "--", "--force"}, 0, {"--force"}, {}, "wrote 16 random bytes to --force"},
        {{"genrandom", "--", "16", "-x"}, 0, {"-x"}, {}, "wrote 16"},
        {{"genrandom", "16", "out.bin"}, 65, {}, {}, "already exists"},
        {{"genrandom", "16", "out.bin", "--bogus"}, 64, {}, {}, "unknown option \"--bogus\""},
        {{"genrandom", "16", "-x", "out.bin"}, 64, {}, {"-x"}, "unknown option \"-x\""},
        {{"genrandom", "--force=yes", "16", "out.bin"}, 64, {}, {}, "--force takes no value"},
        {{"gencert", "a", "b", "0", "c", "--force"}, 64, {"c"}, {}, "unknown option \"--force\""},
        {{"inspect", "--config", "x", "out.bin"}, 64, {}, {}, "unknown option \"--config\""},
        {{"verify", "out.bin", "--key-hash"}, 64, {}, {}, "--key-hash needs a file name"},
        {{"--bogus"}, 64, {}, {}, "unknown option \"--bogus\""},
        // A negative number is an argument, refused as a number.
        {{"genrandom", "-1", "new.bin"}, 65, {}, {"new.bin"}, "COUNT is not a number"},
        // "-" alone is an argument: genrandom writes a file named "-".
        {{"genrandom", "16", "-"}, 0, {"-"}, {}, "wrote 16"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::write_file(dir.file("out.bin"), kOld);
        test::write_file(dir.file("c"), kOld);
        const ProgramResult r = test::run_cli(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << test::bracketed(c.args) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << test::bracketed(c.args) << r.err;
        for (const char* name : c.made)
            EXPECT_TRUE(test::file_exists(dir.file(name))) << test::bracketed(c.args) << name;
        for (const char* name : c.not_made)
            EXPECT_FALSE(test::file_exists(dir.file(name))) << test::bracketed(c.args) << name;
        // out.bin is replaced exactly when it was named with --force.
        const bool replaced = std::find(c.made.begin(), c.made.end(), std::string("out.bin")) !=
                              c.made.end();
        EXPECT_EQ(test::read_file(dir.file("out.bin")) != kOld, replaced) << test::bracketed(c.args);
    }
}

// A value option in either spelling, anywhere.
TEST(CommandLineConventions, ValueOptionSpellings) {
    TempDir dir;
    test::write_file(dir.file("program.bin"), Bytes(64, 0x5A));
    // A settings file that changes the load address, so using it shows.
    test::write_text(dir.file("s.ini"), "[Settings]\nloadaddr = 0x20000000\n");
    const std::vector<std::vector<std::string>> spellings = {
        {"preheader", "--config", "s.ini", "program.bin", "a.bin"},
        {"preheader", "program.bin", "a.bin", "--config=s.ini"},
        {"preheader", "program.bin", "--config", "s.ini", "a.bin"},
    };
    for (const auto& args : spellings) {
        std::filesystem::remove(dir.file("a.bin"));
        const ProgramResult r = test::run_cli(args, dir.path());
        ASSERT_EQ(r.status, 0) << test::bracketed(args) << r.err;
        const Bytes image = test::read_file(dir.file("a.bin"));
        ASSERT_GE(image.size(), 16u);
        EXPECT_EQ(read_le32(&image[8]), 0x20000000u) << test::bracketed(args);
    }
}

} // namespace
} // namespace varnolt
