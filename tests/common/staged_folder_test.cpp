// A folder of outputs made beside its target and swapped into place: the
// checks before, the look again at the swap and just after it, both ways of
// swapping (renameat2's flags and the renames that stand in for them, also
// on a real FUSE mount), owners and modes, signals and leftovers.
#include "common/file_io.h"
#include "common/interrupt_cleanup.h"
#include "common/staged_folder.h"

#include "support/child_process.h"
#include "support/fuse_mount.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// These are the names check() is given as a build's own files. The former build holds cert.bin and
// image.bin, the new one image.bin and manifest.json, so one good swap has to drop a file, replace
// a file and add a file.
const std::vector<std::string> kAllowed = {"cert.bin", "image.bin", "manifest.json"};

std::string listing(const std::string& dir) {
    return test::tree_listing(dir);
}

// Directory iteration has no fixed order, so the names are sorted before any comparison. Hidden
// names are included, which the searches for leftovers rely on.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Mode 0750 helps tell a kept mode from a fresh one: with umask 022 a newly made folder would get
// 0755. Calling this on a folder that already exists does not empty it.
void former_build(const std::string& out) {
    fs::create_directory(out);
    test::write_text(out + "/cert.bin", "old cert");
    test::write_text(out + "/image.bin", "old image");
    ::chmod(out.c_str(), 0750);
}

// The new build's files, written through the output writer.
bool write_new_build(const StagedFolder& folder) {
    // Valid only after create(), since the files go into the temporary at folder.path() and not
    // into the target. The sizes are the byte counts of the literals, 9 for "new image" and 2 for
    // "{}". If the first write fails, the second is not tried.
    return write_file(folder.path() + "/image.bin", "new image", 9) == WriteStatus::Ok &&
           write_file(folder.path() + "/manifest.json", "{}", 2) == WriteStatus::Ok;
}

// Where a case runs: a plain folder, or through bindfs.
enum class Place { Exchange, Renames, Fuse };

const char* place_name(Place p) {
    return p == Place::Exchange  ? "renameat2 flags"
           : p == Place::Renames ? "plain renames"
                                 : "FUSE";
}

// Exactly one of the two pointers is set, and path() picks by whether fuse is null. A mount is
// therefore attempted only for the cases that ask for one.
struct Base {
    std::unique_ptr<TempDir> plain;
    std::unique_ptr<test::FuseMount> fuse;
    explicit Base(Place p) {
        if (p == Place::Fuse)
            fuse = std::make_unique<test::FuseMount>();
        else
            plain = std::make_unique<TempDir>();
    }
    std::string path() const { return fuse ? fuse->path() : plain->path(); }
};

// One row drives a whole pass of run_swap_cases: the starting state, an interference before
// commit() or inside it, and the outcome. An empty `says` matches any reason, because finding an
// empty string succeeds at position 0.
struct SwapCase {
    const char* name;
    bool former;                                         // a former build stands at the target
    // Called after the new build is written and before commit(), with the target's path.
    std::function<void(const std::string& out)> during;  // while the build runs
    // Called from inside commit() with the path the old folder has at that moment, which is no
    // longer the target. It may be null, unlike `during`.
    std::function<void(const std::string& old)> at_swap; // just after the swap
    StagedStatus status;
    const char* says; // in reason()
};

// `during` is called without a test, and calling an empty std::function throws, so rows with no
// interference need this function instead of nullptr.
void none(const std::string&) {}

