// varnolt-cli run as a built program: exit statuses, standard output holding
// only the operations' log lines, outputs checked with OpenSSL's own calls.
#include "cli/cli.h"
#include "common/settings_file.h"
#include "media/preheader.h"
#include "support/cli_in_process.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt {
namespace {

using test::TempDir;

using Result = test::ProgramResult;

using test::run_cli;

// The u32 C array text for `bytes`, written out independently.
std::string c_array_text(const Bytes& bytes, size_t length, const std::string& name) {
    // Whole words count and a remainder is dropped: a length of 6 gives one word.
    const size_t words = length / 4;
    std::string text = "static u32 " + name + "[" + std::to_string(words) + "] = {\n    ";
    for (size_t i = 0; i < words; ++i) {
        char word[16];
        // The word is read as little-endian, so the bytes 00 01 02 03 appear as 0x03020100.
        std::snprintf(word, sizeof word, "0x%08x", unsigned(read_le32(&bytes[4 * i])));
        text += word;
        // Four words stand on a line, and the comma before a line break is followed by a space.
        // The last word gets no separator: 16 bytes fill one line without a trailing comma, 32
        // bytes fill two.
        if (i + 1 < words)
            text += (i + 1) % 4 == 0 ? ", \n    " : ", ";
    }
    return text + "\n};\n";
}

// A number of a key as `size` little-endian bytes.
Bytes key_number_le(EVP_PKEY* key, const char* name, size_t size) {
    Bytes be = test::key_number_be(key, name);
    // Reversing has to come before resizing. The zeros are then added at the most significant end:
    // 65537 is 01 00 01 in either direction and becomes 01 00 01 00 at four bytes, whereas padding
    // first would shift the value.
    std::reverse(be.begin(), be.end());
    be.resize(size, 0);
    return be;
}

// Standard RSASSA-PKCS1-v1_5 verification of a byte-reversed signature
// stored right after the `signed_size` bytes it covers.
bool reversed_signature_ok(EVP_PKEY* key, const Bytes& data, size_t signed_size) {
    // A 2048-bit key makes a 256-byte signature. Data too short to hold it counts as not signed,
    // and the iterators below stay inside the buffer.
    if (data.size() < signed_size + 256)
        return false;
    const Bytes digest = test::sha256_of(data.data(), signed_size);
    Bytes signature(data.begin() + std::ptrdiff_t(signed_size),
                    data.begin() + std::ptrdiff_t(signed_size) + 256);
    // The files store the signature least significant byte first, while OpenSSL expects the most
    // significant byte first.
    std::reverse(signature.begin(), signature.end());
    return test::verify_digest_signature(key, digest.data(), signature.data(), signature.size());
}

// Returns a null pointer when the text cannot be parsed, so callers assert on the result before
// using it. The flag matters because public and private keys have different PEM labels and
// different readers.
ossl::PkeyPtr read_pem_key(const std::string& text, bool is_public) {
    ossl::BioPtr bio(BIO_new_mem_buf(text.data(), int(text.size())));
    return ossl::PkeyPtr(is_public ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                                   : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

uint32_t le32_at(const Bytes& data, size_t offset) {
    if (data.size() < offset + 4) {
        // gtest's ASSERT macros need a function returning void. ADD_FAILURE records the short file
        // and lets this one return a value, so the test fails without reading past the end.
        ADD_FAILURE() << "a file of " << data.size() << " bytes has no word at " << offset;
        return 0;
    }
    return read_le32(&data[offset]);
}

// The four constants are byte offsets from the start of an image file, meant for le32_at.
constexpr size_t kFlags = 4;
constexpr size_t kKeySize = 24;
constexpr size_t kCodeCrc = 20;
constexpr size_t kHeaderCrc = 188;

// Gives each test a fresh directory with two private keys and a small program. Tests build
// certificates and images from these with the commands themselves, and the helpers take names
// relative to that directory.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The root key is written as PKCS#8 and the image key as PKCS#1, so a command that loads
        // both has to accept both PEM forms.
        test::write_text(path("root.pem"), test::pem_pkcs8(root_key()));
        test::write_text(path("image.pem"), test::pem_pkcs1(image_key()));
        // 100 is deliberately no multiple of 16: the image built from it holds 112 program bytes
        // after its 256-byte header, so padding is covered as well.
        Bytes program(100);
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = uint8_t(i * 7 + 1);
        test::write_file(path("in.bin"), program);
    }

    // The two keys share size and exponent and differ in the last argument. Mixing up root and
    // image key therefore shows in the modulus and the signature, not in a length.
    static EVP_PKEY* root_key() { return test::test_rsa_key(2048, 65537, 0); }
    static EVP_PKEY* image_key() { return test::test_rsa_key(2048, 65537, 1); }

    std::string path(const std::string& name) const { return dir_.file(name); }
    Result run(const std::vector<std::string>& args) const { return test::run_in_process(args, dir_.path()); }
    Bytes file(const std::string& name) const { return test::read_file(path(name)); }
    bool exists(const std::string& name) const { return test::file_exists(path(name)); }

    // Runs a command that must succeed with exactly `log` on standard output.
    void expect_ok(const std::vector<std::string>& args, const std::string& log = "") const {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << test::bracketed(args) << r.err;
        // Compares the whole log, so a stray line on standard output fails the command even if its
        // status is 0.
        EXPECT_EQ(r.out, log) << test::bracketed(args);
        // Successful commands report on standard error as well, under their own name. args[0]
        // therefore has to be the command, with options after it.
        EXPECT_NE(r.err.find("varnolt-cli: " + args[0] + ": "), std::string::npos) << r.err;
    }

    TempDir dir_;
};

TEST_F(Cli, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text; // contained in standard output (help) or error
    };
    // Status 64 stands for a command line of the wrong shape: an unknown command or option, or a
    // wrong number of arguments. Values that are refused give 65 and are tested separately.
    const Case cases[] = {
        {{"--help"}, 0, "genburnimage IMAGE ERASE_GRAN OUT [PAGESIZE PAGESPBLOCK]"},
        {{"--help"}, 0, "64     usage error"},
        {{"--version"}, 0, "varnolt-cli 2.1.1\n"},
        {{"genrsakey", "--help"},
         0,
         "usage: varnolt-cli genrsakey [--force] 3|5|17|257|65537 OUT\n"},
        {{"preheader", "--help"}, 0, "refused (exit 65)"},
        {{}, 64, "usage: varnolt-cli COMMAND [ARGUMENTS]"},
        {{"frobnicate", "out.bin"}, 64, "unknown command \"frobnicate\""},
        {{"genrandom", "16"}, 64, "wrong number of arguments"},
        {{"genrandom", "16", "out.bin", "more"}, 64, "wrong number of arguments"},
        {{"signimage", "a", "b", "c"}, 64, "usage: varnolt-cli signimage CERT"},
        {{"genburnimage", "in.bin", "4096", "out.bin", "2048"}, 64, "PAGESIZE and PAGESPBLOCK"},
        {{"genrsakey", "65537", "out.bin", "extra"}, 64, "wrong number of arguments"},
        {{"gencert", "--force", "root.pem", "image.pem", "0", "out.bin"}, 64, "unknown option"},
        {{"encimage", "--config", "x", "a", "b", "in.bin", "out.bin"}, 64, "unknown option"},
        {{"preheader", "--config"}, 64, "--config needs a file name"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << test::bracketed(c.args);
        // Help and version go to standard output, usage errors to standard error.
        const std::string& said = c.status == 0 ? r.out : r.err;
        // The stream that is not meant to speak has to stay empty, so a script can tell help from
        // an error by the stream alone.
        EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << test::bracketed(c.args);
        EXPECT_NE(said.find(c.text), std::string::npos) << test::bracketed(c.args) << said;
        EXPECT_FALSE(exists("out.bin")) << test::bracketed(c.args);
    }
}

TEST_F(Cli, RefusedArguments) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // Many values sit right at a limit. 4294967296 is one more than 32 bits hold, 0x80000000 one
    // more than a signed 32-bit number holds, 0x1F is 31 in hexadecimal and 65538 lies just above
    // the largest exponent. 24 is refused as a key length by its own message, while 0x40, or 64,
    // is already out of range.
    const Case cases[] = {
        {{"genrandom", "0", "out.bin"}, "COUNT must be at least 1"},
        {{"genrandom", "", "out.bin"}, "COUNT is empty"},
        {{"genrandom", "0x", "out.bin"}, "COUNT is not a number: \"0x\""},
        {{"genrandom", "12a", "out.bin"}, "COUNT is not a number"},
        {{"genrandom", "-1", "out.bin"}, "COUNT is not a number"},
        {{"genrandom", "4294967296", "out.bin"}, "COUNT is out of range"},
        {{"genrandom", "16", ""}, "OUT is an empty path"},
        {{"genaeskey", "24", "out.bin"}, "16 or 32"},
        {{"genaeskey", "0x40", "out.bin"}, "out of range"},
        {{"genrsakey", "7", "out.bin"}, "3, 5, 17, 257 or 65537"},
        {{"genrsakey", "65538", "out.bin"}, "out of range"},
        {{"gencert", "root.pem", "image.pem", "5", "out.bin"}, "CID is out of range"},
        {{"gencert", "root.pem", "image.pem", "", "out.bin"}, "CID is empty"},
        {{"genburnimage", "in.bin", "31", "out.bin"}, "at least 32"},
        {{"genburnimage", "in.bin", "0x1F", "out.bin"}, "at least 32"},
        {{"genburnimage", "in.bin", "4096", "out.bin", "0x", "64"}, "PAGESIZE is not a number"},
        {{"genburnimage", "in.bin", "4096", "out.bin", "2048", "0x1g"}, "PAGESPBLOCK is not"},
        {{"carray", "in.bin", "0x80000000"}, "LENGTH is out of range"},
        {{"encimage", "a", "", "in.bin", "out.bin"}, "IV is an empty path"},
        {{"preheader", "--config", "missing.ini", "in.bin", "out.bin"},
         "cannot read the settings file missing.ini"},
        {{"preheader", "--config", ".", "in.bin", "out.bin"}, "cannot read the settings file"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 65) << test::bracketed(c.args);
        EXPECT_EQ(r.out, "") << test::bracketed(c.args);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << test::bracketed(c.args) << r.err;
        EXPECT_FALSE(exists("out.bin")) << test::bracketed(c.args);
        // Two commands derive the name of a C file: genaeskey from its output, here out.c, and
        // carray from its input, here in.c.
        EXPECT_FALSE(exists("out.c") || exists("in.c")) << test::bracketed(c.args);
    }
}

