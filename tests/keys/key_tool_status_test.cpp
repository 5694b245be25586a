// Each key tool's statuses, as far as a test can provoke them: the status the
// operation reports, and the log line and code its path-level function prints
// for it. Paths written "@name" live in the test's folder.
#include "keys/c_array.h"
#include "keys/gencert.h"
#include "keys/genimgkpriv.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"
#include "keys/genrsakey.h"

#include "keys/key_tool_support.h"

#include <openssl/core_names.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace varnolt {
namespace {

using namespace keys;
using test::TempDir;

// Key files every table uses: good 2048-bit keys, a 1024-bit key, a file that
// is no key, a file larger than any key file.
class KeyToolStatus : public testing::Test {
  protected:
    // gtest runs this before each test body, so a table starts from fresh files even if an earlier
    // test overwrote one.
    void SetUp() override {
        test::write_text(dir.file("root.pem"), test::pem_pkcs8(test::test_rsa_key(2048, 65537)));
        test::write_text(dir.file("image.pem"), test::pem_pkcs1(test::test_rsa_key(2048, 3)));
        test::write_text(dir.file("small.pem"), test::pem_pkcs8(test::test_rsa_key(1024, 65537)));
        test::write_text(dir.file("junk.pem"), "not a key\n");
        // One byte over 1 MiB. The tables expect a read failure for it, not an unreadable key, so
        // it has to stay larger than the tools are willing to read.
        test::write_text(dir.file("huge.pem"), std::string(1024 * 1024 + 1, 'A'));
        test::write_text(dir.file("old.bin"), "kept");
    }

    // "@name" as a path in the folder; other text as it is.
    std::string at(const std::string& text) const {
        std::string out;
        // Each '@' is replaced wherever it stands, so a log line can name two files.
        // "@none/o.dkey" lands in a subfolder that no test creates, which makes creation fail;
        // "/dev/full" has no '@' and passes through unchanged.
        for (const char c : text)
            out += c == '@' ? dir.path() + "/" : std::string(1, c);
        return out;
    }

    // The path-level function's log and code.
    std::string logged(const std::function<int()>& call, int& code) {
        return test::captured_log(call, code);
    }