const std::vector<SwapCase>& swap_cases() {
    static const std::vector<SwapCase> cases = {
        {"new folder", false, none, nullptr, StagedStatus::Ok, ""},
        {"former build replaced", true, none, nullptr, StagedStatus::Ok, ""},
        {"a file saved into it during the build", true,
         [](const std::string& out) { test::write_text(out + "/notes.txt", "mine"); }, nullptr,
         StagedStatus::Changed, "(notes.txt appeared)"},
        {"a subfolder made in it during the build", true,
         [](const std::string& out) { fs::create_directory(out + "/sub"); }, nullptr,
         StagedStatus::Changed, "(sub appeared)"},
        {"replaced by a symbolic link during the build", true,
         [](const std::string& out) {
             // The link leads to the very folder that was checked, so everything seen through it
             // is unchanged. Only a look at the link itself can tell the difference.
             fs::rename(out, out + ".moved");
             fs::create_directory_symlink(out + ".moved", out);
         },
         nullptr, StagedStatus::Changed, "(it is now a symbolic link)"},
        {"replaced by another folder during the build", true,
         [](const std::string& out) {
             // The replacement has the same names, contents and mode as the folder that was
             // checked. Comparing those alone would miss it, so the folder's identity has to count
             // too.
             fs::rename(out, out + ".moved");
             former_build(out);
         },
         nullptr, StagedStatus::Changed, "(it is now another folder)"},
        {"a former file rewritten during the build", true,
         [](const std::string& out) { test::write_text(out + "/image.bin", "edited by hand"); },
         nullptr, StagedStatus::Changed, "(image.bin changed)"},
        {"a former file removed during the build", true,
         [](const std::string& out) { fs::remove(out + "/cert.bin"); }, nullptr,
         StagedStatus::Changed, "(cert.bin was removed)"},
        {"frozen during the build", true,
         [](const std::string& out) { ::chmod(out.c_str(), 0555); }, nullptr, StagedStatus::Changed,
         "(its owner or mode changed)"},
        {"removed during the build", true, [](const std::string& out) { fs::remove_all(out); },
         nullptr, StagedStatus::Changed, "(it was removed)"},
        {"appeared during the build", false,
         [](const std::string& out) {
             // Nothing stood here at check(), so there is no former build to replace and commit()
             // must not take this folder over. The next row shows that being empty makes no
             // difference.
             fs::create_directory(out);
             test::write_text(out + "/notes.txt", "mine");
         },
         nullptr, StagedStatus::Changed, "appeared while the build ran; it is left as it is"},
        {"appeared empty during the build", false,
         [](const std::string& out) { fs::create_directory(out); }, nullptr, StagedStatus::Changed,
         "appeared while the build ran; it is left as it is"},
        {"a file saved into the old folder just after the swap", true, none,
         [](const std::string& old) { test::write_text(old + "/notes.txt", "mine"); },
         StagedStatus::Changed, "(notes.txt appeared)"},
    };
    return cases;
}

// Puts the test switches back however a case ends.
struct SwitchesReset {
    // A failed ASSERT returns from the function at once, so the reset sits in a destructor.
    // Otherwise a failing case would leave its hook or its swap method in force for the tests
    // after it.
    ~SwitchesReset() {
        use_folder_exchange(true);
        on_folder_swapped(nullptr);
    }
};

