// The inputs of a verification (image, key hash file, AES key) are read in
// one place for the window, the command line and the recipe: the image check
// names the input that failed, how its read went and why, and verify says
// the same words.
#include "cli/cli.h"
#include "image/verify_report.h"
#include "support/cli_in_process.h"
#include "support/image_states.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace varnolt {
namespace {

using image::FileCheckStatus;
using image::VerifyInput;

// Runs each bad input twice, first through image::check_image_file and then through the verify
// command in process, and compares both with one table row. A last pass with usable inputs shows
// that the checks also let a good image through.
TEST(VerifyInputs, EachFailureNamesItsInputAndReason) {
    test::TempDir dir;
    const test::ImageSet& set = test::image_set();
    const std::string plain = dir.file("plain.bin"), enc = dir.file("enc.bin"),
                      hash = dir.file("key.hash"), aes = dir.file("aes.bin"),
                      missing = dir.file("missing.bin");
    test::write_file(plain, set.plain);
    test::write_file(enc, set.encrypted);
    test::write_file(hash, set.key_hash);
    test::write_file(aes, Bytes(set.aes_key.begin(), set.aes_key.end()));
    // The two wrong sizes fail at different points. 31 bytes are read whole (ReadStatus::Ok) and
    // then found too short, while 40 bytes exceed the 32-byte limit and end the read as TooLarge.
    // Both must still give KeyHashWrongSize.
    test::write_file(dir.file("short.hash"), Bytes(31, 1));
    test::write_file(dir.file("long.hash"), Bytes(40, 1));
    test::write_file(dir.file("aes24.bin"), Bytes(24, 1));
    // Taken from the C library at run time, because the wording of ENOENT differs between
    // platforms and the reasons below are compared whole.
    const std::string no_such = std::strerror(ENOENT);

    struct Case {
        const char* what;
        std::string image, key_hash, aes_key; // empty: not given
        FileCheckStatus status;
        VerifyInput input;
        ReadStatus read;
        // Left empty, as for the 24-byte AES key, it asks only that some reason is given, not
        // which words.
        std::string reason; // the reason's text, whole
        // 1 when a file cannot be opened, 65 when the inputs open but cannot be used.
        int exit;           // verify's exit status
        // Searched for as a part of standard error, so it may be just the tail of a message. The
        // closing newline matters: it pins where the message ends.
        std::string says;   // verify's words on standard error
    } const cases[] = {
        {"key hash missing", plain, missing, "", FileCheckStatus::KeyHashUnreadable,
         VerifyInput::KeyHash, ReadStatus::OpenFailed, "cannot open " + missing + ": " + no_such,
         1, "cannot open " + missing + "\n"},
        {"key hash of 31 bytes", plain, dir.file("short.hash"), "",
         FileCheckStatus::KeyHashWrongSize, VerifyInput::KeyHash, ReadStatus::Ok,
         dir.file("short.hash") + " holds 31 bytes; a key hash file has 32", 65,
         dir.file("short.hash") + " holds 31 bytes; a key hash file has 32 (nothing checked)\n"},
        {"key hash of 40 bytes", plain, dir.file("long.hash"), "",
         FileCheckStatus::KeyHashWrongSize, VerifyInput::KeyHash, ReadStatus::TooLarge,
         dir.file("long.hash") + ": larger than 32 bytes, not a key hash", 65,
         dir.file("long.hash") + ": larger than 32 bytes, not a key hash (nothing checked)\n"},
        {"AES key missing", enc, "", missing, FileCheckStatus::AesKeyUnreadable,
         VerifyInput::AesKey, ReadStatus::OpenFailed, "cannot open " + missing + ": " + no_such, 1,
         "cannot open " + missing + "\n"},
        {"AES key of 24 bytes", enc, "", dir.file("aes24.bin"), FileCheckStatus::AesKeyWrongSize,
         VerifyInput::AesKey, ReadStatus::Ok, "", 65, " (nothing checked)\n"},
        {"image missing", missing, hash, aes, FileCheckStatus::ImageOpenFailed,
         VerifyInput::Image, ReadStatus::OpenFailed, "cannot open " + missing + ": " + no_such, 1,
         "cannot open " + missing + "\n"},
        {"encrypted image without its key", enc, "", "", FileCheckStatus::EncryptedWithoutKey,
         VerifyInput::Image, ReadStatus::Ok,
         enc + " is encrypted (FLAG_ENCRYPTED): give its AES key", 65,
         enc + " is encrypted (FLAG_ENCRYPTED): give its AES key with --aes-key AESKEY (nothing "
               "checked)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so no input, read status or reason carries over from the case
        // before.
        image::FileCheck check;
        // An input that is not given is passed as a null pointer, not as an empty path.
        EXPECT_EQ(image::check_image_file(c.image.c_str(),
                                          c.key_hash.empty() ? nullptr : c.key_hash.c_str(),
                                          c.aes_key.empty() ? nullptr : c.aes_key.c_str(), check),
                  c.status);
        EXPECT_EQ(check.input, c.input);
        EXPECT_EQ(check.read, c.read);
        EXPECT_FALSE(check.reason.empty());
        if (!c.reason.empty()) {
            EXPECT_EQ(check.reason.text(), c.reason);
        }

        std::vector<std::string> args{"verify", c.image};
        if (!c.key_hash.empty())
            args.insert(args.end(), {"--key-hash", c.key_hash});
        if (!c.aes_key.empty())
            args.insert(args.end(), {"--aes-key", c.aes_key});
        const test::CliResult r = test::run_in_process(args);
        EXPECT_EQ(r.status, c.exit) << r.err;
        // A failed check must leave standard output empty, with no partial report.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Open failures are left out because verify ends its line right after the path, without
        // the ": " and system error text that the reason carries. In the other cases the reason
        // appears whole, followed by verify's own addition such as " (nothing checked)".
        if (!c.reason.empty() && c.read != ReadStatus::OpenFailed) {
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
    }

    // Every input usable: the same report, and no reason.
    image::FileCheck check;
    EXPECT_EQ(image::check_image_file(enc.c_str(), hash.c_str(), aes.c_str(), check),
              FileCheckStatus::Ok);
    EXPECT_TRUE(check.reason.empty());
    // The state still reads Encrypted when the AES key is given and the check succeeds.
    EXPECT_EQ(check.verify.state, image::ImageState::Encrypted);
    // Run without --key-hash, unlike the direct call above, so the AES key alone must be enough
    // for verify to report the state.
    const test::CliResult r = test::run_in_process({"verify", enc, "--aes-key", aes});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("state: encrypted"), std::string::npos) << r.out;
}

} // namespace
} // namespace varnolt
