/*
 * Checks writing and reading of whole files on a real file system: which status a call gives, and
 * what it leaves on disk or in the buffer. Each test works in a temporary folder of its own, so
 * the tests share no files and need no order. The helpers in `test` set up old files and read
 * results back, so a write is not judged by the reading functions tested here.
 */
#include "common/file_io.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace varnolt {
namespace {

using test::TempDir;

TEST(FileIo, WriteCreatesAndReplacesWholeFiles) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    const Bytes first{1, 2, 3};
    ASSERT_EQ(write_file(path, first.data(), first.size()), WriteStatus::Ok);
    EXPECT_EQ(test::read_file(path), first);

    // Shorter than the first content, so a write that went over the old bytes without cutting the
    // file would leave 9, 2, 3.
    const Bytes second{9};
    ASSERT_EQ(write_file(path, second.data(), second.size()), WriteStatus::Ok);
    EXPECT_EQ(test::read_file(path), second);
}

TEST(FileIo, SecretFilesAreOwnerOnlyAndExistingModesAreKept) {
    TempDir dir;
    const std::string secret = dir.file("key.bin");
    const Bytes data(16, 0xAB);
    ASSERT_EQ(write_file(secret, data.data(), data.size(), FileAccess::Secret), WriteStatus::Ok);
    EXPECT_EQ(test::file_mode(secret), 0600u);

    const std::string shared = dir.file("image.bin");
    test::write_file(shared, {0});
    // Set explicitly, because the mode of a newly made file depends on the umask. 0640 is neither
    // the 0600 of a secret file nor the usual 0644, so it can only have been carried over.
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    ASSERT_EQ(write_file(shared, data.data(), data.size()), WriteStatus::Ok);
    EXPECT_EQ(test::file_mode(shared), 0640u);
}

TEST(FileIo, UncommittedOutputLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("keep.bin");
    test::write_file(path, {1, 2, 3, 4});
    {
        OutputFile out(path);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("xx", 2));
        // dropped without commit, as after a failed later write
    }
    EXPECT_EQ(test::read_file(path), (Bytes{1, 2, 3, 4}));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(FileIo, FailuresAreReportedByStage) {
    TempDir dir;
    const Bytes data(8, 0);
    EXPECT_EQ(write_file(dir.file("missing/dir/out.bin"), data.data(), data.size()),
              WriteStatus::CreateFailed);
    EXPECT_EQ(write_file(dir.path(), data.data(), data.size()), WriteStatus::CreateFailed);
    // The device opens without trouble and refuses the data, so this failure belongs to the write
    // stage and not to creation.
    EXPECT_EQ(write_file("/dev/full", data.data(), data.size()), WriteStatus::WriteFailed);

    Bytes buffer;
    EXPECT_EQ(read_whole_file(dir.file("nothing"), buffer, {100, "a test file"}), ReadStatus::OpenFailed);
    // On Linux, open() succeeds on a folder when only reading is asked for, so OpenFailed here
    // takes more than the result of that call.
    EXPECT_EQ(read_whole_file(dir.path(), buffer, {100, "a test file"}), ReadStatus::OpenFailed);
}

TEST(FileIo, WritingThroughASymlinkReplacesItsTarget) {
    TempDir dir;
    const std::string target = dir.file("real.bin");
    const std::string link = dir.file("link.bin");
    test::write_file(target, {1});
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const Bytes data{7, 7};
    ASSERT_EQ(write_file(link, data.data(), data.size()), WriteStatus::Ok);
    EXPECT_EQ(test::read_file(target), data);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file even where
    // the link is intact.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileIo, ReadKeepsRoomForAppending) {
    TempDir dir;
    const std::string path = dir.file("in.bin");
    test::write_file(path, Bytes(100, 5));
    Bytes buffer;
    ASSERT_EQ(read_whole_file(path, buffer, {1000, "a test file"}, 1036), ReadStatus::Ok);
    EXPECT_EQ(buffer.size(), 100u);
    // The 100 bytes read plus the 1036 asked for as room. The limit of 1000 covers only the bytes
    // read, so the larger room is no error.
    EXPECT_GE(buffer.capacity(), 1136u);
}

} // namespace
} // namespace varnolt