// Each row gets a fresh base folder, then goes through check(), create(), the writes, the
// interference and commit(). A failed ASSERT ends the remaining rows as well, while a failed
// EXPECT lets them go on.
void run_swap_cases(Place place) {
    const SwitchesReset reset;
    // The switch stays on for Fuse as well as for Exchange. On the mount it is thus the file
    // system, and not this switch, that decides whether the flags can be used.
    use_folder_exchange(place != Place::Renames);
    for (const SwapCase& c : swap_cases()) {
        SCOPED_TRACE(std::string(c.name) + ", " + place_name(place));
        Base base(place);
        const std::string out = base.path() + "/out";
        if (c.former)
            former_build(out);
        // Set on every pass, so a row with a null at_swap also clears the hook.
        on_folder_swapped(c.at_swap);
        std::string expected;
        {
            // The inner scope makes the destructor run before the base folder is searched for
            // hidden names, so whatever the destructor should clean up is covered by that search
            // too.
            StagedFolder folder(out);
            ASSERT_EQ(folder.check(kAllowed), StagedStatus::Ok) << folder.reason().text();
            EXPECT_EQ(folder.replacing(), c.former);
            ASSERT_EQ(folder.create(), StagedStatus::Ok) << folder.reason().text();
            ASSERT_TRUE(write_new_build(folder));
            c.during(out);
            // An at_swap row changes the old folder only inside commit(), so its final state
            // cannot be listed beforehand. The same steps are played on a sibling folder instead,
            // giving cert.bin, image.bin and notes.txt. The sibling is removed before commit() so
            // that it does not stand beside the target during the swap.
            if (c.at_swap) {
                // What the target holds once the old folder is back.
                former_build(base.path() + "/expected");
                c.at_swap(base.path() + "/expected");
                expected = listing(base.path() + "/expected");
                fs::remove_all(base.path() + "/expected");
            } else if (fs::is_directory(out)) {
                // In the other rows the interference has already happened, so the target's present
                // content is what a refused commit must leave. If the target was removed,
                // `expected` stays empty, and the last branch below checks that.
                expected = listing(out);
            }
            const StagedStatus status = folder.commit();
            EXPECT_EQ(status, c.status) << folder.reason().text();
            EXPECT_NE(folder.reason().text().find(c.says), std::string::npos) << folder.reason().text();
            // Even a refused commit has to clear its own temporary, so no row may report a
            // leftover.
            EXPECT_TRUE(folder.leftover().empty()) << folder.note();
        }
        on_folder_swapped(nullptr);
        if (c.status == StagedStatus::Ok) {
            // The listing shows modes in decimal. With umask 022, 0666 becomes 0644, which is
            // printed as 420, so the first line reads "image.bin 420 new image". cert.bin must be
            // gone.
            EXPECT_EQ(listing(out), "image.bin " + std::to_string(0666 & ~current_umask()) +
                                        " new image\nmanifest.json " +
                                        std::to_string(0666 & ~current_umask()) + " {}\n");
            // A replaced folder keeps the former 0750, while a new one follows the umask, for
            // example 0755 with umask 022.
            EXPECT_EQ(test::file_mode(out), c.former ? 0750u : 0777u & ~current_umask());
        } else if (fs::is_symlink(out)) {
            // The link is tested before exists(), which would follow it. A refused commit must
            // leave the link itself in place and still pointing at the moved folder.
            EXPECT_EQ(fs::read_symlink(out).string(), out + ".moved");
        } else if (fs::exists(out)) {
            EXPECT_EQ(listing(out), expected);
        } else {
            EXPECT_TRUE(expected.empty());
        }
        // Nothing hidden is left beside the target.
        for (const std::string& name : names_in(base.path()))
            EXPECT_NE(name[0], '.') << name;
        // The frozen row leaves the target at 0555, and without write permission its entries could
        // not be deleted when the base folder is cleaned up.
        if (fs::exists(out))
            ::chmod(out.c_str(), 0755);
    }
}

TEST(StagedFolder, TheTargetIsLookedAtAgainAtTheSwap) {
    run_swap_cases(Place::Exchange);
}

TEST(StagedFolder, PlainRenamesKeepTheSameGuarantees) {
    run_swap_cases(Place::Renames);
}

TEST(StagedFolder, PlainRenamesOnAFuseMount) {
    // An empty string means a mount can be had. Otherwise the text gives the reason, and the test
    // is skipped rather than failed.
    const std::string why = test::FuseMount::unavailable();
    if (!why.empty())
        GTEST_SKIP() << "no FUSE mount here: " << why;
    run_swap_cases(Place::Fuse);
}

