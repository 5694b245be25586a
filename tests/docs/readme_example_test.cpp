// The README's command-line examples, taken from README.md as they stand and
// run verbatim with bash -e in an empty folder, the built varnolt-cli first
// on PATH: the first alone, then every tested one in order in one folder.
#include "support/program_runner.h"
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;

constexpr const char* kMarker = "<!-- tested example -->";
// What stands before a shell example run on a SoftHSM2 token "prod" (PIN
// 1234), made for it alone: one holding root.pem and image.pem as the
// objects root and image, or an empty one.
constexpr const char* kTokenMarker =
    "<!-- tested example on a token \"prod\" holding root and image -->";
constexpr const char* kEmptyTokenMarker = "<!-- tested example on an empty token \"prod\" -->";
// What stands before a shell example the tests cannot run, with the reason.
constexpr const char* kUntestedMarker = "<!-- example not run by the tests: ";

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

struct TokenExample {
    std::string block;
    bool keys_on_token; // kTokenMarker; else kEmptyTokenMarker
};

struct ShellExamples {
    std::vector<std::string> tested;    // the blocks after kMarker, in order
    std::vector<TokenExample> on_token; // the blocks after a token's marker, in order
    std::vector<std::string> unmarked;  // the first lines of each block without a marker
};

// Every fenced block of shell ("sh" or "bash"): those after kMarker, and those
// after a token's marker, in order; each must stand right after one of the
// markers.
ShellExamples shell_examples(const std::string& readme) {
    ShellExamples examples;
    std::istringstream lines(readme);
    std::string line;
    std::string before;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) != 0) {
            before = line;
            continue;
        }
        const std::string info = line.substr(3);
        const bool shell = info == "sh" || info == "bash";
        const bool tested = before == kMarker;
        const bool on_token = before == kTokenMarker || before == kEmptyTokenMarker;
        const bool unmarked = !tested && !on_token && before.rfind(kUntestedMarker, 0) != 0;
        std::string block;
        while (std::getline(lines, line) && line.rfind("```", 0) != 0)
            block += line + '\n';
        if (shell && tested)
            examples.tested.push_back(block);
        if (shell && on_token)
            examples.on_token.push_back({block, before == kTokenMarker});
        if (shell && unmarked)
            examples.unmarked.push_back(info + ": " + block.substr(0, block.find('\n')));
        before.clear();
    }
    return examples;
}

