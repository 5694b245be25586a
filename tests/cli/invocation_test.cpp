// A command's options read by name: "--name VALUE" and "--name=VALUE", the
// last one given counting, flags, and a handler that asks for an option its
// command does not declare stopping at once.
#include "cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace varnolt {
namespace {

const cli::OptionSpec kOptions[] = {{"--level", "N", "squeeze harder"},
                                    {"--fast", nullptr, "go fast"}};
const cli::CommandSpec kPack{"pack", "[--level N] [--fast] IN",  "",     "", 1,
                             1,      cli::option_list(kOptions), nullptr};

TEST(Invocation, OptionsAreReadByName) {
    struct Case {
        std::vector<std::string> words;
        const char* level; // null: not given
        bool fast;
    };
    const Case cases[] = {
        {{"in"}, nullptr, false},
        {{"--level", "3", "in"}, "3", false},
        {{"in", "--level=4", "--fast"}, "4", true},
        {{"--level", "1", "in", "--level=", "--fast"}, "", true},
        {{"--fast", "--", "in"}, nullptr, true},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        cli::Invocation inv{kPack, out, err, {}, {}};
        std::vector<std::string> words = {"pack"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        ASSERT_EQ(cli::parse_arguments(words, 1, inv), cli::ParseOutcome::Run) << err.str();
        EXPECT_EQ(inv.args, std::vector<std::string>{"in"});
        const std::string* level = inv.option("--level");
        EXPECT_EQ(level ? "=" + *level : "absent", c.level ? std::string("=") + c.level : "absent")
            << words.size();
        EXPECT_EQ(inv.flag("--fast"), c.fast);
    }
}

TEST(InvocationDeathTest, AnOptionTheCommandDoesNotDeclareIsASlip) {
    std::ostringstream out, err;
    const cli::Invocation inv{kPack, out, err, {"in"}, {}};
    EXPECT_DEATH((void)inv.option("--levle"), "pack: the handler asks for the option \"--levle\"");
    // A flag read as a value, and a value read as a flag.
    EXPECT_DEATH((void)inv.option("--fast"), "the option \"--fast\"");
    EXPECT_DEATH((void)inv.flag("--level"), "the flag \"--level\"");
}

} // namespace
} // namespace varnolt