TEST(StagedFolder, AFolderIsReplacedOnlyByTheRulesForFiles) {
    struct Case {
        const char* name;
        std::function<void(const std::string& out)> make;
        StagedStatus status;
        // Names the entry that caused the refusal. It is empty when the folder itself is the
        // cause.
        const char* entry;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a folder with no write bit",
         [](const std::string& out) {
             former_build(out);
             ::chmod(out.c_str(), 0555);
         },
         StagedStatus::NotWritable, "", "(mode 0555): Permission denied"},
        {"a frozen folder",
         [](const std::string& out) {
             former_build(out);
             ::chmod((out + "/cert.bin").c_str(), 0444);
             ::chmod((out + "/image.bin").c_str(), 0444);
             ::chmod(out.c_str(), 0555);
         },
         StagedStatus::NotWritable, "", "(mode 0555): Permission denied"},
        {"a file with no write bit",
         [](const std::string& out) {
             // The folder stays writable here, so renaming it aside would succeed whatever the
             // file's mode. The refusal comes from applying the file's own write permission to the
             // folder swap.
             former_build(out);
             ::chmod((out + "/image.bin").c_str(), 0444);
         },
         StagedStatus::EntryNotWritable, "image.bin",
         "image.bin in it (mode 0444) may not be written: Permission denied"},
        {"a file with no permissions",
         [](const std::string& out) {
             former_build(out);
             ::chmod((out + "/cert.bin").c_str(), 0);
         },
         StagedStatus::EntryNotWritable, "cert.bin", "cert.bin in it (mode 0000)"},
        {"a file no build makes",
         [](const std::string& out) {
             former_build(out);
             test::write_text(out + "/notes.txt", "mine");
         },
         StagedStatus::Foreign, "notes.txt", "notes.txt"},
        {"a subfolder",
         [](const std::string& out) {
             former_build(out);
             // The name begins with an allowed one, so this also shows that names are compared
             // whole and not by prefix.
             fs::create_directory(out + "/cert.bin.d");
         },
         StagedStatus::Foreign, "cert.bin.d", ""},
        {"a folder named as an output",
         [](const std::string& out) {
             fs::create_directory(out);
             // An allowed name is not enough: the entry must also be a regular file. The next row
             // shows the same for a symbolic link.
             fs::create_directory(out + "/image.bin");
         },
         StagedStatus::Foreign, "image.bin", ""},
        {"a symbolic link named as an output",
         [](const std::string& out) {
             fs::create_directory(out);
             fs::create_symlink("/etc/hostname", out + "/image.bin");
         },
         StagedStatus::Foreign, "image.bin", ""},
        {"a symbolic link to a folder",
         [](const std::string& out) {
             former_build(out + ".real");
             fs::create_directory_symlink(out + ".real", out);
         },
         StagedStatus::IsSymlink, "", "is a symbolic link"},
        {"a file", [](const std::string& out) { test::write_text(out, "a file"); },
         StagedStatus::NotAFolder, "", "exists and is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir base;
        const std::string out = base.file("out");
        c.make(out);
        // Listed from the parent, so the comparison at the end notices a stray temporary beside
        // the target as well as a change inside it.
        const std::string before = listing(base.path());
        {
            StagedFolder folder(out);
            EXPECT_EQ(folder.check(kAllowed), c.status);
            EXPECT_EQ(folder.entry(), c.entry);
            EXPECT_NE(folder.reason().text().find(c.says), std::string::npos) << folder.reason().text();
            // create() has to refuse after a failed check(), so a caller that ignores the first
            // status still cannot start a build.
            EXPECT_EQ(folder.create(), StagedStatus::CreateFailed);
        }
        EXPECT_EQ(listing(base.path()), before);
        ::chmod(out.c_str(), 0755);
    }
    // The first path has no existing parent to hold a temporary. The second has no name of its own
    // that could be swapped. The leading slash picks the expected status.
    for (const char* path : {"/nonexistent-varnolt/out", "."}) {
        SCOPED_TRACE(path);
        StagedFolder folder(path);
        EXPECT_EQ(folder.check(kAllowed),
                  path[0] == '/' ? StagedStatus::NoParent : StagedStatus::BadName);
    }
}

