// Every command of the program, and every option it accepts, is in the built
// varnolt-cli(1) manual page.
#include "cli/command.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

#ifdef VARNOLT_MANPAGE

// The page's roff text with the zero-width escapes scdoc puts after
// punctuation taken out.
std::string manual_page() {
    std::string text = test::read_text(VARNOLT_MANPAGE);
    for (size_t at = text.find("\\&"); at != std::string::npos; at = text.find("\\&", at))
        text.erase(at, 2);
    return text;
}

// A line of the page that starts with `word` in bold: a command's entry.
bool has_entry(const std::string& page, const std::string& word) {
    return page.find("\n\\fB" + word + "\\fR ") != std::string::npos ||
           page.find("\n\\fB" + word + "\\fR\n") != std::string::npos;
}

TEST(ManualPage, DocumentsEveryCommandAndOption) {
    const std::string page = manual_page();
    ASSERT_NE(page.find(".TH \"varnolt-cli\" \"1\""), std::string::npos) << page.substr(0, 200);
    size_t commands = 0;
    for (const cli::CommandSpec& spec : cli::command_table()) {
        ++commands;
        EXPECT_TRUE(has_entry(page, spec.name)) << "no entry for " << spec.name;
        for (const cli::OptionSpec& option : spec.options) {
            EXPECT_NE(page.find(std::string("\\fB") + option.name + "\\fR"), std::string::npos)
                << spec.name << ' ' << option.name;
        }
    }
    EXPECT_GE(commands, 16u);
    for (const char* text : {"\\fB--help\\fR", "\\fB--version\\fR", "\\fB--\\fR", "config.ini",
                             "EXIT STATUS", "ENVIRONMENT", "encimage aeskey.bin - ",
                             "\\fB64\\fR", "\\fB65\\fR", "\\fB74\\fR"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
}

#endif

} // namespace
} // namespace varnolt
