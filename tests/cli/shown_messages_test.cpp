// What the built program prints about its arguments: a token URI never with
// its PIN, even where a file was expected, and a file name's control
// characters as escapes, on standard output (the log lines) and on standard
// error (the messages) alike.
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <unistd.h>

namespace varnolt {
namespace {

using test::run_cli;
using test::TempDir;

// A byte a terminal would obey: C0 controls but line feed and tab, DEL, and
// the C1 controls raw or in UTF-8.
bool drives_terminal(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

TEST(ShownMessages, NoPinAndNoTerminalControlLeavesTheProgram) {
    TempDir dir;
    test::write_file(dir.file("iv.bin"), Bytes(24, 0x17));
    test::write_file(dir.file("aes.bin"), Bytes(16, 0x42));
    test::write_text(dir.file("image.pem"), test::pem_pkcs8(test::test_rsa_key()));
    const std::string owned = "k\x1b]0;owned\x07.pem"; // an OSC that retitles the terminal
    test::write_text(dir.file("taken\x1b[2J.ini"), "[Settings]\n");
    const std::string odd = "x\x7f\xc2\x9by.bin"; // DEL and CSI, no image in it
    test::write_file(dir.file(odd), Bytes(300, 0x11));
    const std::string pin_uri = "pkcs11:token=t;object=k;pin-value=13579";
    const std::string no_module =
        "pkcs11:token=t;pin-value=13579;object=k?module-path=/nonexistent/libnone.so";
    struct Case {
        std::vector<std::string> args;
        const char* out; // expected on standard output ("" for anything)
        const char* err; // expected on standard error
    } cases[] = {
        {{"encimage", pin_uri, "iv.bin", "image.bin", "out.bin"},
         "open pkcs11:token=t;object=k fail.\n",
         "encimage: cannot open pkcs11:token=t;object=k: No such file or directory\n"},
        {{"encimage", "aes.bin", "pkcs11:x?module-path=/m.so&pin-value=13579", "image.bin",
          "out.bin"},
         "open pkcs11:x?module-path=/m.so fail.\n",
         "encimage: cannot open pkcs11:x?module-path=/m.so: No such file or directory\n"},
        {{"gencert", no_module, "image.pem", "0", "out.bin"},
         "",
         "gencert: pkcs11:token=t;object=k: cannot load the PKCS #11 module "
         "/nonexistent/libnone.so"},
        {{"signimage", pin_uri, "image.pem", "image.bin", "out.bin"},
         "",
         "signimage: cannot open pkcs11:token=t;object=k: No such file or directory\n"},
        {{"verify", "image.bin", "--aes-key", "pkcs11:x?pin-value=13579"},
         "",
         "verify: cannot open pkcs11:x\n"},
        {{"genrotkpub", owned, "out.pem", "out.hash"},
         "open k\\x1b]0;owned\\x07.pem fail.\n",
         "genrotkpub: cannot open k\\x1b]0;owned\\x07.pem: No such file or directory\n"},
        {{"inspect", "a\x9b"
                     "2J.bin"},
         "",
         "inspect: cannot open a\\x9b2J.bin\n"},
        {{"defaultconfig", "taken\x1b[2J.ini"},
         "",
         "defaultconfig: taken\\x1b[2J.ini already exists"},
        {{"genrandom", "16",
          "missing/\xc2\x9b"
          "2J.bin"},
         "",
         "genrandom: cannot create missing/\\u009b2J.bin"},
        {{"bad\x1b[2Jcommand"}, "", "unknown command \"bad\\x1b[2Jcommand\"\n"},
        {{"inspect", odd},
         "file: x\\x7f\\u009by.bin (300 bytes)\n",
         "inspect: x\\x7f\\u009by.bin holds no image header\n"},
        // JSON has escapes of its own: the same string, nothing raw.
        {{"inspect", "--json", odd},
         "\"file\": \"x\\u007f\\u009by.bin\"",
         "inspect: x\\x7f\\u009by.bin holds no image header\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const test::ProgramResult r = run_cli(c.args, dir.path());
        const std::string both = "stdout: " + r.out + "\nstderr: " + r.err;
        EXPECT_NE(r.status, 0) << both;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << both;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << both;
        EXPECT_EQ(both.find("13579"), std::string::npos) << both;
        EXPECT_FALSE(drives_terminal(r.out + r.err)) << both;
    }
}

// A path whose symbolic links lead back into themselves is said to be a loop,
// not just a file that cannot be opened, whichever command reads it.
TEST(ShownMessages, ALinkLoopIsCalledALoop) {
    TempDir dir;
    test::write_file(dir.file("aes.bin"), Bytes(16, 0x42));
    test::write_text(dir.file("image.pem"), test::pem_pkcs8(test::test_rsa_key()));
    ASSERT_EQ(::symlink("loop.bin", dir.file("loop.bin").c_str()), 0);
    ASSERT_EQ(::symlink("there", dir.file("here").c_str()), 0);
    ASSERT_EQ(::symlink("here", dir.file("there").c_str()), 0);
    const std::string loop = ": a loop of symbolic links\n";
    struct Case {
        std::vector<std::string> args;
        std::string err; // expected on standard error
    } cases[] = {
        {{"verify", "loop.bin"}, "verify: cannot open loop.bin" + loop},
        {{"inspect", "here/image.bin"}, "inspect: cannot open here/image.bin" + loop},
        {{"decrypt", "loop.bin", "aes.bin", "out.bin"}, "decrypt: cannot open loop.bin" + loop},
        {{"decrypt", "image.bin", "here", "out.bin"}, "decrypt: cannot open here" + loop},
        {{"gencert", "loop.bin", "image.pem", "0", "out.bin"},
         "gencert: cannot open loop.bin" + loop},
        {{"preheader", "there", "out.bin"},
         "preheader: cannot read the program file there (cannot open there: a loop of symbolic "
         "links)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const test::ProgramResult r = run_cli(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace varnolt