TEST(StagedFolder, AReplacedFolderKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders to other users";
    std::vector<Place> places = {Place::Exchange, Place::Renames};
    if (test::FuseMount::unavailable().empty())
        places.push_back(Place::Fuse);
    for (const Place place : places) {
        SCOPED_TRACE(place_name(place));
        const SwitchesReset reset;
        use_folder_exchange(place != Place::Renames);
        Base base(place);
        const std::string out = base.path() + "/out";
        former_build(out);
        // The owner is set before the mode because a change of owner may clear the set-group-ID
        // bit that 02775 carries.
        ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(out.c_str(), 02775), 0);
        {
            StagedFolder folder(out);
            ASSERT_EQ(folder.check(kAllowed), StagedStatus::Ok) << folder.reason().text();
            ASSERT_EQ(folder.create(), StagedStatus::Ok) << folder.reason().text();
            ASSERT_TRUE(write_new_build(folder));
            ASSERT_EQ(folder.commit(), StagedStatus::Ok) << folder.reason().text();
        }
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        // The mask 07777 keeps the set-group-ID bit in the comparison. Masking with 0777 would let
        // its loss pass unnoticed.
        EXPECT_EQ(st.st_mode & 07777, 02775u);
        EXPECT_EQ(test::read_text(out + "/image.bin"), "new image");
    }

    // Another user may write root's folder but cannot give a new one to root.
    TempDir base;
    // Parent, folder and files are all opened to everyone, so write permission cannot be the
    // reason for the refusal. What remains is that an ordinary user may not give a new folder to
    // 0:0. The refusal has to come from check(), before anything is built.
    ASSERT_EQ(::chmod(base.path().c_str(), 0777), 0);
    const std::string out = base.file("out");
    former_build(out);
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    for (const char* name : {"/cert.bin", "/image.bin"})
        ASSERT_EQ(::chmod((out + name).c_str(), 0666), 0);
    const std::string before = listing(base.path());
    // The check runs in another process, where a failed expectation would not reach this one, so
    // the result travels as the exit code: 0 for the expected refusal, 1 for anything else.
    const test::ChildEnd end = test::run_as_nobody([&] {
        StagedFolder folder(out);
        const StagedStatus status = folder.check(kAllowed);
        return status == StagedStatus::OwnerNotKept &&
                       folder.reason().text().find("its owner and group (0:0) cannot be kept") !=
                           std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(end.exit_code(), 0) << end;
    EXPECT_EQ(listing(base.path()), before);
}

TEST(StagedFolder, ATemporaryThatCannotGoIsKeptUnderAVisibleName) {
    TempDir base;
    const std::string out = base.file("out");
    StagedFolder folder(out);
    ASSERT_EQ(folder.check(kAllowed), StagedStatus::Ok);
    ASSERT_EQ(folder.create(), StagedStatus::Ok);
    ASSERT_TRUE(write_new_build(folder));
    fs::create_directory(folder.path() + "/sub"); // nothing the writer made
    EXPECT_FALSE(folder.discard());
    const std::vector<std::string> names = names_in(base.path());
    // The target never existed and nothing was committed, so the kept temporary must be the single
    // entry. The rfind call with position 0 tests for a prefix.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("out.varnolt-old-", 0), 0u) << names[0];
    EXPECT_EQ(folder.leftover(), base.file(names[0]));
    EXPECT_NE(folder.note().find("could not be removed"), std::string::npos) << folder.note();
    EXPECT_NE(folder.note().find("kept as " + base.file(names[0])), std::string::npos);
}

TEST(StagedFolder, AnOldFolderThatCannotGoIsKeptUnderAVisibleName) {
    // A former file made immutable just as the folders trade places: the new
    // folder is in place, the old one cannot be removed and is named.
    TempDir base;
    // Declared after `base` so that it is destroyed first, while the folder still exists. A file
    // left immutable would block the removal of the folder.
    const test::ImmutableCleanup cleanup(base.path());
    const std::string out = base.file("out");
    former_build(out);
    // A trial run: the flag is set and cleared again before check(), so the staged run starts from
    // an ordinary file. Where the flag cannot be set, the test is skipped.
    if (!test::set_immutable(out + "/cert.bin", true))
        GTEST_SKIP() << "no immutable files on this file system";
    ASSERT_TRUE(test::set_immutable(out + "/cert.bin", false));
    const SwitchesReset reset;
    std::string old_folder;
    on_folder_swapped([&](const std::string& old) {
        old_folder = old;
        // Set only once the old folder has left the target's name. Set earlier, it could affect
        // the checks before the swap instead of the removal after it.
        test::set_immutable(old + "/cert.bin", true);
    });
    StagedFolder folder(out);
    ASSERT_EQ(folder.check(kAllowed), StagedStatus::Ok);
    ASSERT_EQ(folder.create(), StagedStatus::Ok);
    ASSERT_TRUE(write_new_build(folder));
    // The new build is in place by then, so failing to remove the old folder does not turn the
    // result into a failure. It is reported through leftover() and note() instead.
    EXPECT_EQ(folder.commit(), StagedStatus::Ok) << folder.reason().text();
    const std::vector<std::string> names = names_in(base.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "out");
    EXPECT_EQ(names[1].rfind("out.varnolt-old-", 0), 0u) << names[1];
    EXPECT_EQ(test::read_text(out + "/image.bin"), "new image");
    EXPECT_EQ(folder.leftover(), base.file(names[1]));
    EXPECT_EQ(folder.note(), "the old folder of " + out +
                                 " could not be removed (Operation not permitted); it is kept as " +
                                 base.file(names[1]));
    EXPECT_EQ(test::read_text(base.file(names[1]) + "/cert.bin"), "old cert");
}

TEST(StagedFolder, SignalsLeaveNoHiddenFolder) {
    // While the build writes, a signal takes the temporary; during the swap
    // it waits, and the swap ends whole first.
    struct Case {
        const char* name;
        bool in_swap;
        bool exchange;
    };
    const Case cases[] = {
        {"SIGTERM while writing", false, true},
        {"SIGTERM in the swap", true, true},
        {"SIGTERM in the swap by plain renames", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir base;
        const std::string out = base.file("out");
        former_build(out);
        const std::string before = listing(base.path());
        // SIGTERM has to end a real process, so each case runs in a child. The handlers, switch
        // and hook set there end with it, and this process needs no reset.
        test::ChildProcess child([&](const test::ChildProcess::Child& me) {
            install_interrupt_cleanup();
            use_folder_exchange(c.exchange);
            // Raises the signal in the middle of commit(), after the folders have traded places.
            // In the first case commit() is never called, so the hook does not fire and the parent
            // sends the signal.
            on_folder_swapped([](const std::string&) { ::raise(SIGTERM); });
            StagedFolder folder(out);
            if (folder.check(kAllowed) != StagedStatus::Ok || folder.create() != StagedStatus::Ok ||
                !write_new_build(folder))
                return 1;
            if (c.in_swap) {
                (void)folder.commit();
                return 2; // the signal ends it first
            }
            me.ready_then_wait();
        });
        ASSERT_TRUE(child.started());
        if (!c.in_swap) {
            ASSERT_TRUE(child.wait_ready()) << child.reap();
            // The target and one temporary. Without this check, a child that had made no temporary
            // would pass the later search for leftovers too.
            EXPECT_EQ(names_in(base.path()).size(), 2u);
            EXPECT_TRUE(child.signal(SIGTERM));
        }
        const test::ChildEnd end = child.reap();
        // The child must die of the signal itself. A setup failure returns 1 and a commit() that
        // outlives the signal returns 2, and both would show up here as ordinary exits.
        ASSERT_TRUE(end.signaled()) << end;
        EXPECT_EQ(end.signal(), SIGTERM);
        EXPECT_EQ(names_in(base.path()), std::vector<std::string>{"out"});
        // In the swap the signal waits, so the new build must be complete at the target. While
        // writing, the former build must be untouched.
        if (c.in_swap)
            EXPECT_EQ(test::read_text(out + "/image.bin"), "new image");
        else
            EXPECT_EQ(listing(base.path()), before);
    }
}

} // namespace
} // namespace varnolt

