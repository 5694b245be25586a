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

// Keys are paths relative to dir and values are the whole bytes, so comparing two snapshots with
// == shows a file added, removed or changed. The symlink test is needed because is_regular_file()
// follows links: without it a link to a file would be listed as a second copy. The iterator does
// not enter linked folders by default, so a link to "." causes no endless walk. Empty folders and
// links themselves leave no trace in the map.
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
    // One run of the program in a folder of its own. The paths in args are relative, so they
    // resolve against that folder, and args leaves out the program path, which the loop puts in
    // front.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Maps a name to its text. A name may contain a folder: "sub/keep" is there so that sub
        // exists and a path such as sub/../rot.out can be resolved.
        std::map<std::string, std::string> files; // made before the run
        // Looked for on standard output as a substring, so a case can give just the tail of the
        // line, as "are one file\n" does.
        const char* log;
        const char* reason; // on standard error
    };
    // For genrotkpub the arguments are the root key, the public key output and the hash output. It
    // also writes rot_hash.c, which the first case never names as an output: there it is the key's
    // own name, so the check has to cover files the command adds by itself. genaeskey and carray
    // are tested for the same kind of extra C file.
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
        // A new folder for every case, so files from one case cannot cause or hide a collision in
        // the next.
        TempDir dir;
        for (const auto& [name, text] : c.files) {
            // For a plain name the parent is the temporary folder itself, which already exists;
            // create_directories accepts that without an error.
            std::filesystem::create_directories(
                std::filesystem::path(dir.file(name)).parent_path());
            test::write_text(dir.file(name), text);
        }
        // The target "." is resolved from the folder holding the link, so link/rot.out and rot.out
        // are one file although their texts differ. Without the link that case would test nothing,
        // hence the ASSERT.
        ASSERT_EQ(::symlink(".", dir.file("link").c_str()), 0);
        // Taken after the inputs and the link are in place and before the run, so a difference
        // later can come from the program alone.
        const auto before = folder_contents(dir.path());

        std::vector<std::string> argv = {VARNOLT_CLI_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test::ProgramResult r = test::run_program(argv, dir.path());
        EXPECT_EQ(r.status, 65) << r.err;
        EXPECT_NE(r.out.find(c.log), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The exit status is 65 while the message on standard error carries the code -1; both are
        // checked, as they are separate values.
        EXPECT_NE(r.err.find("failed with code -1"), std::string::npos) << r.err;
        // This catches new files as well as changed ones. In the genaeskey case the folder starts
        // with no regular files, so before is empty and an aeskey.c left behind would fail the
        // comparison.
        EXPECT_EQ(folder_contents(dir.path()), before);
    }
}

// The inputs of the image commands, made once by the commands themselves:
// one key for root and image, its certificate, a plain and a signed image,
// an AES key, an IV file, a settings file and a program.
class ImageInputs : public testing::Test {
  protected:
    // Runs once for the whole suite, before its first test, because making the inputs takes three
    // runs of the program. The tests work on copies and must leave this folder alone.
    static void SetUpTestSuite() {
        made_ = new TempDir;
        const std::string key = test::pem_pkcs8(test::test_rsa_key());
        test::write_text(made_->file("root.pem"), key);
        test::write_text(made_->file("image.pem"), key);
        test::write_file(made_->file("prog.bin"), test::patterned(1000, 1));
        test::write_file(made_->file("aes.bin"), test::patterned(16, 2));
        test::write_file(made_->file("iv.bin"), test::patterned(24, 3));
        // These are patterned bytes and not a real signature. That is enough here, since the cases
        // using the file expect to be refused for the collision.
        test::write_file(made_->file("sig.bin"), test::patterned(256, 4));
        test::write_text(made_->file("settings.ini"), "[Settings]\n");
        // The order matters: signimage reads the cert.bin that gencert wrote and the image.bin
        // that preheader wrote. No config.ini is present in this folder when preheader runs.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"gencert", "root.pem", "image.pem", "0", "cert.bin"},
                 {"preheader", "prog.bin", "image.bin"},
                 {"signimage", "cert.bin", "image.pem", "image.bin", "signed.bin"}}) {
            std::vector<std::string> argv = {VARNOLT_CLI_PATH};
            argv.insert(argv.end(), args.begin(), args.end());
            const test::ProgramResult r = test::run_program(argv, made_->path());
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    // Frees the folder object allocated in SetUpTestSuite and clears the pointer, so nothing is
    // left dangling if the suite is set up again.
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }

    // A fresh folder holding copies of the inputs.
    static void copy_inputs(const TempDir& dir) {
        // No subfolders are created here, which suffices because the inputs all lie at the top
        // level. Links would not be copied, as folder_contents skips them.
        for (const auto& [name, bytes] : folder_contents(made_->path()))
            test::write_file(dir.file(name), bytes);
    }

    // Runs the program inside dir, so the relative names in args mean the copies there. The status
    // is not checked here; callers expect 65 or 0 and compare it themselves.
    static test::ProgramResult run(const TempDir& dir, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VARNOLT_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run_program(argv, dir.path());
    }

    // Static because the static suite functions fill and free it, and the tests share it. It is
    // null outside the time between those two calls.
    static TempDir* made_;
};

