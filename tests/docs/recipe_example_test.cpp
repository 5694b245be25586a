// The release recipe in examples/release, run as its README says with the
// built varnolt-cli: in a copy of the folder, make-inputs.sh makes the
// inputs, `build` makes the release and `verify` checks it. The recipes the
// README and the manual page show are planned there too.
#include "support/program_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string kExample = VARNOLT_SOURCE_DIR "/examples/release";

// The patterns of the example's .gitignore, each naming a top-level entry.
std::vector<std::string> ignored_patterns() {
    std::vector<std::string> patterns;
    std::istringstream lines(test::read_text(kExample + "/.gitignore"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '/')
            line.erase(0, 1);
        if (!line.empty() && line.back() == '/')
            line.pop_back();
        patterns.push_back(line);
    }
    return patterns;
}

bool is_ignored(const std::string& name, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0)
            return true;
    }
    return false;
}

// Every file and folder under `dir`, by its path inside it, with a file's
// bytes and mode: what a run that writes nothing leaves as it found it.
std::map<std::string, std::string> tree_of(const std::string& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        const std::string mode = std::to_string(test::file_mode(entry.path().string()));
        tree[name] = entry.is_directory() ? "folder " + mode
                                          : mode + ' ' + test::read_text(entry.path().string());
    }
    return tree;
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The fenced block right after the first line that starts with `heading`.
std::string block_after(const std::string& text, const std::string& heading) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && line.rfind(heading, 0) != 0) {
    }
    while (std::getline(lines, line) && line.rfind("```", 0) != 0) {
    }
    std::string block;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0)
            return block;
        block += line + '\n';
    }
    return {};
}

test::ProgramResult cli(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {VARNOLT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_program(argv, cwd);
}

TEST(RecipeExample, BuildsAReleaseThatVerifies) {
    // The committed files only: a trial run in the source folder stays there.
    const std::vector<std::string> ignored = ignored_patterns();
    TempDir work;
    for (const auto& entry : fs::directory_iterator(kExample)) {
        const std::string name = entry.path().filename().string();
        if (!is_ignored(name, ignored))
            fs::copy(entry.path(), work.file(name), fs::copy_options::recursive);
    }
    const std::set<std::string> committed = names_in(work.path());

    const auto make_inputs = [&] {
        return test::run_program({"/bin/sh", "-c", "VARNOLT_CLI=\"$1\" exec sh make-inputs.sh",
                                  "sh", VARNOLT_CLI_PATH},
                                 work.path());
    };
    test::ProgramResult r = make_inputs();
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Run again, it keeps every input: keys are never replaced behind a build.
    const auto inputs = tree_of(work.path());
    r = make_inputs();
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(tree_of(work.path()) == inputs);
    // The program and the private keys it made stay out of git.
    for (const std::string& name : names_in(work.path())) {
        if (committed.count(name) == 0) {
            EXPECT_TRUE(is_ignored(name, ignored)) << name << " is not in .gitignore";
        }
    }

    // The documented recipes are ones the command takes, over the same inputs.
    const std::string readme_recipe = block_after(
        test::read_text(VARNOLT_SOURCE_DIR "/README.md"), "## Building a release from a recipe");
    const std::string manual_recipe =
        block_after(test::read_text(VARNOLT_SOURCE_DIR "/doc/varnolt-cli.1.scd"), "# RECIPES");
    ASSERT_NE(readme_recipe.find("[inputs]"), std::string::npos) << readme_recipe;
    ASSERT_NE(manual_recipe.find("[inputs]"), std::string::npos) << manual_recipe;
    test::write_text(work.file("readme.toml"), readme_recipe);
    test::write_text(work.file("manual.toml"), manual_recipe);
    const auto dry_runs_write_nothing = [&](const char* when) {
        for (const char* recipe : {"recipe.toml", "readme.toml", "manual.toml"}) {
            const auto before = tree_of(work.path());
            const test::ProgramResult plan = cli({"build", recipe, "--dry-run"}, work.path());
            EXPECT_EQ(plan.status, 0) << when << ' ' << recipe << '\n' << plan.err;
            EXPECT_NE(plan.out, "") << when << ' ' << recipe;
            EXPECT_TRUE(tree_of(work.path()) == before) << when << ' ' << recipe;
        }
    };
    dry_runs_write_nothing("before the build");

    r = cli({"build", "recipe.toml"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // What the example's README says out/ holds, and no temporary folder.
    const std::set<std::string> outputs = {
        "cert.bin",       "rotkpub.pem",        "rotkpub.hash",  "rotkpub_hash.c", "image.bin",
        "image_sign.bin", "image_sign_enc.bin", "burnimage.bin", "manifest.json"};
    EXPECT_EQ(names_in(work.file("out")), outputs);
    for (const std::string& name : names_in(work.path()))
        EXPECT_EQ(name.find(".varnolt-"), std::string::npos) << name;

    for (const char* image : {"out/burnimage.bin", "out/image_sign_enc.bin"}) {
        r = cli({"verify", image, "--key-hash", "out/rotkpub.hash", "--aes-key", "keys/aes.bin"},
                work.path());
        EXPECT_EQ(r.status, 0) << image << '\n' << r.out << r.err;
    }

    dry_runs_write_nothing("over a former build");
}

} // namespace
} // namespace varnolt