namespace varnolt {
namespace {

// The hidden names beside a target that were not there `before`.
std::vector<std::string> new_names(const std::string& dir, const std::vector<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& name : names_in(dir)) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            added.push_back(name);
    }
    return added;
}

// A process that makes its temporary for `out`, writes the new build into
// it and waits to be killed.
class StagingChild {
  public:
    // Members are initialized in the order they are declared, so before_ is filled before child_
    // starts the process. Swapping those declarations could put the child's own temporary into the
    // snapshot, and start() would then not find it.
    explicit StagingChild(const std::string& out)
        : base_(fs::path(out).parent_path().string()), before_(names_in(base_)),
          child_([out](const test::ChildProcess::Child& me) {
              StagedFolder folder(out);
              if (folder.check(kAllowed) != StagedStatus::Ok ||
                  folder.create() != StagedStatus::Ok || !write_new_build(folder))
                  return 1;
              me.ready_then_wait();
          }) {}
    // Its temporary, once it is ready; empty when it never was.
    std::string start() {
        if (!child_.started() || !child_.wait_ready())
            return {};
        const std::vector<std::string> added = new_names(base_, before_);
        // The temporary is recognized as the one name added since the snapshot. Children sharing a
        // folder must therefore be created and started one after another; two new names would be
        // ambiguous and give an empty result.
        return added.size() == 1 ? base_ + "/" + added[0] : std::string();
    }
    test::ChildEnd kill() {
        // SIGKILL cannot be caught, so neither a handler nor the destructor runs and the temporary
        // stays behind.
        child_.signal(SIGKILL);
        return child_.reap();
    }

