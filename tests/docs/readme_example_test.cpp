// The README's command-line example, taken from README.md as it stands and
// run verbatim with bash -e in an empty folder, the built varnolt-cli first
// on PATH.
#include "support/program_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace varnolt {
namespace {

using test::TempDir;

constexpr const char* kMarker = "<!-- tested example -->";

// The fenced block on the lines right after the marker; empty when there is
// none.
std::string tested_example(const std::string& readme) {
    std::istringstream lines(readme);
    std::string line;
    while (std::getline(lines, line) && line != kMarker) {
    }
    if (!std::getline(lines, line) || line.rfind("```", 0) != 0)
        return {};
    std::string block;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0)
            return block;
        block += line + '\n';
    }
    return {}; // never closed
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ReadmeExample, RunsVerbatimInAnEmptyFolder) {
    const std::string example = tested_example(test::read_text(VARNOLT_SOURCE_DIR "/README.md"));
    ASSERT_FALSE(example.empty()) << "README.md has no fenced block after " << kMarker;
    ASSERT_NE(example.find("varnolt-cli verify "), std::string::npos) << example;

    TempDir scripts;
    test::write_text(scripts.file("example.sh"), example);
    TempDir work;
    const std::string cli_dir = std::filesystem::path(VARNOLT_CLI_PATH).parent_path().string();
    const test::ProgramResult r = test::run_program(
        {"/bin/sh", "-c", "PATH=\"$1:$PATH\" exec bash -e \"$2\"", "sh", cli_dir,
         scripts.file("example.sh")},
        work.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    // What the example says it makes, and nothing else.
    const std::set<std::string> expected = {
        "program.bin", "root.pem",          "image.pem",     "cert.bin",
        "rotkpub.pem", "rotkpub.hash",      "rotkpub_hash.c", "aeskey.bin",
        "aeskey.c",    "config.ini",        "image.bin",     "image_sign.bin",
        "image_sign_enc.bin", "burnimage.bin"};
    EXPECT_EQ(files_in(work.path()), expected);
    // verify's report: every check passed, the key hash among them.
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PASS"), std::string::npos) << r.out;
}

#ifdef VARNOLT_MANPAGE

// The example's lines without their trailing comments.
std::vector<std::string> commands_of(const std::string& block) {
    std::vector<std::string> commands;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find(" #"));
        line.erase(line.find_last_not_of(' ') + 1);
        commands.push_back(line);
    }
    return commands;
}

// The first literal block under EXAMPLES in the roff text, its zero-width
// escapes taken out.
std::vector<std::string> manual_example(const std::string& page) {
    std::vector<std::string> commands;
    size_t at = page.find(".SH EXAMPLES");
    at = at == std::string::npos ? at : page.find(".RS 4\n", at);
    if (at == std::string::npos)
        return commands;
    std::istringstream lines(page.substr(at + 6));
    for (std::string line; std::getline(lines, line) && line != ".fi";) {
        for (size_t z = line.find("\\&"); z != std::string::npos; z = line.find("\\&", z))
            line.erase(z, 2);
        commands.push_back(line);
    }
    return commands;
}

TEST(ReadmeExample, IsTheManualPagesFirstExample) {
    const std::string example = tested_example(test::read_text(VARNOLT_SOURCE_DIR "/README.md"));
    ASSERT_FALSE(example.empty());
    EXPECT_EQ(manual_example(test::read_text(VARNOLT_MANPAGE)), commands_of(example));
}

#endif

} // namespace
} // namespace varnolt
