// The recipe build's output folder, driven in-process: what happens to out/
// while the build runs (a file saved into it, a subfolder, a symbolic link in
// its place), its owner and mode, a frozen folder, and the renames that stand
// in for renameat2's flags, also on a real FUSE mount.
#include "common/staged_folder.h"
#include "recipe/recipe.h"
#include "recipe/recipe_build.h"
#include "support/child_process.h"
#include "support/fuse_mount.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using recipe::BuildStatus;
using test::TempDir;

// The first build makes a burn image too, so a second build's folder shows
// whether it replaced the first one whole.
constexpr char kFormerRecipe[] =
    "[inputs]\nprogram = \"app.bin\"\n[burn]\nerase_granularity = 4096\n";
constexpr char kRecipe[] = "[inputs]\nprogram = \"app.bin\"\n";

std::string listing(const std::string& dir) {
    return test::tree_listing(dir);
}

recipe::BuildOutcome build(const std::string& folder, const char* text,
                           std::function<void()> at_first_step = nullptr) {
    test::write_text(folder + "/release.toml", text);
    const recipe::RecipeLoad load = recipe::load_recipe(folder + "/release.toml");
    EXPECT_EQ(load.status, recipe::RecipeStatus::Ok);
    recipe::BuildOptions options;
    options.tool_version = "test";
    bool first = true;
    options.on_step = [&](const recipe::StepTime&) {
        if (first && at_first_step)
            at_first_step();
        first = false;
    };
    return recipe::build_recipe(load.recipe, options);
}

struct FolderCase {
    const char* name;
    bool former;   // a former build stands in out/
    bool exchange; // false: plain renames, as without renameat2's flags
    std::function<void(const std::string& out)> during;
    BuildStatus status;
    const char* says; // in the outcome's reason
};

void none(const std::string&) {}

const std::vector<FolderCase> kFolderCases = {
    {"a file saved into out/ during the build", true, true,
     [](const std::string& out) { test::write_text(out + "/notes.txt", "mine"); },
     BuildStatus::OutputFailed,
     "/out changed while the build ran (notes.txt appeared); it is "
     "left as it is"},
    {"a subfolder made in out/ during the build", true, true,
     [](const std::string& out) { fs::create_directory(out + "/sub"); }, BuildStatus::OutputFailed,
     "(sub appeared)"},
    {"out/ replaced by a symbolic link during the build", true, true,
     [](const std::string& out) {
         fs::rename(out, out + ".real");
         fs::create_directory_symlink(out + ".real", out);
     },
     BuildStatus::OutputFailed, "(it is now a symbolic link)"},
    {"out/ made during the build", false, true,
     [](const std::string& out) {
         fs::create_directory(out);
         test::write_text(out + "/notes.txt", "mine");
     },
     BuildStatus::OutputFailed, "/out appeared while the build ran; it is left as it is"},
    {"a former build replaced", true, true, none, BuildStatus::Ok, ""},
    {"a former build replaced by plain renames", true, false, none, BuildStatus::Ok, ""},
    {"a new folder by plain renames", false, false, none, BuildStatus::Ok, ""},
    {"a file saved into out/ during a build by plain renames", true, false,
     [](const std::string& out) { test::write_text(out + "/notes.txt", "mine"); },
     BuildStatus::OutputFailed, "(notes.txt appeared)"},
};

void run_folder_case(const FolderCase& c, const std::string& ws) {
    test::write_text(ws + "/app.bin", std::string(1000, 'p'));
    const std::string out = ws + "/out";
    if (c.former) {
        ASSERT_EQ(build(ws, kFormerRecipe).status, BuildStatus::Ok);
    }
    use_folder_exchange(c.exchange);
    std::string expected;
    const recipe::BuildOutcome o = build(ws, kRecipe, [&] {
        c.during(out);
        if (fs::is_directory(out))
            expected = listing(out);
    });
    use_folder_exchange(true);
    EXPECT_EQ(o.status, c.status) << o.reason.text();
    EXPECT_NE(o.reason.text().find(c.says), std::string::npos) << o.reason.text();
    EXPECT_EQ(o.folder_note, "");
    if (c.status == BuildStatus::Ok) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"image.bin", "manifest.json"}));
    } else if (fs::is_symlink(out)) {
        EXPECT_EQ(fs::read_symlink(out).string(), out + ".real");
        EXPECT_EQ(listing(out + ".real"), expected);
    } else {
        EXPECT_EQ(listing(out), expected);
    }
    for (const auto& e : fs::directory_iterator(ws))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(RecipeOutputFolder, IsLookedAtAgainBeforeItIsReplaced) {
    for (const FolderCase& c : kFolderCases) {
        SCOPED_TRACE(c.name);
        TempDir ws;
        run_folder_case(c, ws.path());
    }
}

TEST(RecipeOutputFolder, IsReplacedOnAFuseMount) {
    const std::string why = test::FuseMount::unavailable();
    if (!why.empty())
        GTEST_SKIP() << "no FUSE mount here: " << why;
    for (const FolderCase& c : kFolderCases) {
        if (!c.exchange)
            continue; // FUSE refuses the flags itself
        SCOPED_TRACE(c.name);
        test::FuseMount mount;
        run_folder_case(c, mount.path());
    }
}