TEST_F(Cli, RandomFilesAndAesKeys) {
    expect_ok({"genrandom", "100", "r.bin"}, "Generating 100 random bytes...\n");
    EXPECT_EQ(file("r.bin").size(), 100u);
    // Counts may be given in hexadecimal, but the log prints them in decimal: 0x20 is reported as
    // 32.
    expect_ok({"genrandom", "0x20", "r2.bin"}, "Generating 32 random bytes...\n");
    expect_ok({"genrandom", "32", "r3.bin"}, "Generating 32 random bytes...\n");
    EXPECT_EQ(file("r2.bin").size(), 32u);
    // Two independent runs of 32 random bytes agree with a probability of 2 to the power of -256,
    // so equality here means a generator that repeats itself.
    EXPECT_NE(file("r2.bin"), file("r3.bin"));
    expect_ok({"geniv", "iv.bin"}, "Generating 24 random bytes...\n");
    EXPECT_EQ(file("iv.bin").size(), 24u);

    struct Case {
        const char* length;
        const char* key;
        const char* c_file;
        const char* array;
    };
    // The C file's name drops just the last extension, so a.b.bin gives a.b.c and an array called
    // a.b. A name without an extension is kept whole.
    const Case cases[] = {
        {"16", "k.bin", "k.c", "k"},
        {"32", "a.b.bin", "a.b.c", "a.b"},
        {"0x10", "plain", "plain.c", "plain"},
    };
    for (const auto& c : cases) {
        // Base 0 makes stoul read a 0x prefix, so "0x10" becomes 16 as it does in the program.
        const uint32_t length = uint32_t(std::stoul(c.length, nullptr, 0));
        expect_ok({"genaeskey", c.length, c.key},
                  "Generating " + std::to_string(length) + " random bytes...\n");
        const Bytes key = file(c.key);
        // Has to be an assertion: c_array_text below reads length bytes from key and does not
        // check its size.
        ASSERT_EQ(key.size(), length) << c.key;
        EXPECT_EQ(test::read_text(path(c.c_file)), c_array_text(key, length, c.array)) << c.key;
    }
}

