// Output paths that name an input or each other, through varnolt-cli as a
// built program: refused before anything is written, every file as it was.
#include "keys/key_tool_support.h"
#include "support/program_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace varnolt {
namespace {

using test::TempDir;

std::map<std::string, Bytes> folder_contents(const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().lexically_relative(dir).string()] =
                test::read_file(entry.path().string());
    return files;
}

TEST(OutputCollisions, RefusedBeforeAnythingIsWritten) {
    const std::string key = test::pem_pkcs8(test::test_rsa_key());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> files; // made before the run
        const char* log;
        const char* reason; // on standard error
    };
    const Case cases[] = {
        {"genrotkpub: the hash's C array is the root key",
         {"genrotkpub", "rot_hash.c", "rot.pem", "rot.bin"},
         {{"rot_hash.c", key}},
         "is a key file\n",
         "is the key file rot_hash.c; nothing written, so the key is kept"},
        {"genrotkpub: the public key is the hash",
         {"genrotkpub", "root.pem", "rot.out", "rot.out"},
         {{"root.pem", key}},
         "error: outputs rot.out and rot.out are one file\n",
         "rot.out and rot.out name the same file"},
        {"genrotkpub: the same new file, spelt two ways",
         {"genrotkpub", "root.pem", "sub/../rot.out", "./rot.out"},
         {{"root.pem", key}, {"sub/keep", "x"}},
         "error: outputs sub/../rot.out and ./rot.out are one file\n",
         "name the same file"},
        {"genrotkpub: the same new file through a linked folder",
         {"genrotkpub", "root.pem", "link/rot.out", "rot.out"},
         {{"root.pem", key}},
         "error: outputs link/rot.out and rot.out are one file\n",
         "name the same file"},
        {"genrotkpub: the public key is the hash's C array",
         {"genrotkpub", "root.pem", "rot_hash.c", "rot.bin"},
         {{"root.pem", key}},
         "are one file\n",
         "name the same file"},
        {"genrotkpub: an existing hash file is the public key output",
         {"genrotkpub", "root.pem", "old.bin", "old.bin"},
         {{"root.pem", key}, {"old.bin", "older hash"}},
         "error: outputs old.bin and old.bin are one file\n",
         "name the same file"},
        {"genrotkpub: the hash is the root key",
         {"genrotkpub", "root.pem", "rot.pem", "root.pem"},
         {{"root.pem", key}},
         "error: output root.pem is a key file\n",
         "is the key file root.pem"},
        {"genaeskey: the key is its own C array",
         {"genaeskey", "16", "aeskey.c"},
         {},
         "are one file\n",
         "name the same file"},
        {"carray: the C file is its source",
         {"carray", "k.c", "16"},
         {{"k.c", "0123456789abcdef"}},
         "is its own source file\n",
         "is the input file k.c; nothing written, so the input is kept"},
        {"gencert: the certificate is the image key",
         {"gencert", "root.pem", "image.pem", "0", "image.pem"},
         {{"root.pem", key}, {"image.pem", key}},
         "error: output image.pem is a key file\n",
         "is the key file image.pem"},
        {"gencert: the certificate is the root key, by another name",
         {"gencert", "root.pem", "image.pem", "0", "./sub/../root.pem"},
         {{"root.pem", key}, {"image.pem", key}, {"sub/keep", "x"}},
         "error: output ./sub/../root.pem is a key file\n",
         "is the key file root.pem"},
        {"genimgkpriv: the key data is the key",
         {"genimgkpriv", "key.pem", "./key.pem"},
         {{"key.pem", key}},
         "error: output ./key.pem is a key file\n",
         "is the key file key.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, text] : c.files) {
            std::filesystem::create_directories(
                std::filesystem::path(dir.file(name)).parent_path());
            test::write_text(dir.file(name), text);
        }
        ASSERT_EQ(::symlink(".", dir.file("link").c_str()), 0);
        const auto before = folder_contents(dir.path());

        std::vector<std::string> argv = {VARNOLT_CLI_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test::ProgramResult r = test::run_program(argv, dir.path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find(c.log), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("failed with code -1"), std::string::npos) << r.err;
        EXPECT_EQ(folder_contents(dir.path()), before);
    }
}

} // namespace
} // namespace varnolt