TempDir* ImageInputs::made_ = nullptr;

// Only the image an operation transforms may be replaced by its result:
// every other input of every command and option is refused as an output,
// exit 65, and every file stays byte for byte.
TEST_F(ImageInputs, NoOutputReplacesAnInputItDidNotTransform) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* reason; // on standard error
    };
    // The reason gives the output as it was spelt and then the input as it was given, for instance
    // "./image.bin is the input file image.bin". Keys are reported as "key file" and other inputs
    // as "input file". In the case where OUT and --tbs are both image.bin, OUT alone would be
    // allowed, so it is --tbs that must bring the refusal.
    const Case cases[] = {
        {"signimage: OUT is the certificate",
         {"signimage", "cert.bin", "image.pem", "image.bin", "cert.bin"},
         "cert.bin is the input file cert.bin; nothing written, so the input is kept"},
        {"signimage: OUT is the certificate through a link",
         {"signimage", "cert.bin", "image.pem", "image.bin", "cert-link.bin"},
         "cert-link.bin is the input file cert.bin"},
        {"signimage: OUT is the image key",
         {"signimage", "cert.bin", "image.pem", "image.bin", "image.pem"},
         "image.pem is the key file image.pem"},
        {"signimage: OUT is the signature file",
         {"signimage", "cert.bin", "image.pem", "image.bin", "sig.bin", "--signature", "sig.bin"},
         "sig.bin is the input file sig.bin"},
        {"signimage: --tbs is the certificate",
         {"signimage", "cert.bin", "image.pem", "image.bin", "out.bin", "--tbs", "cert.bin"},
         "cert.bin is the input file cert.bin"},
        {"signimage: --tbs is the image",
         {"signimage", "cert.bin", "image.pem", "image.bin", "out.bin", "--tbs", "./image.bin"},
         "./image.bin is the input file image.bin"},
        {"signimage: --tbs is the output it does not write, and the image",
         {"signimage", "cert.bin", "image.pem", "image.bin", "image.bin", "--tbs", "image.bin"},
         "image.bin is the input file image.bin"},
        {"encimage: OUT is the IV file",
         {"encimage", "aes.bin", "iv.bin", "image.bin", "iv.bin"},
         "iv.bin is the input file iv.bin"},
        {"encimage: OUT is the AES key",
         {"encimage", "aes.bin", "iv.bin", "image.bin", "aes.bin"},
         "aes.bin is the key file aes.bin"},
        {"encimage: OUT of a signed image is its image key",
         {"encimage", "aes.bin", "iv.bin", "signed.bin", "image.pem", "image.pem"},
         "image.pem is the key file image.pem"},
        {"encimage: OUT is the signature file",
         {"encimage", "aes.bin", "iv.bin", "signed.bin", "sig.bin", "image.pem", "--signature",
          "sig.bin"},
         "sig.bin is the input file sig.bin"},
        {"encimage: --tbs is the signed image",
         {"encimage", "aes.bin", "iv.bin", "signed.bin", "out.bin", "image.pem", "--tbs",
          "signed.bin"},
         "signed.bin is the input file signed.bin"},
        {"encimage: --tbs is the IV file",
         {"encimage", "aes.bin", "iv.bin", "signed.bin", "out.bin", "image.pem", "--tbs", "iv.bin"},
         "iv.bin is the input file iv.bin"},
        {"gencert: --tbs is the root key",
         {"gencert", "root.pem", "image.pem", "0", "out.bin", "--tbs", "root.pem"},
         "root.pem is the key file root.pem"},
        {"gencert: OUT is the signature file",
         {"gencert", "root.pem", "image.pem", "0", "sig.bin", "--signature", "sig.bin"},
         "sig.bin is the input file sig.bin"},
        {"preheader: OUT is the settings file",
         {"preheader", "--config", "settings.ini", "prog.bin", "settings.ini"},
         "settings.ini is the input file settings.ini"},
        {"preheader: OUT is ./config.ini, read by default",
         {"preheader", "prog.bin", "./config.ini"},
         "./config.ini is the input file config.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copy_inputs(dir);
        // Needed by the last case, which passes no --config and expects ./config.ini to count as
        // an input all the same. It is written per case because the shared inputs do not include
        // it.
        test::write_text(dir.file("config.ini"), "[Settings]\n");
        // Both ways of damaging this setup show up in the comparison below: writing through the
        // link changes cert.bin, and replacing the link with a regular file adds a cert-link.bin
        // entry that the snapshot had left out.
        ASSERT_EQ(::symlink("cert.bin", dir.file("cert-link.bin").c_str()), 0);
        const auto before = folder_contents(dir.path());

        const test::ProgramResult r = run(dir, c.args);
        EXPECT_EQ(r.status, 65) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(folder_contents(dir.path()), before);
    }
}