  private:
    std::string base_;
    std::vector<std::string> before_;
    test::ChildProcess child_;
};

// What create() removed beside `out`, discarding its own temporary.
std::vector<std::string> removed_by_next(const std::string& out) {
    // Only check() and create() run, never commit(), so the target keeps its content and the call
    // can be repeated. The list is copied before discard().
    StagedFolder folder(out);
    if (folder.check(kAllowed) != StagedStatus::Ok || folder.create() != StagedStatus::Ok) {
        // ASSERT cannot be used in a function that returns a value. The failure is recorded here,
        // so the empty result cannot pass for "nothing was removed".
        ADD_FAILURE() << folder.reason().text();
        return {};
    }
    std::vector<std::string> removed = folder.removed();
    folder.discard();
    return removed;
}

// Killed processes' temporaries beside `base_path`/out, a live one, and
// look-alikes: only the dead ones go, the live one once it is dead too.
void run_killed_temporaries_case(const std::string& base_path) {
    const std::string out = base_path + "/out";
    former_build(out);

    StagingChild killed(out);
    const std::string dead = killed.start();
    ASSERT_FALSE(dead.empty());
    StagingChild grown(out); // killed, then given a subfolder no build makes
    const std::string dead_with_sub = grown.start();
    ASSERT_FALSE(dead_with_sub.empty());
    StagingChild renamed(out); // killed, then renamed off the pattern
    const std::string dead_renamed = renamed.start();
    ASSERT_FALSE(dead_renamed.empty());
    StagingChild living(out);
    const std::string alive = living.start();
    ASSERT_FALSE(alive.empty());
    // The kills wait until all four children have made their temporaries. Had one died sooner, the
    // create() of a later child could have removed its folder before the test looked.
    for (StagingChild* child : {&killed, &grown, &renamed}) {
        const test::ChildEnd end = child->kill();
        ASSERT_TRUE(end.signaled()) << end;
    }
    fs::create_directory(dead_with_sub + "/sub");
    fs::rename(dead_renamed, dead_renamed + "x");
    // Look-alikes: a hidden folder of the same pattern someone else made (or
    // an old folder set aside by plain renames), and a kept old folder.
    former_build(base_path + "/.out.varnolt-abc123");
    former_build(base_path + "/out.varnolt-old-abc123");
    const auto name_of = [](const std::string& path) { return fs::path(path).filename().string(); };
    std::vector<std::string> left_alone = {".out.varnolt-abc123",
                                           name_of(dead_renamed) + "x",
                                           name_of(dead_with_sub),
                                           name_of(alive),
                                           "out",
                                           "out.varnolt-old-abc123"};
    // Sorted to match names_in(), because the generated names have no known order among
    // themselves.
    std::sort(left_alone.begin(), left_alone.end());

    EXPECT_EQ(removed_by_next(out), std::vector<std::string>{dead});
    EXPECT_EQ(names_in(base_path), left_alone);
    // A temporary that is left alone must be left whole: its files may not be deleted before the
    // unexpected subfolder is noticed.
    EXPECT_TRUE(fs::exists(dead_with_sub + "/image.bin"));
    EXPECT_TRUE(fs::exists(dead_renamed + "x/image.bin"));
    EXPECT_EQ(test::read_text(alive + "/image.bin"), "new image");
    EXPECT_EQ(test::read_text(base_path + "/.out.varnolt-abc123/image.bin"), "old image");
    EXPECT_EQ(test::read_text(base_path + "/out.varnolt-old-abc123/image.bin"), "old image");

    // The living one goes once it is dead, however young.
    const test::ChildEnd end = living.kill();
    ASSERT_TRUE(end.signaled()) << end;
    EXPECT_EQ(removed_by_next(out), std::vector<std::string>{alive});
    // The same expectation is reused without the folder that has just died, so the second pass
    // also proves that the other look-alikes survive repeated runs.
    left_alone.erase(std::find(left_alone.begin(), left_alone.end(), name_of(alive)));
    EXPECT_EQ(names_in(base_path), left_alone);
    EXPECT_EQ(test::read_text(out + "/image.bin"), "old image");
}