TEST_F(Cli, KeyFilesRefuseToReplace) {
    struct Case {
        std::vector<std::string> args; // the output is "exist.bin"
        size_t size;                   // of the new file with --force
        const char* log;
    };
    // The RSA row has size 0 because the length of a PEM text is not fixed; the size check further
    // down skips it.
    const Case cases[] = {
        {{"genrandom", "16", "exist.bin"}, 16, "Generating 16 random bytes...\n"},
        {{"geniv", "exist.bin"}, 24, "Generating 24 random bytes...\n"},
        {{"genaeskey", "32", "exist.bin"}, 32, "Generating 32 random bytes...\n"},
        {{"genrsakey", "3", "exist.bin"},
         0,
         "Generating 2048-bit RSA private key with exponent 3 ...\n"},
    };
    for (const auto& c : cases) {
        test::write_text(path("exist.bin"), "old key");
        const Result refused = run(c.args);
        EXPECT_EQ(refused.status, 65) << test::bracketed(c.args);
        // The refusal comes before the operation starts, so not even the "Generating" line may
        // appear.
        EXPECT_EQ(refused.out, "") << test::bracketed(c.args);
        EXPECT_NE(refused.err.find("exist.bin already exists"), std::string::npos) << refused.err;
        EXPECT_EQ(test::read_text(path("exist.bin")), "old key") << test::bracketed(c.args);
        EXPECT_FALSE(exists("exist.c")) << test::bracketed(c.args);

        std::vector<std::string> forced = c.args;
        // The option goes right behind the command name: genrandom 16 exist.bin becomes genrandom
        // --force 16 exist.bin.
        forced.insert(forced.begin() + 1, "--force");
        expect_ok(forced, c.log);
        EXPECT_NE(test::read_text(path("exist.bin")), "old key") << test::bracketed(c.args);
        if (c.size != 0) {
            EXPECT_EQ(file("exist.bin").size(), c.size) << test::bracketed(c.args);
        }
        // The forced genaeskey run leaves exist.c behind. If it stayed, the following genrsakey
        // case would fail its check that no such file exists.
        std::remove(path("exist.c").c_str());
    }

    // genaeskey: the C array file next to the key counts too.
    test::write_text(path("k2.c"), "old array");
    // The key file itself is missing here and just its companion k2.c exists. The command must
    // refuse as a whole, since writing k2.bin alone would leave a key and an array that do not
    // belong together.
    Result r = run({"genaeskey", "16", "k2.bin"});
    EXPECT_EQ(r.status, 65);
    EXPECT_FALSE(exists("k2.bin"));
    EXPECT_EQ(test::read_text(path("k2.c")), "old array");
    expect_ok({"genaeskey", "--force", "16", "k2.bin"}, "Generating 16 random bytes...\n");
    EXPECT_EQ(test::read_text(path("k2.c")), c_array_text(file("k2.bin"), 16, "k2"));

    // A link to nowhere is an existing name as well.
    ASSERT_EQ(::symlink("nowhere.bin", path("link.bin").c_str()), 0);
    // Asking whether the link's target exists would say no. The name itself has to be examined, or
    // the command would either write through the link and create nowhere.bin, or replace the link.
    r = run({"genrandom", "16", "link.bin"});
    EXPECT_EQ(r.status, 65);
    EXPECT_FALSE(exists("nowhere.bin"));
}