// The image a command transforms may still be its output: signed, encrypted
// or wrapped in place.
TEST_F(ImageInputs, TheTransformedImageMayBeReplaced) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* file;
        size_t size; // afterwards
    };
    // Measured from the shared image instead of written as a number, so the expected sizes follow
    // whatever preheader adds to the 1000-byte program.
    const size_t plain = test::read_file(made_->file("image.bin")).size();
    // Signing adds 1036 bytes and encrypting keeps the length. So image.bin grows from plain to
    // plain + 1036 when signed, while signed.bin, already that long, stays at plain + 1036 when
    // encrypted. Wrapping prog.bin in place gives plain again, as image.bin was made from the same
    // program.
    const Case cases[] = {
        {"signimage", {"signimage", "cert.bin", "image.pem", "image.bin", "image.bin"},
         "image.bin", plain + 1036},
        {"encimage", {"encimage", "aes.bin", "iv.bin", "image.bin", "./image.bin"}, "image.bin",
         plain},
        {"encimage of a signed image",
         {"encimage", "aes.bin", "iv.bin", "signed.bin", "signed.bin", "image.pem"}, "signed.bin",
         plain + 1036},
        {"preheader", {"preheader", "prog.bin", "prog.bin"}, "prog.bin", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copy_inputs(dir);
        // Must be read before the run, since the command overwrites this very file.
        const Bytes before = test::read_file(dir.file(c.file));
        const test::ProgramResult r = run(dir, c.args);
        // Fatal, unlike the checks below: after a failed run the size and content of the file
        // would say nothing.
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes after = test::read_file(dir.file(c.file));
        EXPECT_EQ(after.size(), c.size);
        // The size alone cannot prove that the file was replaced, because both encimage cases
        // expect the length they started with.
        EXPECT_NE(after, before);
        // What is there now is an image.
        const test::ProgramResult verified = run(dir, {"inspect", c.file});
        EXPECT_EQ(verified.status, 0) << verified.err;
    }
}

} // namespace
} // namespace varnolt
