// The rules of common/file_io.h beyond whole-file replacement: input limits
// decided on the bytes read, permissions and owners of replaced files, stream
// outputs, no-replace commits, temporaries, and the reasons noted on failure.
#include "common/file_io.h"
#include "common/interrupt_cleanup.h"
#include "common/reason.h"

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;

// The tests sit on both sides of this limit, at 32 and 33 bytes. Its text ends the sentence of a
// refusal: "larger than 32 bytes, not a small thing".
constexpr InputLimit kSmall{32, "a small thing"};

// Counts hidden names too, since directory_iterator leaves out only "." and "..". A temporary left
// beside an output therefore raises the count from 1 to 2.
size_t entries(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

// A pipe holding `data`, its read end open as a /dev/fd path.
struct PipeInput {
    int fds[2] = {-1, -1};
    // Writes before anyone reads, so `data` must fit in the pipe's buffer or the write would block
    // for good; the 33 bytes used here at most do. The write end is closed at once so that a
    // reader meets the end of the stream after the last byte.
    explicit PipeInput(const Bytes& data) {
        if (::pipe(fds) != 0 || ::write(fds[1], data.data(), data.size()) != ssize_t(data.size()))
            throw std::runtime_error("pipe");
        ::close(fds[1]);
    }
    ~PipeInput() { ::close(fds[0]); }
    std::string path() const { return "/dev/fd/" + std::to_string(fds[0]); }
};

TEST(FileIoRules, InputsAreLimitedByTheBytesRead) {
    struct Case {
        const char* name;
        std::function<std::string(TempDir&)> input; // returns the path
        ReadStatus status;
        size_t size;
    };
    // Lives outside the lambdas because the path they return names an open descriptor, which must
    // stay open until read_input has used it.
    std::unique_ptr<PipeInput> pipe;
    // Both 32 and 33 bytes are tried as a file and as a pipe, because a pipe has no size to ask
    // for beforehand. /dev/zero and /proc/self/status state a size of 0 yet give more than 32
    // bytes, so a check of the stated size alone would let them through.
    const std::vector<Case> cases = {
        {"file of the limit",
         [](TempDir& d) {
             test::write_file(d.file("a"), Bytes(32, 1));
             return d.file("a");
         },
         ReadStatus::Ok, 32},
        {"file one byte over",
         [](TempDir& d) {
             test::write_file(d.file("a"), Bytes(33, 1));
             return d.file("a");
         },
         ReadStatus::TooLarge, 0},
        {"empty file",
         [](TempDir& d) {
             test::write_file(d.file("a"), {});
             return d.file("a");
         },
         ReadStatus::Ok, 0},
        {"endless device", [](TempDir&) { return std::string("/dev/zero"); }, ReadStatus::TooLarge,
         0},
        {"pipe of the limit",
         [&](TempDir&) {
             pipe = std::make_unique<PipeInput>(Bytes(32, 7));
             return pipe->path();
         },
         ReadStatus::Ok, 32},
        {"pipe one byte over",
         [&](TempDir&) {
             pipe = std::make_unique<PipeInput>(Bytes(33, 7));
             return pipe->path();
         },
         ReadStatus::TooLarge, 0},
        {"file whose stated size is 0", [](TempDir&) { return std::string("/proc/self/status"); },
         ReadStatus::TooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.input(dir);
        SecureBytes out;
        const ReadResult read = read_input(path, out, kSmall);
        EXPECT_EQ(read.status, c.status);
        // A refused input leaves nothing in the buffer, not even the bytes that were within the
        // limit.
        EXPECT_EQ(out.size(), c.size);
        const std::string reason = read.reason.text();
        if (c.status == ReadStatus::TooLarge)
            EXPECT_EQ(reason, path + ": larger than 32 bytes, not a small thing");
        else
            EXPECT_EQ(reason, "");
    }
}

TEST(FileIoRules, LongStreamsAreReadWhole) {
    // Past the first chunk of a stream, with a limit far above it.
    Bytes data(300000);
    // The i / 256 term shifts the pattern by one in each block of 256: byte 0 is 0 and byte 256 is
    // 1. Without it all blocks would be alike, and data misplaced by a block would still compare
    // equal.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31 + i / 256);
    PipeInput pipe_small(Bytes(1, 0)); // keep descriptor numbers apart
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writing needs its own thread: 300000 bytes are more than a Linux pipe holds by default
    // (65536), so the write blocks until the reader below takes some out. The close after it ends
    // the stream.
    std::thread writer([&] {
        (void)!::write(fds[1], data.data(), data.size());
        ::close(fds[1]);
    });
    Bytes out;
    EXPECT_EQ(read_whole_file("/dev/fd/" + std::to_string(fds[0]), out, {1 << 20, "x"}, 10),
              ReadStatus::Ok);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(out, data);
    // The 10 passed as last argument is room to spare behind the data, so the capacity must reach
    // at least 300010.
    EXPECT_GE(out.capacity(), data.size() + 10);
}

TEST(FileIoRules, PrefixReadsStopAtTheCount) {
    TempDir dir;
    test::write_file(dir.file("iv.bin"), Bytes(100, 0x33));
    test::write_file(dir.file("short.bin"), Bytes(5, 0x44));
    SecureBytes out;
    EXPECT_EQ(read_file_prefix(dir.file("iv.bin"), out, 24), ReadStatus::Ok);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(24, 0x33));
    // A file shorter than the count is no failure: Ok comes with 5 bytes, so a caller that needs
    // all 24 has to check the size. The same buffer is used again on purpose, as the 24 bytes of
    // the read before must not remain.
    EXPECT_EQ(read_file_prefix(dir.file("short.bin"), out, 24), ReadStatus::Ok);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(5, 0x44));
    // The device has no end, so this returns only if reading stops at the count.
    EXPECT_EQ(read_file_prefix("/dev/zero", out, 24), ReadStatus::Ok);
    EXPECT_EQ(out.size(), 24u);
}

