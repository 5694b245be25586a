// The key commands of varnolt-cli as a built program: for each status a run
// can provoke, the exit code, the tool's log line on standard output and the
// command's words for the status on standard error.
#include "keys/key_tool_support.h"
#include "support/cli_runner.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

using test::TempDir;

TEST(KeyCommandStatus, ExitCodeLogAndMessage) {
    TempDir dir;
    test::write_text(dir.file("root.pem"), test::pem_pkcs8(test::test_rsa_key(2048, 65537)));
    test::write_text(dir.file("image.pem"), test::pem_pkcs1(test::test_rsa_key(2048, 3)));
    test::write_text(dir.file("small.pem"), test::pem_pkcs8(test::test_rsa_key(1024, 65537)));
    test::write_text(dir.file("junk.pem"), "not a key\n");
    test::write_text(dir.file("huge.pem"), std::string(1024 * 1024 + 1, 'A'));
    test::write_file(dir.file("w.bin"), Bytes{0, 1, 2, 3, 4, 5});

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* log;     // standard output, whole
        const char* message; // on standard error
    };
    const Case cases[] = {
        {{"genimgkpriv", "missing.pem", "o.dkey"},
         1,
         "open missing.pem fail.\n",
         "failed with code -1: the key file could not be opened"},
        {{"genimgkpriv", "huge.pem", "o.dkey"},
         1,
         "read huge.pem fail.\n",
         "failed with code -1: the key file could not be read in full"},
        {{"genimgkpriv", "image.pem", "image.pem"},
         65,
         "error: output image.pem is a key file\n",
         "failed with code -1: OUT is the key file"},
        {{"genimgkpriv", "junk.pem", "o.dkey"},
         1,
         "",
         "failed with code -1: the key file holds no usable RSA private key"},
        {{"genimgkpriv", "small.pem", "o.dkey"},
         1,
         "error: invalid image key file\n",
         "failed with code -1: the key is not an RSA-2048 key"},
        {{"genimgkpriv", "image.pem", "none/o.dkey"},
         1,
         "craete none/o.dkey fail.\n",
         "failed with code -1: the output file could not be created"},
        {{"gencert", "missing.pem", "image.pem", "0", "c.bin"},
         1,
         "open missing.pem fail.\n",
         "failed with code -1: the root key file could not be opened"},
        {{"gencert", "root.pem", "huge.pem", "0", "c.bin"},
         1,
         "read image key fail.\n",
         "failed with code -1: the image key file could not be read in full"},
        {{"gencert", "root.pem", "junk.pem", "0", "c.bin"},
         1,
         "",
         "failed with code -1: the image key file holds no usable RSA private key"},
        {{"gencert", "small.pem", "image.pem", "0", "c.bin"},
         1,
         "",
         "failed with code -1: the root key is not an RSA-2048 key"},
        {{"gencert", "root.pem", "image.pem", "0", "root.pem"},
         65,
         "error: output root.pem is a key file\n",
         "failed with code -1: OUT is one of the key files"},
        {{"gencert", "root.pem", "image.pem", "0", "none/c.bin"},
         1,
         "create none/c.bin fail!\n",
         "failed with code -1: the certificate file could not be created"},
        {{"gencert", "root.pem", "image.pem", "0", "/dev/full"},
         1,
         "",
         "failed with code -1: the certificate file could not be written in full"},
        {{"genrotkpub", "junk.pem", "p.pem", "k.hash"},
         1,
         "",
         "failed with code -1: the root key file holds no usable RSA private key"},
        {{"genrotkpub", "small.pem", "p.pem", "k.hash"},
         1,
         "error: invalid root key file\n",
         "failed with code -1: the root key is not an RSA-2048 key"},
        {{"genrotkpub", "root.pem", "k.hash", "k.hash"},
         65,
         "error: outputs k.hash and k.hash are one file\n",
         "failed with code -1: two outputs name one file"},
        {{"genrotkpub", "root.pem", "none/p.pem", "k.hash"},
         1,
         "craete none/p.pem fail.\n",
         "failed with code -1: the public key file could not be created"},
        {{"genrotkpub", "root.pem", "p.pem", "none/k.hash"},
         1,
         "craete none/k.hash fail.\n",
         "failed with code -1: the key hash file could not be created; only the public key"},
        {{"genrandom", "16", "none/r.bin"},
         1,
         "Generating 16 random bytes...\ncreate none/r.bin fail!\n",
         "failed with code -1: the output file could not be created"},
        {{"geniv", "--force", "/dev/full"},
         1,
         "Generating 24 random bytes...\nwrite /dev/full fail.\n",
         "failed with code -1: the output file could not be written in full"},
        {{"genrsakey", "3", "none/k.pem"},
         1,
         "Generating 2048-bit RSA private key with exponent 3 ...\ncreate none/k.pem fail!\n",
         "failed with code -1: the key file could not be created"},
        {{"carray", "w.bin", "8"}, 1, "", "w.c: its source file holds 6 bytes, fewer than 8"},
        {{"carray", "missing.bin", "4"}, 1, "", "missing.c: its source file could not be read"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        const test::ProgramResult r = test::run_cli(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.log);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // p.pem is there: a hash file that cannot be made comes after the public key.
    EXPECT_TRUE(test::file_exists(dir.file("p.pem")));
    for (const char* name : {"o.dkey", "c.bin", "k.hash", "w.c", "missing.c"})
        EXPECT_FALSE(test::file_exists(dir.file(name))) << name;
}

} // namespace
} // namespace varnolt
