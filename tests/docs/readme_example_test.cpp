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

} // namespace
} // namespace varnolt