TEST_F(Cli, RsaKeyGeneration) {
    // Covers the largest and the smallest exponent that the command accepts.
    for (const unsigned e : {65537u, 3u}) {
        const std::string name = "rsa" + std::to_string(e) + ".pem";
        expect_ok({"genrsakey", std::to_string(e), name},
                  "Generating 2048-bit RSA private key with exponent " + std::to_string(e) +
                      " ...\n");
        const ossl::PkeyPtr key = read_pem_key(test::read_text(path(name)), false);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
        const Bytes e_be = test::key_number_be(key.get(), "e");
        // Folds the bytes from the most significant end: 01 00 01 runs through 1 and 256 to 65537.
        uint32_t value = 0;
        for (uint8_t b : e_be)
            value = value << 8 | b;
        EXPECT_EQ(value, e);
    }
}

TEST_F(Cli, KeyDataCertificateAndRootKeyHash) {
    // .dkey: the image key's d, least significant byte first.
    expect_ok({"genimgkpriv", "image.pem", "img.dkey"});
    // d is padded to the full 256 bytes because the array has a fixed length, even when the number
    // itself is shorter.
    const Bytes d = key_number_le(image_key(), "d", 256);
    std::string dkey = "static uint8_t imgk_d1[] = {\n";
    for (size_t i = 0; i < 256; ++i) {
        // An entry such as "0x0a, " has six characters and its terminator, which fits in eight.
        char entry[8];
        std::snprintf(entry, sizeof entry, "0x%.2x, ", d[i]);
        dkey += entry;
        // Sixteen entries make a line, so 256 bytes give sixteen lines. Unlike the u32 arrays, the
        // last entry keeps its comma and space.
        if (i % 16 == 15)
            dkey += "\n";
    }
    EXPECT_EQ(test::read_text(path("img.dkey")), dkey + "};\n");

    // The certificate: image key, root key, cid mask, signed by the root key.
    expect_ok({"gencert", "root.pem", "image.pem", "0x4", "cert.bin"});
    const Bytes cert = file("cert.bin");
    // The 780 bytes divide into 4 at the front, the image key's modulus up to 260, 4 more, the
    // root key's modulus from 264 to 520, 4 more up to 524 and a 256-byte signature. The assertion
    // protects the fixed indexes used below.
    ASSERT_EQ(cert.size(), 780u);
    EXPECT_EQ(cert[0], 0x02);
    EXPECT_EQ(cert[1], 0x0F);
    EXPECT_EQ(cert[2], 'C');
    EXPECT_EQ(cert[3], 'M');
    EXPECT_EQ(Bytes(cert.begin() + 4, cert.begin() + 260), key_number_le(image_key(), "n", 256));
    EXPECT_EQ(Bytes(cert.begin() + 264, cert.begin() + 520), key_number_le(root_key(), "n", 256));
    // The signature covers the first 524 bytes, which is everything before it. That also includes
    // the four bytes at 260, which are not compared on their own.
    EXPECT_TRUE(reversed_signature_ok(root_key(), cert, 524));

    // Root public key and key hash: SHA-256 of n and e, little-endian.
    expect_ok({"genrotkpub", "root.pem", "pub.pem", "rot.hash"});
    const ossl::PkeyPtr pub = read_pem_key(test::read_text(path("pub.pem")), true);
    ASSERT_TRUE(pub);
    // The modulus is compared as a number taken from the parsed key, so the test does not depend
    // on how the PEM text is laid out.
    EXPECT_EQ(test::key_number_be(pub.get(), "n"), test::key_number_be(root_key(), "n"));
    Bytes hash_input = key_number_le(root_key(), "n", 256);
    // The exponent takes four bytes, so the hash runs over 256 + 4 = 260 bytes; hashing it without
    // the padding zero would give a different value.
    const Bytes e = key_number_le(root_key(), "e", 4);
    hash_input.insert(hash_input.end(), e.begin(), e.end());
    const Bytes hash = test::sha256_of(hash_input.data(), hash_input.size());
    EXPECT_EQ(file("rot.hash"), hash);
    // The dot of rot.hash turns into an underscore here: the array is rot_hash in rot_hash.c,
    // while key files lose their extension instead.
    EXPECT_EQ(test::read_text(path("rot_hash.c")), c_array_text(hash, 32, "rot_hash"));
    // Ties the two commands together: bytes 264 to 523 of the certificate are the same root
    // modulus and exponent, so their hash must equal the one genrotkpub wrote.
    EXPECT_EQ(hash, test::sha256_of(&cert[264], 260));

    // carray on its own.
    test::write_file(path("x.bin"), {0, 1, 2, 3, 4, 5, 6, 7});
    // Six bytes hold one whole word, so the last two are left out. The suffix goes into both the
    // file name and the array name.
    expect_ok({"carray", "x.bin", "6", "_s"});
    EXPECT_EQ(test::read_text(path("x_s.c")), "static u32 x_s[1] = {\n    0x03020100\n};\n");
    // Without a suffix the same input gives x.c and x; both words fit on one line.
    expect_ok({"carray", "x.bin", "8"});
    EXPECT_EQ(test::read_text(path("x.c")),
              "static u32 x[2] = {\n    0x03020100, 0x07060504\n};\n");
}