TEST(FileIoRules, ReplacingRespectsPermissionsAndOwners) {
    // Run as root here: access() allows everything, so the mode decides.
    struct Case {
        const char* name;
        mode_t mode;
        uid_t uid; // owner given to the old file (as root)
        gid_t gid;
        WriteStatus status;
        const char* reason; // after "cannot replace PATH: "
    };
    const bool root = ::geteuid() == 0;
    // These cases give the file to the user running the test, so the chown below works without
    // root. Giving a file to another user needs root, hence the extra case added after them.
    std::vector<Case> cases = {
        {"writable", 0640, ::geteuid(), ::getegid(), WriteStatus::Ok, nullptr},
        {"read-only", 0444, ::geteuid(), ::getegid(), WriteStatus::CreateFailed,
         "Permission denied"},
        {"no permissions at all", 0000, ::geteuid(), ::getegid(), WriteStatus::CreateFailed,
         "Permission denied"},
    };
    if (root)
        cases.push_back(
            {"another user's writable file", 0664, 65534, 65534, WriteStatus::Ok, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("out.bin");
        test::write_file(path, {1, 2, 3});
        ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const Bytes data{9, 9};
        const WriteResult written = write_output(path, data.data(), data.size());
        EXPECT_EQ(written.status, c.status);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Replacing must not change whose file it is: when root writes over the 0664 file of user
        // 65534, it still belongs to 65534 afterwards. In the refused cases, owner, mode and
        // content all stay as they were set up.
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        // The mask drops the file type bits: a regular file with mode 0640 has st_mode 0100640,
        // which leaves 0640.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(test::read_file(path), (c.status == WriteStatus::Ok ? data : Bytes{1, 2, 3}));
        EXPECT_EQ(written.reason.text(),
                  c.reason ? "cannot replace " + path + ": " + c.reason : std::string());
        // The output stands alone whether the write succeeded or was refused, so no temporary is
        // left in either case.
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

TEST(FileIoRules, AnotherUserCannotReplaceAFile) {
    // A child that becomes "nobody" tries to replace root's files in a
    // folder everyone may write to.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    struct Case {
        const char* name;
        mode_t mode;
        const char* reason;
    };
    // The first file is refused because others may not write to it. The second may be written by
    // anyone, but a replacement would have to be given back to root, which an ordinary user cannot
    // do, so the reason is a different one.
    const Case cases[] = {
        {"root's 0644 file", 0644, "Permission denied"},
        {"root's 0666 file: its owner could not be kept", 0666, "Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // With the folder open to all, a refusal can come only from the file itself and not from a
        // lack of rights to create names beside it.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        const std::string path = dir.file("out.bin");
        test::write_file(path, {1, 2, 3});
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // The child has its own copy of memory, so the text of its reason comes back through this
        // pipe and its verdict through the exit code.
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves by _exit on each path, so the destructor of its copy of `dir` does not
        // run and the folder stays for the parent's checks. Code 3 means that it could not change
        // user, 1 that the write had another status than CreateFailed, and 0 the expected refusal.
        if (child == 0) {
            // The group goes first: once setuid has given up root, the process may no longer
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const WriteResult written = write_output(path, "xx", 2);
            const WriteStatus status = written.status;
            const std::string reason = written.reason.text();
            (void)!::write(report[1], reason.data(), reason.size());
            ::_exit(status == WriteStatus::CreateFailed ? 0 : 1);
        }
        ::close(report[1]);
        char buffer[512];
        // The parent has closed its own write end by now, so if the child exits without writing,
        // this read returns 0 instead of waiting forever.
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0),
                  "cannot replace " + path + ": " + c.reason);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(test::read_file(path), (Bytes{1, 2, 3}));
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

TEST(FileIoRules, FailuresNoteTheOperatingSystemsReason) {
    TempDir dir;
    const Bytes data(8, 0);
    struct Case {
        const char* name;
        std::function<Reason()> fails; // why it failed; empty when it did not
        std::string reason;
    };
    // Each case fails at another step: creating the output, writing to it (/dev/full opens but
    // refuses data with "No space left on device"), or opening the input. The sentence must name
    // that step and the path as it was given.
    const std::vector<Case> cases = {
        {"missing folder",
         [&] { return write_output(dir.file("no/out.bin"), data.data(), data.size()).reason; },
         "cannot create " + dir.file("no/out.bin") + ": No such file or directory"},
        {"a folder as output",
         [&] { return write_output(dir.path(), data.data(), data.size()).reason; },
         "cannot create " + dir.path() + ": Is a directory"},
        {"full device", [&] { return write_output("/dev/full", data.data(), data.size()).reason; },
         "cannot write /dev/full: No space left on device"},
        {"missing input",
         [&] {
             Bytes out;
             return read_input(dir.file("none"), out, kSmall).reason;
         },
         "cannot open " + dir.file("none") + ": No such file or directory"},
        {"a folder as input",
         [&] {
             Bytes out;
             return read_input(dir.path(), out, kSmall).reason;
         },
         "cannot open " + dir.path() + ": Is a directory"},
        {"standard input read-only as output",
         [&] {
             // On Linux, opening /dev/fd/N anew for writing would give a writable /dev/null. The
             // expected "Bad file descriptor" therefore shows that the write goes to this
             // read-only descriptor itself.
             const int fd = ::open("/dev/null", O_RDONLY);
             Reason why =
                 write_output("/dev/fd/" + std::to_string(fd), data.data(), data.size()).reason;
             ::close(fd);
             return why;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reason why = c.fails();
        EXPECT_FALSE(why.empty());
        const std::string reason = why.text();
        // An empty expected text does not mean that no reason is expected, which was ruled out
        // above. The path in that case holds a descriptor number unknown beforehand, so only the
        // system's words are looked for.
        if (c.reason.empty())
            EXPECT_NE(reason.find("Bad file descriptor"), std::string::npos) << reason;
        else
            EXPECT_EQ(reason, c.reason);
    }
}

TEST(FileIoRules, LongNamesAndBothKindsOfTemporary) {
    // The longest name Linux file systems commonly allow for one path component is 255 bytes. A
    // temporary named after the output plus a suffix would be too long, so its name must be formed
    // in another way.
    const std::string name(255, 'k');
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        // This choice belongs to no object and holds for later writes too, which is why the loop
        // turns unnamed temporaries on again at its end.
        use_unnamed_temporaries(unnamed);
        TempDir dir;
        const std::string path = dir.file(name);
        const Bytes first{1, 2, 3}, second{4, 5};
        EXPECT_EQ(write_file(path, first.data(), first.size()), WriteStatus::Ok);
        EXPECT_EQ(write_file(path, second.data(), second.size()), WriteStatus::Ok);
        EXPECT_EQ(test::read_file(path), second);
        {
            // The output is never committed. Leaving the block destroys it, which must drop the
            // "zz" together with its temporary and keep the second content.
            OutputFile out(path);
            ASSERT_TRUE(out.open());
            // A named temporary is visible while it is written.
            EXPECT_EQ(entries(dir.path()), unnamed ? 1u : 2u);
            ASSERT_TRUE(out.write("zz", 2));
        }
        EXPECT_EQ(test::read_file(path), second);
        EXPECT_EQ(entries(dir.path()), 1u);
        use_unnamed_temporaries(true);
    }
}

// Two threads write the same new path with Existing::Keep. One must get Ok and the other Exists,
// and the file must hold the winner's bytes whole.
TEST(FileIoRules, KeepLetsExactlyOneOfTwoWritersWin) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        use_unnamed_temporaries(unnamed);
        // Who comes first depends on timing, so one round proves little; each round starts over in
        // an empty folder.
        for (int round = 0; round < 50; ++round) {
            TempDir dir;
            const std::string path = dir.file("key.bin");
            WriteStatus status[2];
            // The contents differ in both length and bytes, so a file mixed from the two writers
            // would match neither.
            const Bytes content[2] = {Bytes(100, 0xA0), Bytes(200, 0xB0)};
            std::atomic<int> ready{0};
            // Each thread counts itself in and spins until the other has arrived, so that the two
            // writes overlap. Otherwise the first could be done before the second starts, and
            // there would be no race to test. Each stores only its own element of `status`, so
            // these stores need no lock.
            auto writer = [&](int i) {
                ready++;
                while (ready < 2) {
                }
                status[i] = write_file(path, content[i].data(), content[i].size(),
                                       FileAccess::Secret, Existing::Keep);
            };
            std::thread a(writer, 0), b(writer, 1);
            a.join();
            b.join();
            // Comparing the two bools for inequality demands exactly one success: two winners fail
            // here as well as two losers.
            ASSERT_NE(status[0] == WriteStatus::Ok, status[1] == WriteStatus::Ok) << round;
            const int winner = status[0] == WriteStatus::Ok ? 0 : 1;
            EXPECT_EQ(status[1 - winner], WriteStatus::Exists);
            EXPECT_EQ(test::read_file(path), content[winner]);
            EXPECT_EQ(entries(dir.path()), 1u);
        }
        use_unnamed_temporaries(true);
    }
}

TEST(FileIoRules, SignalsLeaveNoTemporary) {
    // A child writes part of an output and waits; the signal ends it. Named
    // temporaries are removed by the handler; unnamed ones never had a name,
    // so even SIGKILL leaves nothing.
    struct Case {
        const char* name;
        bool unnamed;
        int sig;
    };
    // SIGKILL is paired only with an unnamed temporary, because it cannot be caught: no handler
    // would run to remove a named one.
    const Case cases[] = {
        {"SIGINT, named", false, SIGINT},
        {"SIGTERM, named", false, SIGTERM},
        {"SIGTERM, unnamed", true, SIGTERM},
        {"SIGKILL, unnamed", true, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("out.bin");
        test::write_file(path, {1, 2, 3});
        test::ChildProcess child([&](const test::ChildProcess::Child& me) {
            use_unnamed_temporaries(c.unnamed);
            // The handler is installed before the output is opened, so there is no moment at which
            // a named temporary exists without it.
            install_interrupt_cleanup();
            OutputFile out(path);
            if (!out.open() || !out.write("partial", 7))
                return 1;
            me.ready_then_wait();
        });
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait_ready()) << child.reap();
        // Proves that the named temporary is really there before the signal. Without this, the
        // count of 1 at the end would also be met by a child that had created nothing.
        EXPECT_EQ(entries(dir.path()), c.unnamed ? 1u : 2u);
        EXPECT_TRUE(child.signal(c.sig));
        const test::ChildEnd end = child.reap();
        // The child must end by the signal itself, not by an exit code, so the handler has to let
        // the signal take its effect after cleaning up. A parent such as a shell can then tell
        // that the program was interrupted.
        ASSERT_TRUE(end.signaled()) << end;
        EXPECT_EQ(end.signal(), c.sig);
        EXPECT_EQ(entries(dir.path()), 1u);
        EXPECT_EQ(test::read_file(path), (Bytes{1, 2, 3}));
    }
}

TEST(FileIoRules, SignalsRemoveATemporaryFolder) {
    // A build's temporary folder holds finished outputs; a signal takes them
    // and the folder, and leaves what stands beside it.
    TempDir dir;
    test::write_file(dir.file("keep.bin"), {7});
    test::ChildProcess child([&](const test::ChildProcess::Child& me) {
        install_interrupt_cleanup();
        const int parent = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        // The folder is registered by its parent's descriptor and its own name, right after it is
        // made and before anything is put in it. A negative result from the registration counts as
        // failure.
        if (parent < 0 || ::mkdirat(parent, ".out.varnolt-test", 0700) != 0 ||
            register_temporary_folder(parent, ".out.varnolt-test") < 0)
            return 1;
        // These writes are complete and no longer temporaries of their own, so only the
        // registration of the folder can lead to their removal.
        for (const char* name : {"cert.bin", "image.bin"}) {
            if (write_file(dir.path() + "/.out.varnolt-test/" + name, "x", 1) != WriteStatus::Ok)
                return 1;
        }
        me.ready_then_wait();
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_ready()) << child.reap();
    // The two are keep.bin and the folder; the count does not go down into folders, so the files
    // inside are not part of it.
    EXPECT_EQ(entries(dir.path()), 2u);
    EXPECT_TRUE(child.signal(SIGTERM));
    const test::ChildEnd end = child.reap();
    ASSERT_TRUE(end.signaled()) << end;
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_EQ(test::read_file(dir.file("keep.bin")), (Bytes{7}));
}

} // namespace
} // namespace varnolt
