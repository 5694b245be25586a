// varnolt-cli inspect, verify and decrypt, run in-process: exit statuses, the
// report on standard output and nothing else there, JSON that parses, and
// decrypt writing nothing when it refuses.
#include "cli/cli.h"
#include "support/cli_in_process.h"
#include "format/image_header.h"
#include "image/image_inspect.h"
#include "support/json_syntax.h"
#include "support/test_support.h"

#include "support/image_states.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varnolt {
namespace {

using test::hex;
using test::State;

using Result = test::CliResult;

// Each test builds the words of a command line, without the program's name, and hands them here.
// The command runs inside the test process, so the Result holds its exit status and what it wrote
// to standard output and standard error as separate strings. The tests compare these with tables
// of expected substrings, then look at the files the command did or did not leave in a temporary
// folder.
Result run(const std::vector<std::string>& args) {
    return test::run_in_process(args);
}

// The image files of every state, and the key files, in a temporary folder.
struct Files {
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the paths below call dir.file().
    test::TempDir dir;
    std::string hash = dir.file("root.hash");
    std::string aes = dir.file("aes.bin");
    std::string other_aes = dir.file("other.bin");

    // Besides the good files, writes inputs that are wrong in one way: a hash of 31 bytes, one
    // short of a SHA-256, and an AES key of 24 bytes, where the commands take 16 or 32.
    Files() {
        const test::ImageSet& set = test::image_set();
        test::write_file(hash, set.key_hash);
        test::write_file(aes, Bytes(set.aes_key.begin(), set.aes_key.end()));
        test::write_file(other_aes, Bytes(set.other_aes_key.begin(), set.other_aes_key.end()));
        test::write_file(dir.file("hash31.bin"), Bytes(31, 0));
        test::write_file(dir.file("aes24.bin"), Bytes(24, 0x11));
        for (State s : {State::Plain, State::Signed, State::Encrypted, State::SignedThenEncrypted,
                        State::EncryptedThenSigned})
            test::write_file(image(s), set.image(s));
        // One flipped bit at byte 100 lies inside the 256-byte header, and header_crc is not
        // recomputed, so verify reports FAIL header_crc.
        Bytes tampered = set.signed_image;
        tampered[100] ^= 1;
        test::write_file(dir.file("tampered.bin"), tampered);
        // Reports on this file give pagesize 2048, pagespblock 64 and image_offset 4096. The image
        // inside is signed, then encrypted, so checking it in full takes both the hash and the AES
        // key.
        test::write_file(dir.file("burn.bin"),
                         test::burn_image(set.signed_then_encrypted, 2048, 2048, 64));
    }
    // Only builds the path. The constructor writes under the same names, so a test can ask for any
    // of the five states it lists.
    std::string image(State s) const {
        return dir.file(std::string(test::state_label(s)) + ".bin");
    }
};

TEST(VerifyCommand, ExitStatusAndReport) {
    Files f;
    const std::string plain = f.image(State::Plain);
    const std::string sgn = f.image(State::Signed);
    const std::string enc = f.image(State::Encrypted);
    const std::string ste = f.image(State::SignedThenEncrypted);
    const std::string ets = f.image(State::EncryptedThenSigned);
    struct Case {
        std::vector<std::string> args;
        // In this table 0 is a report that passes, and 1 a failed check or a file that cannot be
        // opened. 64 is a command line of the wrong form, and 65 a key input that is missing,
        // empty or of the wrong length. So "--key-hash" with no word after it gives 64, but with
        // an empty word after it gives 65.
        int status;
        const char* out; // expected in standard output; empty: nothing there
        const char* err; // expected in standard error
    } const cases[] = {
        {{"verify", sgn, "--key-hash", f.hash}, 0, "result: PASS", ""},
        {{"verify", "--key-hash", f.hash, sgn}, 0, "PASS key_hash", ""},
        {{"verify", plain, "--key-hash", f.hash},
         1,
         "FAIL image_signature image is not signed",
         ""},
        {{"verify", f.dir.file("tampered.bin"), "--key-hash", f.hash}, 1, "FAIL header_crc", ""},
        {{"verify", sgn, "--key-hash", f.aes + "x"}, 1, nullptr, "cannot open"},
        {{"verify", ste, "--key-hash", f.hash, "--aes-key", f.aes},
         0,
         "order: signed, then encrypted",
         ""},
        {{"verify", ets, "--aes-key", f.aes, "--key-hash", f.hash},
         0,
         "order: encrypted, then signed",
         ""},
        {{"verify", f.dir.file("burn.bin"), "--key-hash", f.hash, "--aes-key", f.aes},
         0,
         "PASS burn_copy",
         ""},
        {{"verify", ste, "--key-hash", f.hash, "--aes-key", f.other_aes}, 1, "FAIL header_tag", ""},
        {{"verify", enc, "--key-hash", f.hash}, 65, nullptr, "--aes-key AESKEY"},
        {{"verify", sgn, "--key-hash", f.dir.file("hash31.bin")}, 65, nullptr, "31 bytes"},
        {{"verify", enc, "--key-hash", f.hash, "--aes-key", f.dir.file("aes24.bin")},
         65,
         nullptr,
         "16 or 32"},
        {{"verify", sgn, "--key-hash", ""}, 65, nullptr, "HASHFILE is an empty path"},
        {{"verify", sgn}, 0, "SKIP key_hash", ""},
        {{"verify", sgn, "--key-hash"}, 64, nullptr, "needs a file name"},
        {{"verify", sgn, "--key-hash", f.hash, "--force"}, 64, nullptr, "unknown option"},
        {{"verify", sgn, sgn, "--key-hash", f.hash}, 64, nullptr, "wrong number of arguments"},
        {{"verify", f.dir.file("none.bin"), "--key-hash", f.hash}, 1, nullptr, "cannot open"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        std::string line;
        // Joins the words into one command line, so that a failure message tells which case it
        // belongs to.
        for (const auto& a : c.args)
            line += a + ' ';
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        // A null pointer, not an empty string, asks for empty output here: find("") succeeds on
        // any text, so an empty string would check nothing.
        if (c.out == nullptr) {
            // Refusals print no report.
            EXPECT_EQ(r.out, "") << line;
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << line << "\n" << r.out;
        }
        // For standard error the empty string is the mark, and it means that nothing at all may be
        // written there.
        if (*c.err == '\0')
            EXPECT_EQ(r.err, "") << line; // a report, and nothing to complain about
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
    }
}

// The certificate's constant bytes, each named by its place in the verify
// report: the version byte, the cid mask byte, the two tag bytes.
TEST(VerifyCommand, NamesTheCertificatesConstantBytes) {
    test::TempDir dir;
    const test::ImageSet& set = test::image_set();
    // The certificate follows the header and the code. With a code_length of 112, as inspect
    // reports for the plain image, it would start at 256 + 112 = 368.
    const size_t cert_at = 256 + set.code_length;
    struct Case {
        const char* name;
        // Counted from the start of the certificate. The "intact" case writes 0x02 over the 0x02
        // already there and so shows the passing line. The mask 0x05 is refused because its set
        // bits have a gap, while the accepted masks fill up from the lowest bit.
        size_t byte;
        uint8_t value;
        const char* line;
    } const cases[] = {
        {"intact", 0, 0x02, "PASS certificate     0x02, cid mask 0x03, 0x43 0x4D\n"},
        {"version", 0, 0x03, "FAIL certificate     byte 0 is 0x03, not 0x02\n"},
        {"tag", 2, 0x42, "FAIL certificate     bytes 2-3 are 0x42 0x4D, not 0x43 0x4D\n"},
        {"tag_high", 3, 0xA7, "FAIL certificate     bytes 2-3 are 0x43 0xA7, not 0x43 0x4D\n"},
        {"cid_mask", 1, 0x05,
         "FAIL certificate     cid mask 0x05 is none of 0x00, 0x01, 0x03, 0x07, 0x0F\n"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one changed byte never carries over into the next.
        Bytes image = set.signed_image;
        image[cert_at + c.byte] = c.value;
        const std::string path = dir.file(std::string(c.name) + ".bin");
        test::write_file(path, image);
        const Result r = run({"verify", path});
        // The expected text runs to the line break, so extra words at the end of the report line
        // would fail the test too.
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.name << "\n" << r.out;
    }
}

TEST(ReadBackCommands, SizesPastTheBootRomsSay32Bits) {
    // An encrypted image whose header claims 2^32 + 255 bytes, in a sparse
    // file of that size: the boot ROM's 32-bit sum wraps, so it is no image.
    Files f;
    Bytes header = test::read_file(f.image(State::Encrypted));
    // Keeps the header alone. Its flags still say encrypted, which is what makes decrypt get as
    // far as the size.
    header.resize(format::kHeaderSize);
    format::set_le32_at(header.data(), format::kCodeLengthOffset, 0xFFFFFFFF);
    // Without a new checksum the changed code_length would make header_crc fail, and the file
    // would be refused for that and not for its size.
    format::restamp_header_crc(header.data());
    const std::string big = f.dir.file("big.bin");
    // The size is 4294967295 + 256 = 4294967551, which is 255 once cut to 32 bits. The file is
    // exactly as long as its header calls for, so only the 32-bit limit is left to object to.
    // Being sparse, it stores little more than the header.
    test::write_sparse_file(big, {{0, header}}, format::plain_image_size(0xFFFFFFFF));
    const std::string beyond = "more than the boot ROM's 32-bit sizes hold (4294967295)";
    const std::string out = f.dir.file("opened.bin");
    struct Case {
        std::vector<std::string> args;
        // inspect describes a file and does not judge it, so it ends with 0 here and puts the bad
        // size in its report; verify and decrypt end with 1.
        int status;
        std::string out; // expected in standard output
        std::string err; // expected in standard error
    } const cases[] = {
        {{"verify", big, "--aes-key", f.aes},
         1,
         "code_length and flags 0x00000014 call for 4294967551 bytes, " + beyond,
         ""},
        {{"inspect", big},
         0,
         "size: 4294967551 bytes, but code_length and flags call for 4294967551, " + beyond,
         ""},
        {{"inspect", big, "--json"}, 0, "\"size_ok\": false", ""},
        {{"decrypt", big, f.aes, out},
         1,
         "",
         big +
             " cannot be booted (the image: code_length 4294967295 with the header makes "
             "4294967551 bytes, " +
             beyond + "); nothing written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // An empty expectation is found in any text, so in this table it means "not compared",
        // unlike in ExitStatusAndReport.
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_FALSE(test::file_exists(out));
}

TEST(InspectCommand, NamesEveryFieldOfBothHeaders) {
    Files f;
    const Result r = run({"inspect", f.dir.file("burn.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The names written out here are those the two field tables below do not supply. The rest come
    // from the tables themselves, so a field added to either one is expected in the report without
    // a change to this test.
    std::vector<std::string> expected = {"magic",       "image_offset", "pagesize",
                                         "pagespblock", "burn_crc",     "code_iv",
                                         "code_tag",    "header_iv",    "header_tag"};
    for (const format::FieldTable& table :
         {format::image_header_fields(), format::boot_config_fields()})
        for (const format::FieldDescription& field : table)
            expected.push_back(field.name);
    // The two spaces before and the one after make this match a whole field name, not the tail of
    // a longer one.
    for (const auto& name : expected)
        EXPECT_NE(r.out.find("  " + name + " "), std::string::npos) << name << "\n" << r.out;
    // 0x1C is 0x04 + 0x08 + 0x10: protected, signed and encrypted. inspect gets no key here, so
    // all of this is read from the headers as they stand.
    EXPECT_NE(r.out.find("0x0000001C FLAG_PROTECTED | FLAG_SIGNED | FLAG_ENCRYPTED"),
              std::string::npos);
    EXPECT_NE(r.out.find("state: signed and encrypted\n"), std::string::npos);
    EXPECT_NE(r.out.find("pagesize         0x00000800"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    // The certificate of a signed image, with the key hash burnt into fuses.
    const Result s = run({"inspect", f.image(State::Signed)});
    ASSERT_EQ(s.status, 0);
    std::string hash_hex;
    for (uint8_t b : test::image_set().key_hash) {
        // Room for two hex digits and the terminating zero. "%02x" keeps a leading zero, so 0x0A
        // becomes "0a" and the text stays two digits per byte.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hash_hex += two;
    }
    // The number of spaces counts, since the columns of the report are part of what is matched.
    // For code_crc only the start of the value is given, so any checksum will do.
    for (const std::string& text :
         {std::string("cid_mask         0x03       cid 2"), std::string("root_e           65537"),
          std::string("image_e          65537"), std::string("key_hash         ") + hash_hex,
          std::string("code_crc         0x"), std::string("state: signed\n")})
        EXPECT_NE(s.out.find(text), std::string::npos) << text << "\n" << s.out;
}

TEST(InspectCommand, JsonReportsParse) {
    Files f;
    struct Case {
        std::vector<std::string> args;
        int status;
        // Pieces of the raw JSON text, spacing included. A null marks what does not apply or
        // cannot be told: the burn image is encrypted and inspect has no key, so its code_crc_ok
        // is null, not false.
        std::vector<std::string> facts;
    } const cases[] = {
        {{"inspect", f.image(State::Plain), "--json"},
         0,
         {"\"code_length\": 112", "\"state\": \"plain\"", "\"burn_header\": null",
          "\"certificate\": null", "\"header_crc_ok\": true", "\"code_crc_ok\": true",
          "\"speed_mode\": 0"}},
        {{"inspect", "--json", f.image(State::Signed)},
         0,
         {"\"state\": \"signed\"", "\"cid_mask\": 3", "\"constants_ok\": true",
          "\"root_e\": 65537", "\"FLAG_SIGNED\""}},
        {{"inspect", f.dir.file("burn.bin"), "--json"},
         0,
         {"\"pagesize\": 2048", "\"pagespblock\": 64", "\"burn_crc_ok\": true",
          "\"image_offset\": 4096", "\"code_crc_ok\": null", "\"certificate\": null"}},
        {{"verify", "--json", f.dir.file("burn.bin"), "--key-hash", f.hash, "--aes-key", f.aes},
         0,
         {"\"passed\": true", "\"order\": \"signed, then encrypted\"", "\"check\": \"burn_crc\"",
          "\"result\": \"PASS\""}},
        {{"verify", "--json", f.image(State::Encrypted), "--key-hash", f.hash, "--aes-key", f.aes},
         1,
         {"\"passed\": false", "\"order\": null", "\"outcome\": \"not-signed\""}},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << r.err;
        // The search for facts below would also succeed in broken JSON, so the whole output has to
        // parse as well. That holds for the case ending with 1 too: a failed verify still prints a
        // complete report.
        EXPECT_TRUE(test::json_parses(r.out)) << r.out;
        for (const auto& fact : c.facts)
            EXPECT_NE(r.out.find(fact), std::string::npos) << fact << "\n" << r.out;
    }
}

TEST(InspectCommand, JsonEscapesAnyFileName) {
    test::TempDir dir;
    // Holds a quote, a backslash, a newline, a tab, the control byte 0x01, a valid two-byte UTF-8
    // letter and the byte 0xFF, which is never valid UTF-8. A "\x" escape in C++ takes every hex
    // digit that follows, so the character after each one must not be such a digit.
    const std::string name = dir.file("a\"b\\c\nd\te\x01 \xC3\xBC \xFF.bin");
    test::write_file(name, test::image_set().plain);
    const Result r = run({"inspect", name, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::json_parses(r.out)) << r.out;
    EXPECT_NE(r.out.find("a\\\"b\\\\c\\nd\\te\\u0001 \xC3\xBC \\ufffd.bin\""), std::string::npos)
        << r.out;

    // The checker itself refuses what is not JSON.
    for (const char* bad :
         {"{\"a\": 1,}", "{\"a\" 1}", "[01]", "\"a\nb\"", "{\"a\": \"\\x\"}", "{} {}", "[1"})
        EXPECT_FALSE(test::json_parses(bad)) << bad;
}

TEST(InspectCommand, FileWithoutImage) {
    test::TempDir dir;
    test::write_file(dir.file("short.bin"), Bytes(100, 0));
    const Result r = run({"inspect", dir.file("short.bin")});
    EXPECT_EQ(r.status, 1);
    // The report is still printed, on standard output, and says why there is no image; the
    // complaint goes to standard error.
    EXPECT_NE(r.out.find("image: none: 100 bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("holds no image header"), std::string::npos);
}

TEST(DecryptCommand, WritesThePlainImageOrNothing) {
    Files f;
    const test::ImageSet& set = test::image_set();
    const std::string out = f.dir.file("out.bin");

    Result r = run({"decrypt", f.image(State::Encrypted), f.aes, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(out), set.plain);
    // Decrypted code is readable and writable by its owner alone.
    EXPECT_EQ(test::file_mode(out), 0600u);
    EXPECT_EQ(r.out, "");

    r = run({"decrypt", f.image(State::SignedThenEncrypted), f.aes, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes signed_back = test::read_file(out);
    ASSERT_EQ(signed_back.size(), set.signed_image.size());
    // Everything but the last 256 bytes must be as it was before encryption. The sizes were
    // compared first, so std::equal cannot run past the end of signed_back.
    EXPECT_TRUE(
        std::equal(set.signed_image.begin(), set.signed_image.end() - 256, signed_back.begin()));
    // Decrypting takes 0x10 out of the flags: 0x1C becomes 0x0C, protected and still signed.
    EXPECT_NE(r.err.find("flags 0x0C"), std::string::npos) << r.err;

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } const refused[] = {
        {{"decrypt", f.image(State::Encrypted), f.other_aes, out}, 1, "header_tag"},
        {{"decrypt", f.image(State::Signed), f.aes, out}, 1, "is not encrypted"},
        {{"decrypt", f.image(State::Encrypted), f.dir.file("aes24.bin"), out}, 65, "16 or 32"},
        {{"decrypt", f.image(State::Encrypted), f.aes, f.aes}, 65, "names the AES key file"},
        {{"decrypt", f.dir.file("none.bin"), f.aes, out}, 1, "cannot open"},
        {{"decrypt", f.image(State::Encrypted), f.aes}, 64, "wrong number of arguments"},
    };
    for (const auto& c : refused) {
        // A file already at OUT stays as it was.
        test::write_file(out, Bytes{1, 2, 3});
        r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ' ' << c.args[2];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The inner parentheses are needed: the macro would otherwise split its arguments at the
        // commas inside the braces.
        EXPECT_EQ(test::read_file(out), (Bytes{1, 2, 3}));
        // One case names the key file itself as OUT, so the key must be shown to have survived.
        EXPECT_EQ(test::read_file(f.aes), Bytes(set.aes_key.begin(), set.aes_key.end()));
    }

    // And when there was none, none appears.
    test::TempDir empty;
    r = run({"decrypt", f.image(State::Encrypted), f.other_aes, empty.file("out.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test::file_exists(empty.file("out.bin")));
}

// The whole inspect report, text and JSON, of an image in every state, of burn
// images (sound and with a burn header pointing nowhere) and of files that hold
// no image, byte for byte against the reports kept in inspect_reports/. What
// depends on the test keys (fingerprints, key hash, GCM tags) is computed here
// from the image bytes and stands there as <name>.
class InspectReports : public ::testing::Test {
  protected:
    static void replace_all(std::string& s, const std::string& from, const std::string& to) {
        // An empty search text is found at every position, so the loop below would never end.
        if (from.empty())
            return;
        // The search goes on after the inserted text, so a replacement that contains `from` is not
        // replaced again.
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    }
    // The first 8 bytes of the SHA-256 of 256 certificate bytes, as 16 hex digits. The certificate
    // must hold offset + 256 bytes, which is 520 for the larger offset used below.
    static std::string fingerprint(const Bytes& cert, size_t offset) {
        uint8_t digest[32];
        EVP_Digest(cert.data() + offset, 256, digest, nullptr, EVP_sha256(), nullptr);
        return hex(digest, 8);
    }
    // The report of `image` (its first image at `image_at`), in the form kept.
    std::string report(const std::string& name, const Bytes& file, size_t image_at, bool json,
                       int status) {
        const std::string path = dir.file(name + ".bin");
        test::write_file(path, file);
        std::vector<std::string> args = {"inspect", path};
        if (json)
            args.push_back("--json");
        const Result r = run(args);
        EXPECT_EQ(r.status, status) << name;
        std::string out = r.out;
        // The temporary folder has another name on each run, so the path cannot stand in a kept
        // report.
        replace_all(out, path, "<file>");
        const test::ImageSet& set = test::image_set();
        replace_all(out, hex(set.key_hash.data(), set.key_hash.size()), "<key_hash>");
        replace_all(out, fingerprint(set.cert, 4), "<image_n>");
        replace_all(out, fingerprint(set.cert, 264), "<root_n>");
        // Sixteen bytes of 0xFF as hex. Such a tag depends on no key and stays in the report as it
        // is.
        const std::string erased_tag(32, 'f');
        for (const auto& [offset, name] : {std::pair<size_t, const char*>{208, "<code_tag>"},
                                           std::pair<size_t, const char*>{240, "<header_tag>"}}) {
            // The size is tested first, so the 100-byte file is never read at offset 208 or 240.
            // Inside this loop `name` is the placeholder, not the name of the report.
            if (file.size() >= image_at + 256 && hex(file.data() + image_at + offset, 16) != erased_tag)
                replace_all(out, hex(file.data() + image_at + offset, 16), name);
        }
        return out;
    }
    // A file that cannot be opened gives an empty string, so a missing report shows up as a
    // difference in the comparison.
    static std::string kept(const std::string& name) {
        std::ifstream in(std::string(VARNOLT_INSPECT_REPORTS) + "/" + name);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempDir dir;
};

TEST_F(InspectReports, EveryStateByteForByte) {
    const test::ImageSet& set = test::image_set();
    // Boot configuration values with notes of their own; header_crc differs.
    Bytes tampered = set.signed_image;
    const uint8_t emmc_cfg[4] = {0x05, 0x83, 0x01, 0x32};
    std::copy(emmc_cfg, emmc_cfg + 4, tampered.begin() + 88);
    tampered[111] = 3;  // ehse_div
    tampered[120] = 9;  // speed_mode with no name
    tampered[125] = 0;  // a reserved byte
    // Certificate constants the boot ROM refuses, the code changed.
    const size_t cert_at = 256 + set.code_length;
    tampered[cert_at + 1] = 0x05;
    // 0x43 becomes 0x42, the same wrong tag as in NamesTheCertificatesConstantBytes.
    tampered[cert_at + 2] ^= 1;
    tampered[256 + 5] ^= 1;
    // The same call for "burn_plain" puts the image at 8192, so the flipped lowest bit makes the
    // offset 8193. No image can be read there, hence status 1.
    Bytes odd_offset = test::burn_image(set.plain, 4096);
    odd_offset[4] ^= 1; // image_offset odd; burn_crc differs
    struct Case {
        const char* name;
        Bytes file;
        size_t image_at;
        int status;
    } const cases[] = {
        {"plain", set.plain, 0, 0},
        {"plain_crc", set.plain_crc, 0, 0},
        {"signed", set.signed_image, 0, 0},
        {"encrypted", set.encrypted, 0, 0},
        {"signed_then_encrypted", set.signed_then_encrypted, 0, 0},
        {"encrypted_then_signed", set.encrypted_then_signed, 0, 0},
        {"tampered", tampered, 0, 0},
        {"burn", test::burn_image(set.signed_then_encrypted, 2048, 2048, 64), 4096, 0},
        {"burn_plain", test::burn_image(set.encrypted_then_signed, 4096), 8192, 0},
        {"burn_odd_offset", odd_offset, 0, 1},
        {"short", Bytes(100, 0), 0, 1},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            const std::string name = std::string(c.name) + (json ? ".json" : ".txt");
            const std::string out = report(c.name, c.file, c.image_at, json, c.status);
            // With this variable set to anything, even to nothing, the reports are written to the
            // folder and not compared; only the exit statuses are still checked. Unset it to test
            // against them again.
            if (std::getenv("VARNOLT_KEEP_REPORTS")) {
                std::ofstream(std::string(VARNOLT_INSPECT_REPORTS) + "/" + name) << out;
                continue;
            }
            EXPECT_EQ(out, kept(name)) << name;
        }
    }
}

} // namespace
} // namespace varnolt