TEST_F(Cli, ImagesSignedEncryptedAndBurnt) {
    expect_ok({"gencert", "root.pem", "image.pem", "1", "cert.bin"});
    expect_ok({"preheader", "in.bin", "img.bin"});
    const Bytes image = file("img.bin");
    // The 100 program bytes are filled up to 112 behind the 256-byte header, which makes 368.
    ASSERT_EQ(image.size(), 256u + 112u);
    Bytes aes(16), iv(24);
    for (size_t i = 0; i < iv.size(); ++i)
        iv[i] = uint8_t(0xA0 + i);
    for (size_t i = 0; i < aes.size(); ++i)
        aes[i] = uint8_t(0x11 * i);
    test::write_file(path("aes.bin"), aes);
    test::write_file(path("iv.bin"), iv);

    expect_ok({"signimage", "cert.bin", "image.pem", "img.bin", "signed.bin"});
    const Bytes signed_image = file("signed.bin");
    ASSERT_EQ(signed_image.size(), image.size() + 1036);
    // Signing alone gives 0x0C and encrypting alone gives 0x14. Done together they give 0x1C, so
    // 0x08 goes with the signature, 0x10 with the encryption, and 0x04 appears in both.
    EXPECT_EQ(le32_at(signed_image, kFlags), 0x0Cu);
    // The signature comes last and covers the image together with the certificate appended to it,
    // hence the 780.
    EXPECT_TRUE(reversed_signature_ok(image_key(), signed_image, image.size() + 780));

    expect_ok({"encimage", "aes.bin", "iv.bin", "img.bin", "enc.bin"});
    const Bytes encrypted = file("enc.bin");
    // Encryption keeps the length, so the image can be replaced in place without moving what
    // follows.
    ASSERT_EQ(encrypted.size(), image.size());
    EXPECT_EQ(le32_at(encrypted, kFlags), 0x14u);
    // The header stores the key length in bytes, 16 for this key, and not in bits.
    EXPECT_EQ(le32_at(encrypted, kKeySize), 16u);

    // The second operation needs the key of the first as an extra argument: the image key when a
    // signed image is encrypted, the AES key when an encrypted one is signed. Both orders must end
    // with the same flags.
    expect_ok({"encimage", "aes.bin", "iv.bin", "signed.bin", "signed_enc.bin", "image.pem"});
    EXPECT_EQ(le32_at(file("signed_enc.bin"), kFlags), 0x1Cu);
    expect_ok({"signimage", "cert.bin", "image.pem", "enc.bin", "enc_signed.bin", "aes.bin"});
    EXPECT_EQ(le32_at(file("enc_signed.bin"), kFlags), 0x1Cu);

    // Burn images: check values of the burn header, around the image (only
    // an image is laid out).
    struct Burn {
        std::vector<std::string> args;
        uint32_t pagesize;
        uint32_t burn_crc;
    };
    // Without the two page arguments the page size word holds 0xFFFFFFFF. The check values are
    // fixed numbers and not computed here, so a changed burn header cannot agree with itself
    // unnoticed.
    const Burn burns[] = {
        {{"genburnimage", "img.bin", "4096", "burn.bin"}, 0xFFFFFFFF, 0x998173FB},
        {{"genburnimage", "img.bin", "0x1000", "burn.bin", "2048", "0x40"}, 0x800, 0x7C5DFED8},
    };
    for (const auto& b : burns) {
        expect_ok(b.args);
        const Bytes burn = file("burn.bin");
        // With an erase size of 4096 the header stands in the first block and again in the second,
        // and the image starts at 2 * 4096 = 8192. That is the 0x2000 stored at offset 4.
        ASSERT_EQ(burn.size(), 8192u + image.size()) << test::bracketed(b.args);
        EXPECT_EQ(le32_at(burn, 4), 0x2000u);
        EXPECT_EQ(le32_at(burn, 8), b.pagesize);
        EXPECT_EQ(le32_at(burn, 28), b.burn_crc) << test::bracketed(b.args);
        // The two copies must agree in all 32 bytes, including the check value at offset 28.
        EXPECT_TRUE(std::equal(burn.begin(), burn.begin() + 32, burn.begin() + 4096));
        EXPECT_TRUE(std::equal(burn.begin() + 8192, burn.end(), image.begin()));
    }
}

