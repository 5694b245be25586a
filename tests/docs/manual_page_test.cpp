// Every command of the program, and every option it accepts, is in the built
// varnolt-cli(1) manual page, and the page's COMMANDS section gives each
// command's synopsis and each option's line exactly as "COMMAND --help" does.
#include "cli/command.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace varnolt {
namespace {

// scdoc text as it reads: "*bold*" and "_underlined_" without their marks,
// "\_" as "_".
std::string unmarked(const std::string& scd) {
    std::string text;
    for (size_t i = 0; i < scd.size(); ++i) {
        if (scd[i] == '\\' && i + 1 < scd.size())
            text += scd[++i];
        else if (scd[i] != '*' && scd[i] != '_')
            text += scd[i];
    }
    return text;
}

// A command's entry in the page's COMMANDS section: its first line, then a
// tab-indented description in which each option stands on a line of its own
// ("\t*--config* _INI_") with its text indented once more on the lines below.
struct PageEntry {
    std::string synopsis;
    std::map<std::string, std::string> options; // synopsis -> text, unmarked
};

std::map<std::string, PageEntry> page_commands(const std::string& scd) {
    std::map<std::string, PageEntry> entries;
    const size_t begin = scd.find("\n# COMMANDS\n");
    if (begin == std::string::npos)
        return entries;
    const size_t end = scd.find("\n# ", begin + 1);
    std::istringstream lines(scd.substr(begin + 1, end == std::string::npos ? end : end - begin));
    PageEntry* entry = nullptr;
    std::string* option_text = nullptr;
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        if (line.empty())
            continue;
        const bool nested = line.compare(0, 2, "\t\t") == 0;
        if (line[0] != '\t') {
            entry = nullptr;
            option_text = nullptr;
            if (line[0] == '*') {
                const std::string synopsis = unmarked(line);
                entry = &entries[synopsis.substr(0, synopsis.find(' '))];
                entry->synopsis = synopsis;
            }
        } else if (entry != nullptr && nested && option_text == nullptr &&
                   previous.compare(0, 3, "\t*-") == 0) {
            option_text = &entry->options[unmarked(previous.substr(1))];
            *option_text = unmarked(line.substr(2));
        } else if (option_text != nullptr && nested) {
            *option_text += " " + unmarked(line.substr(2));
        } else {
            option_text = nullptr;
        }
    }
    return entries;
}

// Where the page and the commands' own help part ways, one line each.
std::vector<std::string> differences(const std::string& scd,
                                     const std::vector<cli::CommandSpec>& commands) {
    std::vector<std::string> found;
    const std::map<std::string, PageEntry> entries = page_commands(scd);
    for (const cli::CommandSpec& spec : commands) {
        const auto entry = entries.find(spec.name);
        if (entry == entries.end()) {
            found.push_back(std::string(spec.name) + ": no entry");
            continue;
        }
        const std::string synopsis = std::string(spec.name) + ' ' + spec.arguments;
        if (entry->second.synopsis != synopsis)
            found.push_back("synopsis \"" + entry->second.synopsis + "\", help \"" + synopsis +
                            "\"");
        std::map<std::string, std::string> unlisted = entry->second.options;
        for (const cli::OptionSpec& option : spec.options) {
            const std::string name = cli::option_synopsis(option);
            const auto text = unlisted.find(name);
            if (text == unlisted.end()) {
                found.push_back(std::string(spec.name) + ' ' + name + ": not on the page");
                continue;
            }
            if (text->second != option.help)
                found.push_back(std::string(spec.name) + ' ' + name + ": page \"" + text->second +
                                "\", help \"" + option.help + "\"");
            unlisted.erase(text);
        }
        for (const auto& [name, text] : unlisted)
            found.push_back(std::string(spec.name) + ' ' + name +
                            ": the command has no such option");
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

TEST(ManualPage, CommandSectionsGiveTheHelpsSynopsesAndOptions) {
    const std::string scd = test::read_text(VARNOLT_SOURCE_DIR "/doc/varnolt-cli.1.scd");
    EXPECT_EQ(page_commands(scd).size(), cli::command_table().size());
    EXPECT_EQ(joined(differences(scd, cli::command_table())), "");
}

// The comparison sees a page that has drifted from the help.
TEST(ManualPage, ComparisonFindsEachKindOfDrift) {
    const cli::OptionSpec options[] = {{"--level", "N", "squeeze harder"},
                                       {"--fast", nullptr, "go fast"}};
    const std::vector<cli::CommandSpec> commands = {
        {"pack", "[--level N] [--fast] _IN", "", "", 1, 1, cli::option_list(options), nullptr}};
    const std::string same = "x(1)\n\n# COMMANDS\n\n"
                             "*pack* [*--level* _N_] [*--fast*] \\_IN\n"
                             "\tPack _IN_.\n\n"
                             "\t*--level* _N_\n\t\tsqueeze\n\t\tharder\n\n"
                             "\t*--fast*\n\t\tgo fast\n\n"
                             "# SEE ALSO\n\n*--slow*\n";
    EXPECT_EQ(joined(differences(same, commands)), "");
    struct Case {
        const char* from;
        const char* to;
        const char* found;
    };
    const Case cases[] = {
        {"\t\tgo fast", "\t\tgo quickly", "pack --fast: page \"go quickly\", help \"go fast\"\n"},
        {"[*--fast*] \\_IN", "\\_IN [*--fast*]",
         "synopsis \"pack [--level N] _IN [--fast]\", help \"pack [--level N] [--fast] _IN\"\n"},
        {"\t*--level* _N_", "\t*--level*",
         "pack --level N: not on the page\npack --level: the command has no such option\n"},
        {"*pack*", "*unpack*", "pack: no entry\n"},
    };
    for (const Case& c : cases) {
        std::string page = same;
        page.replace(page.find(c.from), std::string(c.from).size(), c.to);
        EXPECT_EQ(joined(differences(page, commands)), c.found) << c.to;
    }
}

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
    for (const char* text :
         {"\\fB--help\\fR", "\\fB--version\\fR", "\\fB--\\fR", "config.ini", "EXIT STATUS",
          "ENVIRONMENT", "encimage aeskey.bin - ", "\\fB64\\fR", "\\fB65\\fR", "\\fB74\\fR"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
}

#endif

} // namespace
} // namespace varnolt
