// The bash completion, run in bash: the program's commands and options, the
// fixed choices, "-" where an argument may be "-", file names elsewhere.
#include "cli/command.h"
#include "support/program_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace varnolt {
namespace {

using test::TempDir;

// The words bash would offer for the command line `words`, the last one
// being completed, in `cwd`; sorted.
std::vector<std::string> complete(const std::vector<std::string>& words, const std::string& cwd) {
    // With bash -c, the first word after the script text becomes $0, so the completion file's path
    // stays out of "$@" and COMP_WORDS holds just the command line. For {"varnolt-cli", "gen"}, $#
    // is 2 and COMP_CWORD is 1, the index of "gen". A file that cannot be sourced gives status 99
    // instead of passing for an empty offer.
    std::vector<std::string> argv = {
        "/bin/bash", "-c",
        "source \"$0\" || exit 99; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _varnolt_cli; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        VARNOLT_SOURCE_DIR "/completion/varnolt-cli"};
    argv.insert(argv.end(), words.begin(), words.end());
    const test::ProgramResult r = test::run_program(argv, cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    // The status checked above is that of the final printf, so an error inside _varnolt_cli may
    // show only here, on stderr.
    EXPECT_EQ(r.err, "");
    std::vector<std::string> offered;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // printf with an empty COMPREPLY still prints one newline; skipping it makes "nothing
        // offered" an empty vector.
        if (!line.empty())
            offered.push_back(line);
    }
    std::sort(offered.begin(), offered.end());
    return offered;
}

// Sorts by bytes, as complete() does, so "257" comes before "3". Duplicates are kept, and an offer
// made twice fails the comparison.
std::vector<std::string> sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

TEST(Completion, CommandsAndOptionsAreTheProgramsOwn) {
    TempDir dir;
    std::vector<std::string> commands;
    for (const cli::CommandSpec& spec : cli::command_table()) {
        commands.push_back(spec.name);
        // These two are expected of every command on top of its table entry; an entry listing
        // either would make the expected list hold it twice.
        std::vector<std::string> options = {"--", "--help"};
        for (const cli::OptionSpec& option : spec.options)
            options.push_back(option.name);
        EXPECT_EQ(complete({"varnolt-cli", spec.name, "--"}, dir.path()), sorted(options))
            << spec.name;
    }
    EXPECT_EQ(complete({"varnolt-cli", ""}, dir.path()), sorted(commands));
}

TEST(Completion, ArgumentsByPosition) {
    TempDir dir;
    // The folder holds just these two files, and their names start with different letters, so "k"
    // or "i" picks exactly one.
    test::write_text(dir.file("key.bin"), "k");
    test::write_text(dir.file("image.bin"), "i");
    const std::vector<std::string> files = {"image.bin", "key.bin"};
    struct Case {
        std::vector<std::string> words; // after "varnolt-cli"
        std::vector<std::string> offered;
    };
    // Options and their values take up no position: "verify --key-hash k" still wants its first
    // argument. After "--", a word like "-x" is an argument, so in "genburnimage -- -x 4096" the
    // next word is the third.
    const Case cases[] = {
        {{"gen"},
         {"genaeskey", "genburnimage", "gencert", "genimgkpriv", "geniv", "genrandom", "genrotkpub",
          "genrsakey"}},
        {{"-"}, {"--help", "--version"}},
        {{"genaeskey", ""}, {"16", "32"}},
        {{"genaeskey", "--force", ""}, {"16", "32"}},
        {{"genaeskey", "16", ""}, files},
        {{"genaeskey", "16", "k"}, {"key.bin"}},
        {{"genrsakey", ""}, {"17", "257", "3", "5", "65537"}},
        {{"genrsakey", "6"}, {"65537"}},
        {{"gencert", "a", "b", ""}, {"0", "1", "2", "3", "4"}},
        {{"genrandom", ""}, {}},
        {{"genrandom", "16", ""}, files},
        {{"genrandom", "16", "out", ""}, {}},
        {{"encimage", "key.bin", ""}, {"-", "image.bin", "key.bin"}},
        {{"encimage", "key.bin", "-"}, {"--", "--help", "--signature", "--tbs", "-"}},
        {{"encimage", "key.bin", "-", ""}, files},
        {{"encimage", ""}, files},
        {{"verify", "--key-hash", ""}, files},
        {{"verify", "--key-hash", "k", ""}, files},
        {{"verify", "--aes-key", "key.bin", "--json", "--key-hash", "i"}, {"image.bin"}},
        {{"preheader", "--config", "k"}, {"key.bin"}},
        {{"tokens", "--module", "k"}, {"key.bin"}},
        {{"tokens", "--login", ""}, {}},
        {{"genburnimage", "image.bin", ""}, {}},
        {{"genburnimage", "image.bin", "4096", ""}, files},
        {{"genburnimage", "--", "-x", "4096", ""}, files},
        {{"genrandom", "--", "-"}, {}},
        {{"nosuchcommand", ""}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"varnolt-cli"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(complete(words, dir.path()), sorted(c.offered)) << test::bracketed(c.words);
    }
}

} // namespace
} // namespace varnolt