TEST_F(Cli, OperationFailuresExitWithTheCodeNegated) {
    expect_ok({"gencert", "root.pem", "image.pem", "0", "cert.bin"});
    expect_ok({"preheader", "in.bin", "img.bin"});
    test::write_file(path("aes.bin"), Bytes(32, 0x5A));
    test::write_file(path("iv.bin"), Bytes(24, 0x33));
    expect_ok({"signimage", "cert.bin", "image.pem", "img.bin", "signed.bin"});
    expect_ok({"encimage", "aes.bin", "iv.bin", "img.bin", "enc.bin"});
    // Each wrong size misses its rule narrowly: 779 is one byte short of a certificate, 24 lies
    // between the two AES key lengths, and 23 is one byte short of an IV.
    test::write_file(path("short_cert.bin"), Bytes(779, 0));
    test::write_file(path("aes24.bin"), Bytes(24, 0));
    test::write_file(path("iv23.bin"), Bytes(23, 0));
    Bytes corrupt = file("img.bin");
    ASSERT_EQ(corrupt.size(), 368u);
    // A single flipped bit inside the 256-byte header is enough for the header check to fail,
    // which is the code 4 expected from signimage.
    corrupt[8] ^= 1;
    test::write_file(path("corrupt.bin"), corrupt);

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* log;
    };
    // The codes belong to the command: 2 means a bad certificate size from signimage but a bad key
    // size from encimage. The log is compared letter by letter, so even the ending counts;
    // encimage closes a failed open with an exclamation mark and genburnimage with a full stop.
    const Case cases[] = {
        {{"signimage", "short_cert.bin", "image.pem", "img.bin", "o.bin"},
         2,
         "invalid certsize, should 780 bytes.\n"},
        {{"signimage", "cert.bin", "image.pem", "signed.bin", "o.bin"},
         3,
         "already signed image!\n"},
        {{"signimage", "cert.bin", "image.pem", "corrupt.bin", "o.bin"},
         4,
         "image header crc check fail.\n"},
        {{"signimage", "cert.bin", "image.pem", "enc.bin", "o.bin"},
         6,
         "error: Encrypted image file need enckeyfile\n"},
        {{"signimage", "cert.bin", "image.pem", "enc.bin", "o.bin", "aes24.bin"},
         7,
         "invalid keysize, should 16 or 32 bytes.\n"},
        {{"encimage", "aes24.bin", "iv.bin", "img.bin", "o.bin"},
         2,
         "invalid keysize, should 16 or 32 bytes.\n"},
        {{"encimage", "aes.bin", "iv23.bin", "img.bin", "o.bin"},
         3,
         "ivsize is too small, should larger than 24 bytes.\n"},
        {{"encimage", "aes.bin", "iv.bin", "enc.bin", "o.bin"}, 4, "already encryped image!\n"},
        {{"encimage", "aes.bin", "iv.bin", "signed.bin", "o.bin"},
         7,
         "error: Signed image need imgkeyfile!\n"},
        {{"encimage", "aes.bin", "iv.bin", "missing.bin", "o.bin"}, 1, "open missing.bin fail!\n"},
        {{"genburnimage", "missing.bin", "4096", "o.bin"}, 1, "open missing.bin fail.\n"},
        {{"genimgkpriv", "missing.pem", "o.bin"}, 1, "open missing.pem fail.\n"},
        {{"gencert", "root.pem", "missing.pem", "0", "o.bin"}, 1, "open missing.pem fail.\n"},
        {{"carray", "iv23.bin", "24"}, 1, ""},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << test::bracketed(c.args) << r.err;
        EXPECT_EQ(r.out, c.log) << test::bracketed(c.args);
        EXPECT_FALSE(exists("o.bin")) << test::bracketed(c.args);
        // carray was asked for 24 bytes of a file that has 23, and must not write an array from
        // what is there.
        EXPECT_FALSE(exists("iv23.c")) << test::bracketed(c.args);
        // The carray row is checked by its status and its empty log alone.
        if (c.args[0] != "carray") {
            // The exit status is the operation's code without its sign, so status 7 has to come
            // with code -7 in the message.
            EXPECT_NE(r.err.find("failed with code -" + std::to_string(c.status)),
                      std::string::npos)
                << r.err;
        }
    }

    // When the root key hash is not written, an older hash file next to it
    // must not be turned into a C array as if it were the new one.
    test::write_file(path("old.hash"), Bytes(32, 0xEE));
    const Result r = run({"genrotkpub", "missing.pem", "pub.pem", "old.hash"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "open missing.pem fail.\n");
    // old.hash still holds 32 bytes, so turning it into an array would work and look like a
    // success; the command has to stop at the failed key instead.
    EXPECT_FALSE(exists("old_hash.c"));
    EXPECT_FALSE(exists("pub.pem"));
}

// config.ini entries as the window saves them: every line edit, then the
// combo boxes, then the check boxes.
SettingsEntries window_settings(const SettingsEntries& changes) {
    // Several texts, such as rsta and qebit, are empty on purpose. They belong to QSPI, which is
    // off here, so a reader that looked at them anyway would refuse this default form.
    SettingsEntries entries = {
        {"randomCount", "16"},
        {"priKeyPath", ""},
        {"filepath", "/tmp/in.bin"},
        {"loadaddr", "0x104000"},
        {"spiclk", "12000000"},
        {"spierase", "0x20"},
        {"spisampledelay", "0xFFFFFFFF"},
        {"rsta", ""},
        {"wsta", ""},
        {"snfreg", ""},
        {"qebit", ""},
        {"qri", ""},
        {"qins", ""},
        {"qspiaddr", ""},
        {"dummycycle", ""},
        {"qspidata", ""},
        {"snblock1", "0"},
        {"snblock2", "0"},
        {"snblock3", "0"},
        {"snblock4", "0"},
        {"snblock5", "0"},
        {"snblock6", "0"},
        {"snblock7", "0"},
        {"snblock8", "0"},
        {"emmclk", "24000000"},
        {"drvdelay", "0"},
        {"emmcbus", "1"},
        {"sampledelay", "0"},
        {"busreg", "0x18"},
        {"pllondelay", "0"},
        {"cpureg", "0x00a0c803"},
        {"ahbreg", "0x00b05a03"},
        {"ehseSrc", "1"},
        {"plloffdelay", "0"},
        {"ehseDiv", "1"},
        {"efuse", "0"},
        {"rsakey", "65537"},
        {"aeskey", "16"},
        {"cid", "0"},
        {"storage", "None"},
        {"emmcspeedmode", "Legacy"},
        {"spinand", "false"},
        {"qspi", "false"},
        {"crc", "false"},
        {"clkdiv", "false"},
        {"clkdrvdiv", "false"},
    };
    // A change overwrites the entry in its place, so the order stays that of the window. A key
    // that the list lacks is added at the end.
    for (const auto& [key, value] : changes) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const auto& e) { return e.first == key; });
        if (it != entries.end())
            it->second = value;
        else
            entries.emplace_back(key, value);
    }
    return entries;
}

