// The pre-header and the burn image streamed through varnolt-cli: programs of
// several MiB, inputs and outputs that are pipes, endless inputs, and outputs
// that fail. Checksums are recomputed here bit by bit, as the boot ROM does.
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;

// The boot checksum, one bit at a time: LSB first into an unreflected
// register, polynomial 0x04C11DB7, initial value all ones.
uint32_t bit_serial_checksum(const uint8_t* data, size_t size) {
    uint32_t r = 0xFFFFFFFF;
    for (size_t n = 0; n < size; ++n)
        for (int i = 0; i < 8; ++i) {
            const uint32_t t = ((data[n] >> i) ^ (r >> 31)) & 1u;
            r <<= 1;
            if (t)
                r ^= 0x04C11DB7u;
        }
    return r;
}

using test::scattered;

test::ProgramResult shell(const std::string& command, const std::string& cwd) {
    return test::run_program({"/bin/sh", "-c", command}, cwd);
}

const std::string kCli = VARNOLT_CLI_PATH;

// Whatever way the program arrives or the image leaves, the image is the
// program behind a header whose checksums match it and whose boot
// configuration is the default one (known answers of the 16-byte program).
TEST(MediaStream, PreheaderOfSeveralMiBThroughFilesAndPipes) {
    TempDir dir;
    const Bytes program = scattered(3 * 1024 * 1024 + 5); // 11 bytes of padding
    test::write_file(dir.file("prog.bin"), program);
    test::write_text(dir.file("small.bin"), "0123456789abcdef");
    ASSERT_EQ(test::run_cli({"preheader", "small.bin", "small.img"}, dir.path()).status, 0);
    const Bytes small = test::read_file(dir.file("small.img"));
    ASSERT_EQ(small.size(), 272u);
    ASSERT_EQ(read_le32(&small[188]), 0x1584C3DFu); // the defaults' header

    const struct {
        const char* name;
        std::string command;
    } rows[] = {
        {"file to file", "'" + kCli + "' preheader prog.bin out.img"},
        {"pipe in", "cat prog.bin | '" + kCli + "' preheader /dev/stdin out.img"},
        {"pipe out", "'" + kCli + "' preheader prog.bin /dev/stdout | cat > out.img"},
        {"pipe in and out",
         "cat prog.bin | '" + kCli + "' preheader /dev/stdin /dev/stdout | cat > out.img"},
        {"output replaces its program", "cp prog.bin out.img && '" + kCli +
                                            "' preheader out.img out.img"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(dir.file("out.img").c_str());
        const test::ProgramResult r = shell(row.command, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes image = test::read_file(dir.file("out.img"));
        const size_t padded = (program.size() + 15) / 16 * 16;
        ASSERT_EQ(image.size(), 256 + padded);
        const uint8_t* code = image.data() + 256;
        EXPECT_TRUE(std::equal(program.begin(), program.end(), code));
        EXPECT_EQ(Bytes(code + program.size(), code + padded), Bytes(padded - program.size(), 0xFF));
        EXPECT_EQ(read_le32(&image[0]), 0x48474D49u);
        EXPECT_EQ(read_le32(&image[4]), 0u);
        EXPECT_EQ(read_le32(&image[12]), padded);
        EXPECT_EQ(read_le32(&image[16]), read_le32(code + 4));
        EXPECT_EQ(read_le32(&image[20]), bit_serial_checksum(code, padded));
        EXPECT_EQ(Bytes(image.begin() + 24, image.begin() + 188),
                  Bytes(small.begin() + 24, small.begin() + 188));
        EXPECT_EQ(read_le32(&image[188]), bit_serial_checksum(image.data(), 188));
        EXPECT_EQ(Bytes(image.begin() + 192, image.begin() + 256), Bytes(64, 0xFF));
    }
}

// A /proc file states 0 bytes whatever it holds: its bytes decide.
TEST(MediaStream, PreheaderOfAFileThatStatesNoSize) {
    TempDir dir;
    const Bytes version = test::read_file("/proc/version");
    ASSERT_FALSE(version.empty());
    const test::ProgramResult r = test::run_cli({"preheader", "/proc/version", "v.img"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes image = test::read_file(dir.file("v.img"));
    ASSERT_EQ(image.size(), 256 + (version.size() + 15) / 16 * 16);
    EXPECT_TRUE(std::equal(version.begin(), version.end(), image.begin() + 256));
}

// A pre-header that fails sends nothing down a pipe and leaves no file; an
// old output stays as it was.
TEST(MediaStream, PreheaderFailuresLeaveNothing) {
    TempDir dir;
    test::write_file(dir.file("prog.bin"), scattered(2 * 1024 * 1024));
    test::write_text(dir.file("old.img"), "an older image");
    const struct {
        const char* name;
        std::string command;
        int status;
        const char* err; // part of standard error
        const char* output;
    } rows[] = {
        {"output folder missing", "'" + kCli + "' preheader prog.bin none/out.img", 1,
         "none/out.img", "none/out.img"},
        {"device full", "'" + kCli + "' preheader prog.bin /dev/full", 1, "/dev/full", nullptr},
        {"empty pipe", ": | '" + kCli + "' preheader /dev/stdin /dev/stdout > out.img", 65,
         "is empty", "out.img"},
        {"program is a folder, old output kept", "'" + kCli + "' preheader none old.img", 1,
         "cannot read the program file none", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::ProgramResult r = shell(row.command, dir.path());
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        if (row.output != nullptr) {
            EXPECT_TRUE(!test::file_exists(dir.file(row.output)) ||
                        test::read_file(dir.file(row.output)).empty());
        }
        EXPECT_EQ(test::read_text(dir.file("old.img")), "an older image");
    }
}

// The burn image: two erase units with burn headers, then the image as it
// arrived, from a file or a pipe, into a file or a pipe.
TEST(MediaStream, BurnImageThroughFilesAndPipes) {
    TempDir dir;
    const Bytes program = scattered(2 * 1024 * 1024 + 100);
    test::write_file(dir.file("prog.bin"), program);
    ASSERT_EQ(test::run_cli({"preheader", "prog.bin", "img.bin"}, dir.path()).status, 0);
    const Bytes image = test::read_file(dir.file("img.bin"));

    uint8_t header[32];
    std::fill(header, header + 32, 0xFF);
    write_le32(header, 0x4F524448);
    write_le32(header + 4, 2 * 4096);
    write_le32(header + 8, 2048);
    write_le32(header + 12, 64);
    write_le32(header + 28, bit_serial_checksum(header, 28));
    // Sized once: growing it by insert() trips a false -Warray-bounds in GCC 12.
    Bytes expected(2 * 4096 + image.size(), 0xFF);
    std::copy(header, header + 32, expected.begin());
    std::copy(header, header + 32, expected.begin() + 4096);
    std::copy(image.begin(), image.end(), expected.begin() + 2 * 4096);

    const std::string args = " 4096 ";
    const std::string geometry = " 2048 64";
    const struct {
        const char* name;
        std::string command;
    } rows[] = {
        {"file to file", "'" + kCli + "' genburnimage img.bin" + args + "out.bin" + geometry},
        {"pipe in", "cat img.bin | '" + kCli + "' genburnimage /dev/stdin" + args + "out.bin" +
                        geometry},
        {"pipe out",
         "'" + kCli + "' genburnimage img.bin" + args + "/dev/stdout" + geometry + " | cat > out.bin"},
        {"image replaced by its burn image",
         "cp img.bin out.bin && '" + kCli + "' genburnimage out.bin" + args + "out.bin" + geometry},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(dir.file("out.bin").c_str());
        const test::ProgramResult r = shell(row.command, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(test::read_file(dir.file("out.bin")) == expected);
    }
}

// Inputs whose bytes, not their stated size, show they are no image: the
// header is read first, and never more than the header allows plus one byte,
// so an endless input is refused rather than read.
TEST(MediaStream, BurnImageRefusesWhatArrives) {
    TempDir dir;
    ASSERT_EQ(test::run_cli({"preheader", "/dev/null", "x"}, dir.path()).status, 65);
    test::write_file(dir.file("prog.bin"), scattered(300000));
    ASSERT_EQ(test::run_cli({"preheader", "prog.bin", "img.bin"}, dir.path()).status, 0);

    const std::string burn = "'" + kCli + "' genburnimage /dev/stdin 4096 out.bin";
    const struct {
        const char* name;
        std::string command;
        const char* log;
    } rows[] = {
        {"endless zeros", burn + " < /dev/zero", "invalid image /dev/stdin, bad magic.\n"},
        {"image, then endless zeros", "cat img.bin /dev/zero | " + burn,
         "invalid image /dev/stdin, wrong image length.\n"},
        {"image one byte short", "head -c -1 img.bin | " + burn,
         "invalid image /dev/stdin, wrong image length.\n"},
        {"image one byte long", "(cat img.bin; printf x) | " + burn,
         "invalid image /dev/stdin, wrong image length.\n"},
        {"header only", "head -c 256 img.bin | " + burn,
         "invalid image /dev/stdin, wrong image length.\n"},
        {"part of a header", "head -c 255 img.bin | " + burn,
         "invalid image /dev/stdin, too short for an image header.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::ProgramResult r = shell(row.command, dir.path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, row.log);
        EXPECT_FALSE(test::file_exists(dir.file("out.bin")));
    }
}

} // namespace
} // namespace varnolt