    TempDir dir;
};

// Expected outcome of one run: status, log (with "@"), output left behind.
template <typename Status> struct Expect {
    Status status;
    // Compared as a whole after at() has put the folder in, so an empty string demands that the
    // tool prints nothing.
    const char* log;
    // Whether something exists at the output path after the path-level run, not whether the run
    // made it: true for an output that is the key file itself and for /dev/full.
    bool output_exists;
};

TEST_F(KeyToolStatus, Genimgkpriv) {
    struct Case {
        const char* key;
        const char* out;
        Expect<KeyDataStatus> expect;
    };
    // The Ok row has to stay last: each row removes @o.dkey between its two runs, so a later row
    // would delete the file whose size is checked after the loop. /dev/full is the Linux device
    // that can be opened but fails writes for lack of space, which sets a write failure apart from
    // a failed creation.
    const Case cases[] = {
        {"@missing.pem",
         "@o.dkey",
         {KeyDataStatus::KeyOpenFailed, "open @missing.pem fail.\n", false}},
        {"@huge.pem", "@o.dkey", {KeyDataStatus::KeyReadFailed, "read @huge.pem fail.\n", false}},
        {"@root.pem",
         "@root.pem",
         {KeyDataStatus::OutputIsKey, "error: output @root.pem is a key file\n", true}},
        {"@junk.pem", "@o.dkey", {KeyDataStatus::KeyUnreadable, "", false}},
        {"@small.pem",
         "@o.dkey",
         {KeyDataStatus::KeySizeWrong, "error: invalid image key file\n", false}},
        {"@image.pem",
         "@none/o.dkey",
         {KeyDataStatus::CreateFailed, "craete @none/o.dkey fail.\n", false}},
        {"@image.pem", "/dev/full", {KeyDataStatus::WriteFailed, "write /dev/full fail.\n", true}},
        {"@image.pem", "@o.dkey", {KeyDataStatus::Ok, "", true}},
    };
    for (const Case& c : cases) {
        const std::string key = at(c.key), out = at(c.out);
        SCOPED_TRACE(key + " -> " + out);
        EXPECT_EQ(write_key_data_array(key.c_str(), out.c_str()).status, c.expect.status);
        // Clears what the direct call left, so the existence check below judges the second run
        // alone.
        std::remove(at("@o.dkey").c_str());
        // Neither 0 nor -1, so a code left unset cannot match either expected value.
        int code = 1;
        EXPECT_EQ(logged([&] { return genimgkpriv(key.c_str(), out.c_str()); }, code),
                  at(c.expect.log));
        // The path-level function folds each failure into -1, so where the log is empty only the
        // status above tells which failure it was.
        EXPECT_EQ(code, c.expect.status == KeyDataStatus::Ok ? 0 : -1);
        EXPECT_EQ(test::file_exists(out), c.expect.output_exists);
    }
    EXPECT_EQ(test::read_file(at("@o.dkey")).size(), 1584u);
}

TEST_F(KeyToolStatus, Gencert) {
    struct Case {
        const char* root;
        const char* image;
        uint8_t cid;
        const char* out;
        Expect<CertStatus> expect;
    };
    // Cid 5 is refused here and 4 accepted in the last row, which holds the upper limit from both
    // sides. Unlike genimgkpriv, gencert prints nothing for a key of the wrong size or a failed
    // write. The Ok row is last because its certificate is examined after the loop.
    const Case cases[] = {
        {"@root.pem",
         "@image.pem",
         5,
         "@c.bin",
         {CertStatus::CidOutOfRange, "error: invalid cid 5\n", false}},
        {"@missing.pem",
         "@image.pem",
         0,
         "@c.bin",
         {CertStatus::RootKeyOpenFailed, "open @missing.pem fail.\n", false}},
        {"@huge.pem",
         "@image.pem",
         0,
         "@c.bin",
         {CertStatus::RootKeyReadFailed, "read root key fail.\n", false}},
        {"@root.pem",
         "@missing.pem",
         0,
         "@c.bin",
         {CertStatus::ImageKeyOpenFailed, "open @missing.pem fail.\n", false}},
        {"@root.pem",
         "@huge.pem",
         0,
         "@c.bin",
         {CertStatus::ImageKeyReadFailed, "read image key fail.\n", false}},
        {"@root.pem",
         "@image.pem",
         0,
         "@image.pem",
         {CertStatus::OutputIsKey, "error: output @image.pem is a key file\n", true}},
        {"@junk.pem", "@image.pem", 0, "@c.bin", {CertStatus::RootKeyUnreadable, "", false}},
        {"@root.pem", "@junk.pem", 0, "@c.bin", {CertStatus::ImageKeyUnreadable, "", false}},
        {"@small.pem", "@image.pem", 0, "@c.bin", {CertStatus::RootKeySizeWrong, "", false}},
        {"@root.pem", "@small.pem", 0, "@c.bin", {CertStatus::ImageKeySizeWrong, "", false}},
        {"@root.pem",
         "@image.pem",
         0,
         "@none/c.bin",
         {CertStatus::CreateFailed, "create @none/c.bin fail!\n", false}},
        {"@root.pem", "@image.pem", 0, "/dev/full", {CertStatus::WriteFailed, "", true}},
        {"@root.pem", "@image.pem", 4, "@c.bin", {CertStatus::Ok, "", true}},
    };
    for (const Case& c : cases) {
        const std::string root = at(c.root), image = at(c.image), out = at(c.out);
        SCOPED_TRACE(root + " " + image + " " + std::to_string(c.cid) + " -> " + out);
        EXPECT_EQ(build_key_certificate(root.c_str(), image.c_str(), c.cid, out.c_str()).status,
                  c.expect.status);
        std::remove(at("@c.bin").c_str());
        int code = 1;
        EXPECT_EQ(
            logged([&] { return gencert(root.c_str(), image.c_str(), c.cid, out.c_str()); }, code),
            at(c.expect.log));
        EXPECT_EQ(code, c.expect.status == CertStatus::Ok ? 0 : -1);
        EXPECT_EQ(test::file_exists(out), c.expect.output_exists);
    }
    const Bytes cert = test::read_file(at("@c.bin"));
    // Stops the test on a wrong size, because the next line indexes into the bytes.
    ASSERT_EQ(cert.size(), 780u);
    EXPECT_EQ(cert[1], 0x0F);
}

// With faults in both keys, gencert reports the first step that fails for
// either: both keys are read before the output is checked, the output before
// either key is opened, both opened before either is tested.
TEST_F(KeyToolStatus, GencertTakesEachStepForBothKeys) {
    struct Case {
        const char* root;
        const char* image;
        const char* out;
        CertStatus status;
    };
    // Except in the last row, whose root key is good, finishing the root key before touching the
    // image key would give another status. In the first row @junk.pem would yield
    // RootKeyUnreadable if it were opened before the image key is read; in the fourth @small.pem
    // would yield RootKeySizeWrong if it were tested before the image key is opened.
    const Case cases[] = {
        {"@junk.pem", "@missing.pem", "@c.bin", CertStatus::ImageKeyOpenFailed},
        {"@small.pem", "@huge.pem", "@c.bin", CertStatus::ImageKeyReadFailed},
        {"@junk.pem", "@junk.pem", "@junk.pem", CertStatus::OutputIsKey},
        {"@small.pem", "@junk.pem", "@c.bin", CertStatus::ImageKeyUnreadable},
        {"@root.pem", "@small.pem", "@c.bin", CertStatus::ImageKeySizeWrong},
    };
    for (const Case& c : cases) {
        const std::string root = at(c.root), image = at(c.image), out = at(c.out);
        SCOPED_TRACE(root + " " + image + " -> " + out);
        EXPECT_EQ(build_key_certificate(root.c_str(), image.c_str(), 0, out.c_str()).status,
                  c.status);
        // Looks at @c.bin rather than at out, because the third row's output is @junk.pem, a key
        // file that must still exist.
        EXPECT_FALSE(test::file_exists(at("@c.bin")));
    }
}

TEST_F(KeyToolStatus, Genrotkpub) {
    struct Case {
        const char* key;
        const char* pub;
        const char* hash;
        Expect<RootPublicKeyStatus> expect; // output_exists: the hash file
    };
    using S = RootPublicKeyStatus;
    // The rows in which the public key cannot be created or written expect no hash file, although
    // the hash path itself is good: a hash must not be left for a public key that was not saved.
    // The Ok row is last so that its hash can be compared after the loop.
    const Case cases[] = {
        {"@missing.pem",
         "@p.pem",
         "@k.hash",
         {S::KeyOpenFailed, "open @missing.pem fail.\n", false}},
        {"@huge.pem", "@p.pem", "@k.hash", {S::KeyReadFailed, "read @huge.pem fail.\n", false}},
        {"@root.pem",
         "@p.pem",
         "@root.pem",
         {S::OutputIsKey, "error: output @root.pem is a key file\n", true}},
        {"@root.pem",
         "@k.hash",
         "@k.hash",
         {S::OutputsAreOne, "error: outputs @k.hash and @k.hash are one file\n", false}},
        {"@junk.pem", "@p.pem", "@k.hash", {S::KeyUnreadable, "", false}},
        {"@small.pem",
         "@p.pem",
         "@k.hash",
         {S::KeySizeWrong, "error: invalid root key file\n", false}},
        {"@root.pem",
         "@none/p.pem",
         "@k.hash",
         {S::PublicKeyCreateFailed, "craete @none/p.pem fail.\n", false}},
        {"@root.pem",
         "/dev/full",
         "@k.hash",
         {S::PublicKeyWriteFailed, "write /dev/full fail.\n", false}},
        {"@root.pem",
         "@p.pem",
         "@none/k.hash",
         {S::HashCreateFailed, "craete @none/k.hash fail.\n", false}},
        {"@root.pem", "@p.pem", "/dev/full", {S::HashWriteFailed, "write /dev/full fail.\n", true}},
        {"@root.pem", "@p.pem", "@k.hash", {S::Ok, "", true}},
    };
    for (const Case& c : cases) {
        const std::string key = at(c.key), pub = at(c.pub), hash = at(c.hash);
        SCOPED_TRACE(key + " -> " + pub + ", " + hash);
        EXPECT_EQ(write_root_public_key(key.c_str(), pub.c_str(), hash.c_str()).status,
                  c.expect.status);
        // Only the hash is removed between the runs. @p.pem stays, so the last row's second run
        // also shows that an existing public key file is replaced without complaint.
        std::remove(at("@k.hash").c_str());
        int code = 1;
        EXPECT_EQ(logged([&] { return genrotkpub(key.c_str(), pub.c_str(), hash.c_str()); }, code),
                  at(c.expect.log));
        EXPECT_EQ(code, c.expect.status == S::Ok ? 0 : -1);
        EXPECT_EQ(test::file_exists(hash), c.expect.output_exists);
    }
    // The hash of the root key fields, by OpenSSL's digest.
    Bytes fields = test::key_number_le(test::test_rsa_key(2048, 65537), OSSL_PKEY_PARAM_RSA_N, 256);
    // 65537 is 0x00010001, which in four bytes with the least significant first is 01 00 01 00.
    const Bytes e = {0x01, 0x00, 0x01, 0x00};
    fields.insert(fields.end(), e.begin(), e.end());
    EXPECT_EQ(test::read_file(at("@k.hash")), test::sha256_of(fields.data(), fields.size()));
}

TEST_F(KeyToolStatus, Genrandom) {
    struct Case {
        uint32_t count;
        const char* out;
        Existing existing;
        Expect<RandomFileStatus> expect;
    };
    using S = RandomFileStatus;
    // The "Generating" line is expected in failing rows as well, so it must be printed whatever
    // happens to the file. An existing file under Existing::Keep prints the same line as a failed
    // creation; only the status separates them.
    const Case cases[] = {
        {16,
         "@none/r.bin",
         Existing::Replace,
         {S::CreateFailed, "Generating 16 random bytes...\ncreate @none/r.bin fail!\n", false}},
        {16,
         "@old.bin",
         Existing::Keep,
         {S::OutputExists, "Generating 16 random bytes...\ncreate @old.bin fail!\n", true}},
        {24,
         "/dev/full",
         Existing::Replace,
         {S::WriteFailed, "Generating 24 random bytes...\nwrite /dev/full fail.\n", true}},
        {32, "@r.bin", Existing::Keep, {S::Ok, "Generating 32 random bytes...\n", true}},
    };
    for (const Case& c : cases) {
        const std::string out = at(c.out);
        SCOPED_TRACE(out);
        EXPECT_EQ(write_random_file(c.count, out.c_str(), c.existing).status, c.expect.status);
        // Needed for more than the existence check: the Ok row runs with Existing::Keep, so
        // without the removal the second run would find the first run's file and report
        // OutputExists.
        std::remove(at("@r.bin").c_str());
        int code = 1;
        EXPECT_EQ(logged([&] { return genrandom(c.count, out.c_str(), c.existing); }, code),
                  at(c.expect.log));
        EXPECT_EQ(code, c.expect.status == S::Ok ? 0 : -1);
        EXPECT_EQ(test::file_exists(out), c.expect.output_exists);
    }
    EXPECT_EQ(test::read_text(at("@old.bin")), "kept");
    EXPECT_EQ(test::read_file(at("@r.bin")).size(), 32u);
}

TEST_F(KeyToolStatus, Genrsakey) {
    struct Case {
        int exponent;
        const char* out;
        Existing existing;
        Expect<RsaKeyStatus> expect;
    };
    using S = RsaKeyStatus;
    // Only the refused exponent is cheap; every other row makes a key.
    const Case cases[] = {
        {7,
         "@k.pem",
         Existing::Replace,
         {S::ExponentRefused, "Generating 2048-bit RSA private key with exponent 7 ...\n", false}},
        {3,
         "@none/k.pem",
         Existing::Replace,
         {S::CreateFailed,
          "Generating 2048-bit RSA private key with exponent 3 ...\ncreate @none/k.pem fail!\n",
          false}},
        {3,
         "@old.bin",
         Existing::Keep,
         {S::OutputExists,
          "Generating 2048-bit RSA private key with exponent 3 ...\ncreate @old.bin fail!\n",
          true}},
        {3,
         "/dev/full",
         Existing::Replace,
         {S::WriteFailed,
          "Generating 2048-bit RSA private key with exponent 3 ...\nwrite /dev/full fail.\n",
          true}},
    };
    for (const Case& c : cases) {
        const std::string out = at(c.out);
        SCOPED_TRACE(out);
        EXPECT_EQ(generate_rsa_key_file(c.exponent, out.c_str(), c.existing).status,
                  c.expect.status);
        int code = 1;
        EXPECT_EQ(logged([&] { return genrsakey(c.exponent, out.c_str(), c.existing); }, code),
                  at(c.expect.log));
        EXPECT_EQ(code, -1);
        EXPECT_EQ(test::file_exists(out), c.expect.output_exists);
    }
    EXPECT_EQ(test::read_text(at("@old.bin")), "kept");
}

TEST_F(KeyToolStatus, CArray) {
    // Six bytes, so a length of 4 fits and a length of 8 is reported short with detail number 6.
    // The output name comes from the source path: the extension gives way to the suffix and ".c",
    // so "@w.bin" gives "@w.c" with "" and "@w_x.c" with "_x".
    test::write_file(at("@w.bin"), Bytes{0, 1, 2, 3, 4, 5});
    test::write_text(at("@w.c"), "kept");
    struct Case {
        const char* source;
        int length;
        const char* suffix;
        Existing existing;
        CArrayStatus status;
        const char* detail_text;
        unsigned long detail_number;
    };
    using S = CArrayStatus;
    const Case cases[] = {
        {"@w.bin", -1, "", Existing::Replace, S::NegativeLength, "@w.bin", 0},
        {"@missing.bin", 4, "", Existing::Replace, S::SourceUnreadable, "@missing.bin", 0},
        {"@w.bin", 8, "", Existing::Replace, S::SourceShort, "@w.bin", 6},
        {"@w.c", 4, "", Existing::Replace, S::OutputIsSource, "@w.c", 0},
        {"@w.bin", 4, "", Existing::Keep, S::OutputExists, "@w.c", 0},
        {"@w.bin", 4, "_x", Existing::Keep, S::Ok, "@w_x.c", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.length) + c.suffix);
        const CArrayOutcome outcome = write_c_array(at(c.source), c.length, c.suffix, c.existing);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.detail.text, at(c.detail_text));
        EXPECT_EQ(outcome.detail.number, c.detail_number);
    }
    // The NegativeLength and SourceShort rows were allowed to replace this file, so the check
    // shows that they fail without touching the output.
    EXPECT_EQ(test::read_text(at("@w.c")), "kept");
    // The first 4 of the 6 bytes, 00 01 02 03, form one little-endian word, 0x03020100, hence one
    // element. The array is named after the output file, without folder or extension.
    EXPECT_EQ(test::read_text(at("@w_x.c")), "static u32 w_x[1] = {\n    0x03020100\n};\n");
}

} // namespace
} // namespace varnolt