Bytes expected_image(const format::BootConfig& config, const Bytes& program) {
    // The expected bytes come from the same builder the library offers. Tests using this helper
    // therefore check how settings are read, not how the image is laid out; PreheaderDefaults pins
    // two check values as plain numbers for that.
    Bytes image;
    EXPECT_EQ(media::build_preheader_image(config, program.data(), program.size(), image),
              media::PreheaderStatus::Ok);
    return image;
}

TEST_F(Cli, PreheaderDefaults) {
    const std::string program = "0123456789abcdef";
    test::write_text(path("p.bin"), program);
    expect_ok({"preheader", "p.bin", "out.bin"});
    const Bytes image = file("out.bin");
    // Sixteen program bytes need no padding, so the size is exactly 256 + 16.
    ASSERT_EQ(image.size(), 272u);
    EXPECT_EQ(le32_at(image, kCodeCrc), 0x33F0DCE9u);
    EXPECT_EQ(le32_at(image, kHeaderCrc), 0x1584C3DFu);
    // No config.ini exists in the directory, so the command has to fall back to the defaults,
    // which must be the same as those of a fresh BootConfig.
    EXPECT_EQ(image, expected_image(format::BootConfig{}, Bytes(program.begin(), program.end())));
}

TEST_F(Cli, PreheaderReadsTheWindowsSettings) {
    const Bytes program = file("in.bin");
    // SPI NAND with QSPI: sn_freg is read, rsta/wsta are not even looked at.
    const SettingsEntries nand = window_settings({
        {"storage", "spi nand"},
        {"qspi", "true"},
        {"crc", "True"},
        {"loadaddr", "0x20000"},
        {"spiclk", "0x2faf080"},
        {"spierase", "0xd8"},
        {"spisampledelay", "3"},
        {"snblock1", "0x10"},
        {"snblock8", "4294967295"},
        {"snfreg", "0xB0"},
        {"qebit", "0x1"},
        {"qri", "0x6B"},
        {"qins", "1"},
        {"qspiaddr", "1"},
        {"dummycycle", "8"},
        {"qspidata", "4"},
        {"wsta", "not read"},
        {"emmcbus", "8"},
        {"emmcspeedmode", "HS200"},
        {"clkdiv", "true"},
        {"plloffdelay", "0xFFFF"},
        {"ehseSrc", "2"},
        {"ehseDiv", "32"},
        {"efuse", "0x55"},
    });
    // The settings above, translated by hand. The hexadecimal 0x2faf080 is 50000000 in decimal,
    // and 4294967295 is 0xFFFFFFFF, so both notations have to be understood in the same fields.
    format::BootConfig config;
    config.storage = format::StorageType::SpiNand;
    config.qspi = true;
    config.crc_check = true;
    config.load_address = 0x20000;
    config.spi_clk_freq = 50000000;
    config.spi_egran_cmd = 0xd8;
    config.spi_sample_delay = 3;
    // The file counts bad blocks from 1 and the array from 0, so snblock1 lands at index 0 and
    // snblock8 at index 7.
    config.sn_badblock[0] = 0x10;
    config.sn_badblock[7] = 0xFFFFFFFF;
    config.sn_freg = 0xB0;
    config.qe_bit = 1;
    config.instruction = 0x6B;
    config.ins_lines = 1;
    config.addr_lines = 1;
    config.dummy_cycles = 8;
    config.data_lines = 4;
    config.emmc_bus_width = 8;
    // The file stores the combo box's text, HS200, while the configuration wants a number.
    config.speed_mode = 2;
    config.clk_div = true;
    config.pll_off_delay = 0xFFFF;
    config.ehse_src = 2;
    config.ehse_div = 32;
    config.efuse_delay = 0x55;

    // config.ini in the working directory, as the window leaves it.
    ASSERT_EQ(save_settings_file(path("config.ini"), nand), SettingsSaveStatus::Ok);
    // Given no --config, the command looks for config.ini where it runs.
    expect_ok({"preheader", "in.bin", "nand.bin"});
    EXPECT_EQ(file("nand.bin"), expected_image(config, program));

    // The same file named with --config from elsewhere; keys in any case.
    TempDir other;
    std::string text = test::read_text(path("config.ini"));
    // Both spellings are seven characters long, so the rest of the text stays as it was. Should
    // the key not be found, replace throws and the test fails instead of going on with an
    // unchanged file.
    text.replace(text.find("storage = "), 7, "STORAGE");
    test::write_text(other.file("nand.ini"), text);
    const Result r = run({"preheader", "--config", other.file("nand.ini"), "in.bin", "nand2.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Equal output shows that neither the file's place nor the case of its keys makes a
    // difference. The values of combo boxes are stricter, as the refused "SPI NAND" below shows.
    EXPECT_EQ(file("nand2.bin"), file("nand.bin"));

    // eMMC: the eMMC group counts, QSPI off leaves its empty fields unread.
    ASSERT_EQ(save_settings_file(other.file("emmc.ini"), window_settings({{"storage", "emmc"},
                                                                          {"emmcbus", "4"},
                                                                          {"drvdelay", "5"},
                                                                          {"sampledelay", "3"},
                                                                          {"clkdiv", "true"},
                                                                          {"clkdrvdiv", "TRUE"},
                                                                          {"emmclk", "0x1000"},
                                                                          {"qspi", "yes"}})),
              SettingsSaveStatus::Ok);
    expect_ok({"preheader", "--config", other.file("emmc.ini"), "in.bin", "emmc.bin"});
    const Bytes emmc = file("emmc.bin");
    ASSERT_EQ(emmc.size(), 368u);
    // The eMMC clock stands at offset 80 and the bus width at 84, taken from the changed entries.
    EXPECT_EQ(le32_at(emmc, 80), 0x1000u);
    EXPECT_EQ(le32_at(emmc, 84), 4u);
    EXPECT_EQ(le32_at(emmc, 88), 0x00506120u);
    EXPECT_EQ(emmc[36], 0xFF); // qspi_enable: "yes" leaves the box unchecked

    // Only a few keys: the rest take the form's default texts.
    test::write_text(other.file("few.ini"), "[Settings]\nloadaddr = 0x0\n");
    expect_ok({"preheader", "--config", other.file("few.ini"), "in.bin", "few.bin"});
    // An explicit 0x0 is a value of its own and must not be mistaken for a missing entry, which
    // would bring back the default address.
    format::BootConfig few;
    few.load_address = 0;
    EXPECT_EQ(file("few.bin"), expected_image(few, program));
}

TEST_F(Cli, PreheaderRefusesBadSettings) {
    struct Case {
        SettingsEntries changes;
        const char* err;
    };
    // Which fields are read depends on the choices. With QSPI on, SPI NAND stops at its empty
    // sn_freg, SPI NOR reads rsta and wsta, where 256 does not fit a byte, and the storage None
    // passes over them all and stops at qe_bit. The value 0x10000 is one more than the 0xFFFF
    // accepted above.
    const Case cases[] = {
        {{{"spiclk", ""}}, "settings key spiclk: spi clk freq 的输入不能为空!\n"},
        {{{"drvdelay", "128"}}, "drv_delay 的值超出范围!\n"},
        {{{"snblock4", ""}}, "bad block[3] 的输入不能为空!\n"},
        {{{"spiclk", "abc"}}, "the value of spi clk freq is not a number: \"abc\""},
        {{{"spiclk", "0x"}}, "the value of spi clk freq is not a number"},
        {{{"plloffdelay", "0x10000"}}, "pll_off_delay 的值超出范围!\n"},
        {{{"ehseDiv", "4294967296"}}, "ehse_div 的值超出范围!\n"},
        {{{"storage", "SPI NAND"}}, "settings key storage: \"SPI NAND\" matches no entry"},
        {{{"storage", ""}}, "settings key storage: \"\" matches no entry"},
        {{{"emmcspeedmode", "hs"}}, "settings key emmcspeedmode: \"hs\" matches no entry"},
        {{{"qspi", "true"}, {"storage", "spi nand"}}, "sn_freg 的输入不能为空!\n"},
        {{{"qspi", "TRUE"}, {"storage", "spi nor"}, {"rsta", "1"}, {"wsta", "256"}},
         "wsta_cmd 的值超出范围!\n"},
        {{{"qspi", "true"}}, "qe_bit 的输入不能为空!\n"},
        // The first bad field in reading order is the one reported.
        {{{"ehseDiv", ""}, {"loadaddr", ""}}, "load_address 的输入不能为空!\n"},
    };
    for (const auto& c : cases) {
        // Each case writes the whole form again with its own changes, so nothing carries over from
        // the case before.
        ASSERT_EQ(save_settings_file(path("config.ini"), window_settings(c.changes)),
                  SettingsSaveStatus::Ok);
        const Result r = run({"preheader", "in.bin", "out.bin"});
        EXPECT_EQ(r.status, 65) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // One newline means one message: reading stops at the first bad field, even when a later
        // one is bad too.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(exists("out.bin")) << c.err;
    }

    // The program file: empty is refused, missing is a file error.
    std::remove(path("config.ini").c_str());
    // The last case's config.ini has to be gone by now, since its bad values lead to status 65 as
    // well and would hide the reason tested here.
    test::write_text(path("empty.bin"), "");
    Result r = run({"preheader", "empty.bin", "out.bin"});
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.err.find("is empty"), std::string::npos) << r.err;
    r = run({"preheader", "missing.bin", "out.bin"});
    // A file that cannot be read gives 1, in contrast to the 65 for one that was read and found
    // empty.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read the program file missing.bin"), std::string::npos);
    EXPECT_FALSE(exists("out.bin"));
}

// The same entry point, called in-process.
TEST(CliInProcess, RunsWithoutStartingAProgram) {
    TempDir dir;
    // One word in little-endian order, which the array has to show as 0x00000001.
    test::write_file(dir.file("w.bin"), {1, 0, 0, 0});
    std::ostringstream out, err;
    // The path is given in full because the call runs in the test's own working directory. The
    // array is still named w_w, from the file name alone.
    EXPECT_EQ(cli::run({"carray", dir.file("w.bin"), "4", "_w"}, out, err), cli::kExitOk);
    EXPECT_EQ(test::read_text(dir.file("w_w.c")), "static u32 w_w[1] = {\n    0x00000001\n};\n");
    EXPECT_EQ(out.str(), "");
    // A usage error comes back as a return value, so the calling process goes on. The streams are
    // the same as in the first call, which is why out is checked before this one.
    EXPECT_EQ(cli::run({"genrandom", "16"}, out, err), cli::kExitUsage);
    EXPECT_NE(err.str().find("wrong number of arguments"), std::string::npos);
}

} // namespace
} // namespace varnolt