TEST(RecipeOutputFolder, AnOldFolderThatCannotGoIsNamed) {
    TempDir ws;
    const test::ImmutableCleanup cleanup(ws.path());
    test::write_text(ws.file("app.bin"), std::string(1000, 'p'));
    ASSERT_EQ(build(ws.path(), kFormerRecipe).status, BuildStatus::Ok);
    const std::string out = ws.file("out");
    if (!test::set_immutable(out + "/burnimage.bin", true))
        GTEST_SKIP() << "no immutable files on this file system";
    ASSERT_TRUE(test::set_immutable(out + "/burnimage.bin", false));
    std::string old_folder;
    on_folder_swapped([&](const std::string& old) {
        old_folder = old;
        test::set_immutable(old + "/burnimage.bin", true);
    });
    const recipe::BuildOutcome o = build(ws.path(), kRecipe);
    on_folder_swapped(nullptr);
    EXPECT_EQ(o.status, BuildStatus::Ok) << o.reason.text();
    const std::string kept = ws.path() + "/" + fs::path(o.folder_note).filename().string();
    EXPECT_EQ(o.folder_note, "the old folder of " + out +
                                 " could not be removed (Operation not permitted); it is kept as " +
                                 kept);
    EXPECT_TRUE(fs::exists(kept + "/burnimage.bin"));
    EXPECT_FALSE(fs::exists(old_folder));
}

TEST(RecipeOutputFolder, KeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    TempDir ws;
    test::write_text(ws.file("app.bin"), std::string(1000, 'p'));
    ASSERT_EQ(build(ws.path(), kFormerRecipe).status, BuildStatus::Ok);
    const std::string out = ws.file("out");
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0770), 0);
    const recipe::BuildOutcome o = build(ws.path(), kRecipe);
    ASSERT_EQ(o.status, BuildStatus::Ok) << o.reason.text();
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    EXPECT_FALSE(fs::exists(out + "/burnimage.bin"));
}

TEST(RecipeOutputFolder, AnotherUsersFolderWhoseOwnerCannotBeKeptIsRefused) {
    // "nobody" may write root's folder, but a new one could not be root's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    TempDir ws;
    test::write_text(ws.file("app.bin"), std::string(1000, 'p'));
    ASSERT_EQ(build(ws.path(), kFormerRecipe).status, BuildStatus::Ok);
    test::write_text(ws.file("release.toml"), kRecipe);
    for (const std::string& path : {ws.path(), ws.file("out")})
        ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    for (const auto& e : fs::directory_iterator(ws.file("out")))
        ASSERT_EQ(::chmod(e.path().c_str(), 0666), 0);
    const std::string before = listing(ws.path());
    const test::ChildEnd end = test::run_as_nobody([&] {
        bool built = false;
        const recipe::BuildOutcome o = build(ws.path(), kRecipe, [&] { built = true; });
        const bool refused = o.status == BuildStatus::Refused && !built && o.problems.size() == 1 &&
                             o.problems[0].place.key == "outputs.dir" &&
                             o.problems[0].message.find("its owner and group (0:0) cannot be "
                                                        "kept") != std::string::npos;
        return refused ? 0 : 1;
    });
    ASSERT_TRUE(end.exited()) << end;
    EXPECT_EQ(end.exit_code(), 0);
    EXPECT_EQ(listing(ws.path()), before);
}

TEST(RecipeOutputFolder, AFrozenFolderIsRefusedBeforeAnythingIsBuilt) {
    struct Case {
        const char* name;
        const char* file; // made read-only; "" : none
        mode_t folder_mode;
        const char* says;
    };
    const Case cases[] = {
        {"folder and files without write bits", "image.bin", 0555,
         "(mode 0555): Permission denied"},
        {"a file without a write bit", "burnimage.bin", 0755,
         "burnimage.bin in it (mode 0444) may not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir ws;
        test::write_text(ws.file("app.bin"), std::string(1000, 'p'));
        ASSERT_EQ(build(ws.path(), kFormerRecipe).status, BuildStatus::Ok);
        const std::string out = ws.file("out");
        ASSERT_EQ(::chmod((out + "/" + c.file).c_str(), 0444), 0);
        ASSERT_EQ(::chmod(out.c_str(), c.folder_mode), 0);
        test::write_text(ws.file("release.toml"), kRecipe);
        const std::string before = listing(ws.path());
        bool built = false;
        const recipe::BuildOutcome o = build(ws.path(), kRecipe, [&] { built = true; });
        EXPECT_EQ(o.status, BuildStatus::Refused);
        EXPECT_FALSE(built);
        ASSERT_EQ(o.problems.size(), 1u);
        EXPECT_EQ(o.problems[0].place.key, "outputs.dir");
        EXPECT_NE(o.problems[0].message.find(c.says), std::string::npos) << o.problems[0].message;
        EXPECT_EQ(listing(ws.path()), before);
        ::chmod(out.c_str(), 0755);
    }
}

} // namespace
} // namespace varnolt