TEST(StagedFolder, TheTemporariesOfKilledProcessesGoAndNothingElse) {
    // Plain renames are not a separate place here, because no folder is swapped in this case:
    // every run stops before commit().
    std::vector<Place> places = {Place::Exchange};
    if (test::FuseMount::unavailable().empty())
        places.push_back(Place::Fuse);
    for (const Place place : places) {
        SCOPED_TRACE(place_name(place));
        Base base(place);
        run_killed_temporaries_case(base.path());
    }
}

TEST(StagedFolder, ATemporaryUnderTheSharedShortNameGoesOnlyForItsOwnTarget) {
    // Names too long for ".NAME.varnolt-" share ".varnolt-build-".
    TempDir base;
    // Two different targets whose temporaries carry the same prefix, so the prefix alone cannot
    // tell which target a leftover belongs to.
    const std::string mine = base.file(std::string(60, 'a'));
    const std::string other = base.file(std::string(60, 'b'));
    StagingChild killed(other);
    const std::string dead = killed.start();
    ASSERT_FALSE(dead.empty());
    // Confirms that the short form is really in use. With a prefix holding the target's name, the
    // rest of the test would prove nothing about sharing.
    ASSERT_EQ(fs::path(dead).filename().string().rfind(".varnolt-build-", 0), 0u) << dead;
    ASSERT_TRUE(killed.kill().signaled());
    // A run for the first target must leave the dead temporary of the second. The run for its own
    // target then removes it, which shows that it was removable all along.
    EXPECT_EQ(removed_by_next(mine), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(dead + "/image.bin"));
    EXPECT_EQ(removed_by_next(other), std::vector<std::string>{dead});
    EXPECT_FALSE(fs::exists(dead));
}

} // namespace
} // namespace varnolt
