#include "keys/genrandom.h"
#include "keys/c_array.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace varnolt {
namespace {

using namespace keys;
using test::TempDir;

Bytes counting_bytes(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i);
    return b;
}

TEST(CArrayFile, TextFormat) {
    const struct {
        const char* what;
        Bytes source;
        int length;
        const char* file;
        const char* suffix;
        const char* output;
        const char* text;
    } cases[] = {
        {"16-byte AES key", counting_bytes(16), 16, "k.bin", "", "k.c",
         "static u32 k[4] = {\n    0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c\n};\n"},
        {"32-byte AES key", counting_bytes(32), 32, "aeskey.bin", "", "aeskey.c",
         "static u32 aeskey[8] = {\n"
         "    0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, \n"
         "    0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c\n};\n"},
        {"36 bytes: a third line of one word", counting_bytes(36), 36, "k.bin", "", "k.c",
         "static u32 k[9] = {\n"
         "    0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, \n"
         "    0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c, \n"
         "    0x23222120\n};\n"},
        {"6 bytes: the tail is dropped", counting_bytes(6), 6, "k.bin", "", "k.c",
         "static u32 k[1] = {\n    0x03020100\n};\n"},
        {"length 0", counting_bytes(4), 0, "k.bin", "", "k.c", "static u32 k[0] = {\n    \n};\n"},
        {"top bit set, no sign", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}, 8, "k.bin", "",
         "k.c", "static u32 k[2] = {\n    0xffffffff, 0x00000080\n};\n"},
        {"only the first length bytes", counting_bytes(24), 8, "k.bin", "", "k.c",
         "static u32 k[2] = {\n    0x03020100, 0x07060504\n};\n"},
        {"several dots: last extension only", counting_bytes(4), 4, "a.b.bin", "", "a.b.c",
         "static u32 a.b[1] = {\n    0x03020100\n};\n"},
        {"no extension", counting_bytes(4), 4, "key", "", "key.c",
         "static u32 key[1] = {\n    0x03020100\n};\n"},
        {"key hash suffix", counting_bytes(32), 32, "rotkpub.hash", "_hash", "rotkpub_hash.c",
         "static u32 rotkpub_hash[8] = {\n"
         "    0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, \n"
         "    0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c\n};\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::write_file(dir.file(c.file), c.source);
        ASSERT_TRUE(write_c_array_file(dir.file(c.file), c.length, c.suffix));
        EXPECT_EQ(test::read_text(dir.file(c.output)), c.text);
        // It may hold an AES key.
        EXPECT_EQ(test::file_mode(dir.file(c.output)), 0600u);
    }
}

TEST(CArrayFile, RelativePathWritesNextToTheSource) {
    TempDir dir;
    test::write_file(dir.file("k.bin"), counting_bytes(4));
    char old_cwd[PATH_MAX];
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const bool ok = write_c_array_file("k.bin", 4, "");
    ASSERT_EQ(::chdir(old_cwd), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(test::read_text(dir.file("k.c")), "static u32 k[1] = {\n    0x03020100\n};\n");
}

TEST(CArrayFile, RefusedWithoutWritingAnything) {
    const struct {
        const char* what;
        bool source_exists;
        int length;
    } cases[] = {
        {"source shorter than length", true, 17},
        {"missing source", false, 16},
        {"negative length", true, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.source_exists)
            test::write_file(dir.file("k.bin"), counting_bytes(16));
        EXPECT_FALSE(write_c_array_file(dir.file("k.bin"), c.length, ""));
        EXPECT_FALSE(test::file_exists(dir.file("k.c")));
    }
}

std::string run_genrandom(uint32_t count, const std::string& path, int& rc) {
    testing::internal::CaptureStdout();
    rc = genrandom(count, path.c_str());
    return testing::internal::GetCapturedStdout();
}

TEST(Genrandom, WritesCountRandomBytesOwnerOnly) {
    for (uint32_t count : {1u, 24u, 65536u}) {
        SCOPED_TRACE(count);
        TempDir dir;
        const std::string path = dir.file("random.bin");
        int rc = -1;
        EXPECT_EQ(run_genrandom(count, path, rc),
                  "Generating " + std::to_string(count) + " random bytes...\n");
        ASSERT_EQ(rc, 0);
        const Bytes data = test::read_file(path);
        ASSERT_EQ(data.size(), count);
        EXPECT_EQ(test::file_mode(path), 0600u);
        if (count >= 24) {
            // The last 16 bytes are filled too (all zero: 2^-128).
            EXPECT_FALSE(
                std::all_of(data.end() - 16, data.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(Genrandom, TwoCallsDiffer) {
    TempDir dir;
    int rc1 = -1, rc2 = -1;
    run_genrandom(32, dir.file("a.bin"), rc1);
    run_genrandom(32, dir.file("b.bin"), rc2);
    ASSERT_EQ(rc1, 0);
    ASSERT_EQ(rc2, 0);
    EXPECT_NE(test::read_file(dir.file("a.bin")), test::read_file(dir.file("b.bin")));
}

TEST(Genrandom, CreateFailure) {
    TempDir dir;
    const std::string path = dir.file("missing/random.bin");
    int rc = 0;
    EXPECT_EQ(run_genrandom(16, path, rc),
              "Generating 16 random bytes...\ncreate " + path + " fail!\n");
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(test::file_exists(path));
}

TEST(Genrandom, ReplacesAnOlderFile) {
    TempDir dir;
    const std::string path = dir.file("iv.bin");
    test::write_file(path, Bytes(100, 0));
    int rc = -1;
    run_genrandom(24, path, rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(test::read_file(path).size(), 24u);
}

} // namespace
} // namespace varnolt