// `softhsm_conf`: the SoftHSM2 configuration the script's programs see.
test::ProgramResult run_script(const std::string& script, const std::string& folder,
                               const std::string& softhsm_conf = "") {
    TempDir scripts;
    test::write_text(scripts.file("example.sh"), script);
    const std::string cli_dir = std::filesystem::path(VARNOLT_CLI_PATH).parent_path().string();
    std::vector<std::string> argv = {"/bin/sh", "-c",    "PATH=\"$1:$PATH\" exec bash -e \"$2\"",
                                     "sh",      cli_dir, scripts.file("example.sh")};
    if (!softhsm_conf.empty())
        argv.insert(argv.begin(), {"/usr/bin/env", "SOFTHSM2_CONF=" + softhsm_conf});
    return test::run_program(argv, folder);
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

    const ShellExamples examples = shell_examples(test::read_text(VARNOLT_SOURCE_DIR "/README.md"));
    ASSERT_GE(examples.tested.size(), 2u) << "only the first example is tested";
    ASSERT_EQ(examples.tested[0], example);

    TempDir work;
    const test::ProgramResult r = run_script(example, work.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    // What the example says it makes, and nothing else.
    const std::set<std::string> expected = {
        "program.bin",  "root.pem",       "image.pem",          "cert.bin",     "rotkpub.pem",
        "rotkpub.hash", "rotkpub_hash.c", "aeskey.bin",         "aeskey.c",     "config.ini",
        "image.bin",    "image_sign.bin", "image_sign_enc.bin", "burnimage.bin"};
    EXPECT_EQ(files_in(work.path()), expected);
    // verify's report: every check passed, the key hash among them.
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PASS"), std::string::npos) << r.out;

    // The later examples build on what the first made (the offline signing
    // uses its keys, certificate and image): they run after it, in the same
    // folder, in the README's order, and end where the key files would, in
    // an encrypted image that verifies against the fuses' key hash.
    std::string later;
    for (size_t i = 1; i < examples.tested.size(); ++i)
        later += examples.tested[i];
    later += "varnolt-cli verify image_sign_enc.bin --key-hash rotkpub.hash --aes-key aeskey.bin\n";
    const test::ProgramResult rest = run_script(later, work.path());
    ASSERT_EQ(rest.status, 0) << rest.err << rest.out;
    EXPECT_EQ(rest.out.find("FAIL"), std::string::npos) << rest.out;
    const std::set<std::string> made = files_in(work.path());
    for (const char* name : {"cert.sig", "enc.sig", "iv.bin", "image.pub"})
        EXPECT_EQ(made.count(name), 1u) << name;
}

// The token examples, each on a token of its own, in a folder with what the
// first example made that they use: the keys and the plain image.
TEST(ReadmeExample, TokenExamplesRunOnATokenNamedProd) {
    const ShellExamples examples = shell_examples(test::read_text(VARNOLT_SOURCE_DIR "/README.md"));
    ASSERT_FALSE(examples.on_token.empty());
    const std::string module = test::softhsm_module_path();
    if (module.empty())
        GTEST_SKIP() << "SoftHSM2 is not installed: the README's token examples did NOT run";

    TempDir work;
    test::write_text(work.file("root.pem"), test::pem_pkcs8(test::test_rsa_key(2048, 65537, 0)));
    test::write_text(work.file("image.pem"), test::pem_pkcs8(test::test_rsa_key(2048, 65537, 1)));
    test::write_file(work.file("program.bin"), test::patterned(4096, 5));
    ASSERT_EQ(run_script("varnolt-cli preheader program.bin image.bin\n", work.path()).status, 0);
    for (const TokenExample& example : examples.on_token) {
        TempDir token;
        const std::string conf = test::write_softhsm_conf(token.path());
        test::softhsm_util(
            {"--init-token", "--free", "--label", "prod", "--so-pin", "123456", "--pin", "1234"},
            token.path(), conf);
        if (example.keys_on_token) {
            for (const char* key : {"root", "image"})
                test::softhsm_util({"--import", work.file(std::string(key) + ".pem"), "--token",
                                    "prod", "--label", key, "--id", key[0] == 'r' ? "01" : "02",
                                    "--pin", "1234"},
                                   token.path(), conf);
        }
        // The README names the module where Debian's softhsm2 package puts it.
        std::string block = example.block;
        const std::string readme_module = "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so";
        for (size_t at = block.find(readme_module); at != std::string::npos;
             at = block.find(readme_module, at + module.size()))
            block.replace(at, readme_module.size(), module);
        const test::ProgramResult r = run_script(block, work.path(), conf);
        EXPECT_EQ(r.status, 0) << block << r.err << r.out;
        if (!example.keys_on_token)
            continue;
        // What the token's keys made checks as the boot ROM would.
        const test::ProgramResult check =
            run_script("varnolt-cli verify image_sign.bin --key-hash rotkpub.hash\n", work.path());
        EXPECT_EQ(check.status, 0) << check.err << check.out;
    }
}

// A shell example the tests cannot run (a second machine, a benchmark) says
// why.
TEST(ReadmeExample, EveryShellExampleIsTestedOrSaysWhyNot) {
    const ShellExamples examples = shell_examples(test::read_text(VARNOLT_SOURCE_DIR "/README.md"));
    EXPECT_FALSE(examples.tested.empty());
    for (const std::string& block : examples.unmarked)
        ADD_FAILURE() << "a shell example with neither marker: " << block;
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
