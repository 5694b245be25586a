/*
 * Runs signimage and encimage on small images in a temporary folder and checks the resulting
 * bytes, return codes and log lines. A fixture supplies certificate, keys, IV and image as files;
 * run_sign and run_enc call the operation and hand back its code with whatever it printed.
 * Successful outputs are then checked independently of the operations, with GCM opening, RSA
 * verification and byte ranges against the input. Failures are tables of rows that check_failures
 * plays one by one, each on a new fixture. Tests that chain the two operations copy the first
 * output over the input file before the second call.
 */
#include "image/encimage.h"
#include "image/signimage.h"

#include "support/image_fixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace varnolt {
namespace {

using namespace test;

// Offsets of 16-byte fields that fill the last 64 bytes of the 256-byte header. The header tag
// comes last because it covers bytes 0..239, which include both IVs and the code tag, so a change
// to any of those calls for a new header tag.
constexpr size_t kCodeIv = 192, kCodeTag = 208, kHeaderIv = 224, kHeaderTag = 240;

// What one call gave: its return code and the text it wrote to stdout, so that a row can compare
// both.
struct Outcome {
    int code;
    std::string log;
};

// Pass null for aes_key unless the image is encrypted. The operation's output is captured here,
// and googletest allows one stdout capture at a time, so a caller must have ended its own capture
// before calling.
Outcome run_sign(const ImageFiles& f, const char* aes_key) {
    testing::internal::CaptureStdout();
    const int code =
        image::signimage(f.cert.c_str(), f.image_key.c_str(), f.image.c_str(), f.output.c_str(), aes_key);
    return {code, testing::internal::GetCapturedStdout()};
}

// image_key matters for a signed input, which has to be signed again; null stands for leaving it
// out. The same rule about captures holds as for run_sign.
Outcome run_enc(const ImageFiles& f, const char* image_key) {
    testing::internal::CaptureStdout();
    const int code =
        image::encimage(f.aes_key.c_str(), f.iv.c_str(), f.image.c_str(), f.output.c_str(), image_key);
    return {code, testing::internal::GetCapturedStdout()};
}

// The header's GMAC: header_iv, additional data bytes 0..239, empty message.
bool header_tag_ok(const Bytes& key, const Bytes& image) {
    // Receives the opened message, which is empty: only the result of the tag check counts.
    Bytes none;
    return gcm_open(key, image.data() + kHeaderIv, image.data(), 240, nullptr, 0,
                    image.data() + kHeaderTag, none);
}

// Decrypts everything after the header with code_iv and checks code_tag.
bool code_opens(const Bytes& key, const Bytes& image, Bytes& plain) {
    // The image must hold at least the 256-byte header, or the unsigned size wraps to a huge
    // number; tests assert the output size first. Everything up to the end of the buffer is taken
    // as ciphertext, so an image with an unencrypted trailer has to be cut before it comes here.
    return gcm_open(key, image.data() + kCodeIv, nullptr, 0, image.data() + 256, image.size() - 256,
                    image.data() + kCodeTag, plain);
}

// The sizes follow from 768 bytes of code: 256 + 768 = 1024 for the image, + 780 for the
// certificate = 1804, where the signed range ends, and + 256 for the signature = 2060.
TEST(SignImage, PlainImageGetsCertificateAndVerifiableSignature) {
    ImageFiles f;
    const Bytes input = plain_image(768);
    write_file(f.image, input);
    const Outcome r = run_sign(f, nullptr);
    ASSERT_EQ(r.code, 0) << r.log;
    EXPECT_EQ(r.log, "");

    const Bytes out = read_file(f.output);
    ASSERT_EQ(out.size(), 2060u);
    EXPECT_EQ(le32_at(out, 4), 0x0Cu); // the pre-header's CRC flag is gone
    EXPECT_TRUE(header_crc_matches(out));
    // The two comparisons leave out bytes 0..7, where the flags change, and 188..191. The rest of
    // the header and the code must come through unchanged.
    EXPECT_EQ(slice(out, 8, 188), slice(input, 8, 188));
    EXPECT_EQ(slice(out, 192, 1024), slice(input, 192, 1024));
    EXPECT_EQ(slice(out, 1024, 1804), some_cert());
    EXPECT_TRUE(image_signature_ok(test_rsa_key(), out.data(), 1804, out.data() + 1804));
    // Any other range, or the signature as RFC 8017 stores it, fails.
    EXPECT_FALSE(image_signature_ok(test_rsa_key(), out.data(), 1803, out.data() + 1804));
    Bytes forward = slice(out, 1804, 2060);
    // The stored signature has its bytes in the reverse of the RFC order, so turning it round
    // gives the standard form, which must be rejected as a stored one.
    std::reverse(forward.begin(), forward.end());
    EXPECT_FALSE(image_signature_ok(test_rsa_key(), out.data(), 1804, forward.data()));

    // Deterministic: the same inputs give the same bytes.
    const Outcome again = run_sign(f, nullptr);
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(read_file(f.output), out);
}

// A range of one segment is hashed whole; one byte more hashes two segments
// and signs the hash of their hashes.
TEST(SignImage, DigestSegmentsAtTheBoundary) {
    // With the 780-byte certificate, 0x7FCB4 + 0x30C = 0x7FFC0, exactly one segment; the second
    // size signs a range of 0x7FFC1 bytes, which leaves a single byte for the second segment.
    for (const size_t image_size : {size_t(0x7FCB4), size_t(0x7FCB5)}) {
        ImageFiles f;
        // plain_image takes the size of the code, so the header's 256 bytes come off the image
        // size.
        write_file(f.image, plain_image(image_size - 256));
        const Outcome r = run_sign(f, nullptr);
        ASSERT_EQ(r.code, 0) << r.log;
        const Bytes out = read_file(f.output);
        const size_t range = image_size + 780;
        ASSERT_EQ(out.size(), range + 256);

        Bytes signature = slice(out, range, range + 256);
        // verify_digest_signature is given the signature in RFC order here, so the stored bytes
        // are reversed first.
        std::reverse(signature.begin(), signature.end());
        const Bytes whole = sha256_of(out.data(), range);
        const bool whole_ok =
            verify_digest_signature(test_rsa_key(), whole.data(), signature.data(), 256);
        // Together with the nested check below, this demands that exactly one way of hashing fits
        // each size. Testing only the expected one would not show that the other is rejected.
        EXPECT_EQ(whole_ok, range <= 0x7FFC0) << image_size;
        Bytes two_segments = sha256_of(out.data(), 0x7FFC0);
        // For the smaller size the tail is empty, so this hashes zero bytes; the nested digest is
        // still well formed but must not verify.
        const Bytes tail = sha256_of(out.data() + 0x7FFC0, range - 0x7FFC0);
        two_segments.insert(two_segments.end(), tail.begin(), tail.end());
        const Bytes nested = sha256_of(two_segments.data(), two_segments.size());
        const bool nested_ok =
            verify_digest_signature(test_rsa_key(), nested.data(), signature.data(), 256);
        EXPECT_EQ(nested_ok, range > 0x7FFC0) << image_size;
    }
}

TEST(EncImage, PlainImageDecryptsWithBothTags) {
    for (const size_t key_size : {size_t(16), size_t(32)}) {
        ImageFiles f(key_size);
        // Only the first 24 bytes of a longer IV file count.
        Bytes iv_file = f.iv_bytes;
        // Filler after the IV bytes makes the file longer than needed. If it were used, the IV
        // comparisons below would fail.
        iv_file.resize(100, 0x5A);
        write_file(f.iv, iv_file);
        const Bytes input = plain_image(768);
        write_file(f.image, input);
        const Outcome r = run_enc(f, nullptr);
        ASSERT_EQ(r.code, 0) << r.log;
        EXPECT_EQ(r.log, "");

        const Bytes out = read_file(f.output);
        ASSERT_EQ(out.size(), 1024u);
        EXPECT_EQ(le32_at(out, 4), 0x14u);
        EXPECT_EQ(le32_at(out, 24), key_size);
        EXPECT_TRUE(header_crc_matches(out));
        EXPECT_EQ(slice(out, 8, 24), slice(input, 8, 24));
        // The file's first 12 bytes go to the header and the next 12 to the code, although code_iv
        // stands earlier in the header. Both tags use the same AES key, and GCM must not see one
        // IV twice under one key.
        EXPECT_EQ(slice(out, 224, 236), slice(f.iv_bytes, 0, 12));  // header_iv
        EXPECT_EQ(slice(out, 192, 204), slice(f.iv_bytes, 12, 24)); // code_iv
        // GCM forms its first counter block from a 12-byte IV by appending the 32-bit big-endian
        // number 1; both IV fields hold that complete block.
        EXPECT_EQ(slice(out, 204, 208), (Bytes{0, 0, 0, 1}));
        EXPECT_EQ(slice(out, 236, 240), (Bytes{0, 0, 0, 1}));
        EXPECT_NE(slice(out, 256, 1024), slice(input, 256, 1024));

        Bytes plain;
        ASSERT_TRUE(code_opens(f.aes_key_bytes, out, plain));
        EXPECT_EQ(plain, slice(input, 256, 1024));
        EXPECT_TRUE(header_tag_ok(f.aes_key_bytes, out));
        Bytes tampered = out;
        // Byte 100 lies within the 240 bytes that the header tag covers, so a single flipped bit
        // there must make the check fail.
        tampered[100] ^= 1;
        EXPECT_FALSE(header_tag_ok(f.aes_key_bytes, tampered));

        // The stored 16 bytes are J0 itself: counter mode from J0 + 1 gives
        // the code back.
        Bytes counter = slice(out, 192, 208);
        // The stored block ends in 1, which GCM keeps for masking the tag; the message starts at
        // the next block, ending in 2. The 768 bytes take 48 blocks, so the counter runs from 2 to
        // 49.
        counter[15] = 2;
        ossl::CipherCtxPtr ctr(EVP_CIPHER_CTX_new());
        Bytes by_ctr(768);
        int n = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(ctr.get(),
                                     key_size == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr(),
                                     nullptr, f.aes_key_bytes.data(), counter.data()),
                  1);
        // Counter mode XORs with a key stream, so encrypting the ciphertext decrypts it.
        ASSERT_EQ(EVP_EncryptUpdate(ctr.get(), by_ctr.data(), &n, out.data() + 256, 768), 1);
        EXPECT_EQ(by_ctr, slice(input, 256, 1024));

        const Outcome again = run_enc(f, nullptr);
        ASSERT_EQ(again.code, 0);
        EXPECT_EQ(read_file(f.output), out);
    }
}

// Signed, then encrypted: the signature is made again over the new header
// (encrypt_info still as the signed input had it) and encrypted with the rest.
TEST(EncImage, SignedImageIsResignedThenEncrypted) {
    ImageFiles f(32);
    write_file(f.image, plain_image(768));
    ASSERT_EQ(run_sign(f, nullptr).code, 0);
    const Bytes signed_image = read_file(f.output);
    write_file(f.image, signed_image);

    const Outcome r = run_enc(f, f.image_key.c_str());
    ASSERT_EQ(r.code, 0) << r.log;
    const Bytes out = read_file(f.output);
    // The old signature is replaced, not followed by a second one, so the size stays at 2060.
    ASSERT_EQ(out.size(), signed_image.size());
    EXPECT_EQ(le32_at(out, 4), 0x1Cu);
    EXPECT_EQ(le32_at(out, 24), 32u);
    EXPECT_TRUE(header_tag_ok(f.aes_key_bytes, out));

    Bytes plain;
    ASSERT_TRUE(code_opens(f.aes_key_bytes, out, plain));
    // Certificate and signature are encrypted along with the code. Offsets in the opened text are
    // 256 lower than in the image: the signature at 1804 is found at 1548.
    ASSERT_EQ(plain.size(), 768u + 1036u);
    EXPECT_EQ(slice(plain, 0, 1548), slice(signed_image, 256, 1804)); // code, certificate
    // The signature has to differ because the header it covers has changed: the flags went from
    // 0x0C to 0x1C and key_size is now 32.
    EXPECT_NE(slice(plain, 1548, 1804), slice(signed_image, 1804, 2060));

    // Rebuilds the bytes that were signed: the new header, but with bytes 192..255 from the signed
    // input, then the decrypted code, certificate and signature.
    Bytes resigned = out;
    std::copy(signed_image.begin() + 192, signed_image.begin() + 256, resigned.begin() + 192);
    std::copy(plain.begin(), plain.end(), resigned.begin() + 256);
    EXPECT_TRUE(image_signature_ok(test_rsa_key(), resigned.data(), 1804, resigned.data() + 1804));
    // Not over the final encrypt_info.
    Bytes final_info = resigned;
    // Putting the final IVs and tags back must break the signature. The tags could not be covered
    // by it in any case, since code_tag is computed over the encrypted signature.
    std::copy(out.begin() + 192, out.begin() + 256, final_info.begin() + 192);
    EXPECT_FALSE(
        image_signature_ok(test_rsa_key(), final_info.data(), 1804, final_info.data() + 1804));
}

// Encrypted, then signed: the GCM fields stay, header_tag is made again.
TEST(SignImage, EncryptedImageKeepsItsIvsAndGetsANewHeaderTag) {
    ImageFiles f;
    write_file(f.image, plain_image(768));
    ASSERT_EQ(run_enc(f, nullptr).code, 0);
    const Bytes encrypted = read_file(f.output);
    write_file(f.image, encrypted);

    const Outcome r = run_sign(f, f.aes_key.c_str());
    ASSERT_EQ(r.code, 0) << r.log;
    const Bytes out = read_file(f.output);
    ASSERT_EQ(out.size(), 2060u);
    EXPECT_EQ(le32_at(out, 4), 0x1Cu);
    EXPECT_EQ(le32_at(out, 24), 16u);
    EXPECT_TRUE(header_crc_matches(out));
    EXPECT_EQ(slice(out, 192, 240), slice(encrypted, 192, 240)); // code_iv, code_tag, header_iv
    // The signed flag turns 0x14 into 0x1C inside the covered bytes, so the old tag no longer
    // fits; header_iv stays the same, as checked above.
    EXPECT_NE(slice(out, 240, 256), slice(encrypted, 240, 256));
    EXPECT_TRUE(header_tag_ok(f.aes_key_bytes, out));
    EXPECT_EQ(slice(out, 256, 1024), slice(encrypted, 256, 1024));
    // The certificate and signature added by signing are not encrypted and not under code_tag, so
    // the image is cut back to its 1024 bytes before opening.
    Bytes code_only = slice(out, 0, 1024), plain;
    EXPECT_TRUE(code_opens(f.aes_key_bytes, code_only, plain));
    EXPECT_EQ(slice(out, 1024, 1804), some_cert());
    // Here the signature does cover the final bytes 192..255, new header_tag included, so that tag
    // has to be in place before signing.
    EXPECT_TRUE(image_signature_ok(test_rsa_key(), out.data(), 1804, out.data() + 1804));
}

// Each refusal in the order the steps check, with its log line and no output.
struct FailureRow {
    const char* what;
    // Turns the fixture's valid files into the failing case; it may also change the paths, as the
    // rows with a missing output folder do.
    std::function<void(ImageFiles&)> setup;
    bool optional_key; // pass the optional key path
    int code;
    std::string log; // %s stands for the folder
};

// Takes the image by value, so the caller's copy stays as it is. The flags go in before the CRC is
// stamped because the CRC covers them; restamp = false leaves the old CRC in place and so makes a
// header with a bad one.
void write_image(ImageFiles& f, Bytes image, uint32_t flags, bool restamp = true) {
    write_le32(image.data() + 4, flags);
    if (restamp)
        stamp_header_crc(image);
    write_file(f.image, image);
}

// Signs the image onto itself, so that f.output does not exist yet when check_failures later
// requires its absence.
void signed_input(ImageFiles& f) {
    write_file(f.image, plain_image(768));
    ASSERT_EQ(
        image::signimage(f.cert.c_str(), f.image_key.c_str(), f.image.c_str(), f.image.c_str(), nullptr),
        0);
}

void encrypted_input(ImageFiles& f) {
    write_file(f.image, plain_image(768));
    ASSERT_EQ(image::encimage(f.aes_key.c_str(), f.iv.c_str(), f.image.c_str(), f.image.c_str(), nullptr),
              0);
}

// Pass true for optional_is_image_key with encimage and false with signimage; it decides which
// path a row's optional_key stands for.
void check_failures(const std::vector<FailureRow>& rows,
                    const std::function<Outcome(ImageFiles&, const char*)>& run,
                    bool optional_is_image_key) {
    for (const FailureRow& row : rows) {
        ImageFiles f;
        write_file(f.image, plain_image(768));
        // Keeps anything the setup prints out of the compared log. The capture has to end before
        // run, which starts its own.
        testing::internal::CaptureStdout();
        row.setup(f);
        testing::internal::GetCapturedStdout();
        const std::string optional = optional_is_image_key ? f.image_key : f.aes_key;
        // Counted after the setup, which may itself remove files. An equal count afterwards shows
        // that no temporary was left behind.
        const size_t before = f.entries();
        const Bytes image_before = read_file(f.image);
        const Outcome r = run(f, row.optional_key ? optional.c_str() : nullptr);
        std::string log = row.log;
        if (const auto at = log.find("%s"); at != std::string::npos)
            log.replace(at, 2, f.dir.path());
        EXPECT_EQ(r.code, row.code) << row.what;
        EXPECT_EQ(r.log, log) << row.what;
        EXPECT_FALSE(file_exists(f.output)) << row.what;
        EXPECT_EQ(f.entries(), before) << row.what;
        EXPECT_EQ(read_file(f.image), image_before) << row.what;
    }
}

// Some rows break two rules at once to pin the order of the checks: a 24-byte key with an image
// already marked encrypted must give -2, not -4, and an encrypted image with a bad CRC must give
// -4, not -5.
TEST(EncImage, FailuresInStepOrder) {
    const std::vector<FailureRow> rows = {
        {"no key file", [](ImageFiles& f) { std::remove(f.aes_key.c_str()); }, false, -1,
         "open %s/aes.bin fail.\n"},
        {"no iv file", [](ImageFiles& f) { std::remove(f.iv.c_str()); }, false, -1,
         "open %s/iv.bin fail.\n"},
        {"no image", [](ImageFiles& f) { std::remove(f.image.c_str()); }, false, -1,
         "open %s/image.bin fail!\n"},
        {"24-byte key, encrypted image",
         [](ImageFiles& f) {
             write_file(f.aes_key, Bytes(24, 1));
             write_image(f, plain_image(768), 0x14);
         },
         false, -2, "invalid keysize, should 16 or 32 bytes.\n"},
        {"23-byte iv", [](ImageFiles& f) { write_file(f.iv, Bytes(23, 1)); }, false, -3,
         "ivsize is too small, should larger than 24 bytes.\n"},
        {"image shorter than a header", [](ImageFiles& f) { write_file(f.image, Bytes(5, 0x10)); },
         false, -6, "wrong image length!\n"},
        {"encrypted, bad crc", [](ImageFiles& f) { write_image(f, plain_image(768), 0x14, false); },
         false, -4, "already encryped image!\n"},
        {"bad crc", [](ImageFiles& f) { write_image(f, plain_image(768), 0x00, false); }, false, -5,
         "image header crc check fail.\n"},
        {"one byte too many",
         [](ImageFiles& f) {
             // The header still gives 768 bytes of code, so 1024 bytes are expected and 1025
             // arrive.
             Bytes i = plain_image(768);
             i.push_back(0);
             write_file(f.image, i);
         },
         false, -6, "wrong image length!\n"},
        {"signed size that fits only when the sum wraps",
         [](ImageFiles& f) {
             Bytes i = plain_image(780);            // 1036 bytes
             // Offset 12 holds the code length. The 1292 added are header, certificate and
             // signature (256 + 780 + 256); a 32-bit sum would come out as 1036, the real file
             // size, and let the image pass.
             write_le32(i.data() + 12, 0xFFFFFF00); // + 1292 = 2^32 + 1036
             write_image(f, i, 0x0C);
         },
         true, -6, "wrong image length!\n"},
        {"signed, no image key", signed_input, false, -7, "error: Signed image need imgkeyfile!\n"},
        {"signed, image key missing",
         [](ImageFiles& f) {
             // The image has to be signed while the key is still good; only then is the key taken
             // away. The rows below spoil their keys in the same order.
             signed_input(f);
             std::remove(f.image_key.c_str());
         },
         true, -1, "open %s/imgkey.pem fail.\n"},
        {"signed, image key unreadable as a key",
         [](ImageFiles& f) {
             signed_input(f);
             write_text(f.image_key, "not a key\n");
         },
         true, -8, ""},
        {"signed, 1024-bit image key",
         [](ImageFiles& f) {
             signed_input(f);
             write_text(f.image_key, pem_pkcs1(test_rsa_key(1024)));
         },
         true, -8, "invalid image key, should be a 2048-bit RSA key.\n"},
        {"output folder missing", [](ImageFiles& f) { f.output = f.dir.file("none/out.bin"); },
         false, -1, "create new image file %s/none/out.bin fail.\n"},
    };
    check_failures(rows, run_enc, true);
}

TEST(SignImage, FailuresInStepOrder) {
    const std::vector<FailureRow> rows = {
        {"no certificate", [](ImageFiles& f) { std::remove(f.cert.c_str()); }, false, -1,
         "open %s/cert.bin fail.\n"},
        {"no image key", [](ImageFiles& f) { std::remove(f.image_key.c_str()); }, false, -1,
         "open %s/imgkey.pem fail.\n"},
        {"no image", [](ImageFiles& f) { std::remove(f.image.c_str()); }, false, -1,
         "open %s/image.bin fail!\n"},
        {"779-byte certificate, signed image",
         [](ImageFiles& f) {
             // Both the certificate size and the signed flag are wrong here, and -2 shows that the
             // certificate is checked first.
             write_file(f.cert, Bytes(779, 0));
             write_image(f, plain_image(768), 0x0C);
         },
         false, -2, "invalid certsize, should 780 bytes.\n"},
        {"image shorter than a header", [](ImageFiles& f) { write_file(f.image, Bytes(5, 0x08)); },
         false, -5, "wrong image length!\n"},
        {"signed, bad crc", [](ImageFiles& f) { write_image(f, plain_image(768), 0x0C, false); },
         false, -3, "already signed image!\n"},
        {"bad crc", [](ImageFiles& f) { write_image(f, plain_image(768), 0x00, false); }, false, -4,
         "image header crc check fail.\n"},
        {"length of a signed image",
         [](ImageFiles& f) {
             // The file has the 2060 bytes of a signed image, but its header gives 768 bytes of
             // code and lacks the signed flag, so only 1024 bytes are accepted.
             Bytes i = plain_image(768 + 1036);
             write_le32(i.data() + 12, 768);
             write_image(f, i, 0x01);
         },
         false, -5, "wrong image length!\n"},
        {"encrypted, no aes key", encrypted_input, false, -6,
         "error: Encrypted image file need enckeyfile\n"},
        {"encrypted, aes key missing",
         [](ImageFiles& f) {
             // Encrypting needs the AES key file, so it can be removed only afterwards.
             encrypted_input(f);
             std::remove(f.aes_key.c_str());
         },
         true, -1, "open %s/aes.bin fail.\n"},
        {"encrypted, 24-byte aes key",
         [](ImageFiles& f) {
             encrypted_input(f);
             write_file(f.aes_key, Bytes(24, 1));
         },
         true, -7, "invalid keysize, should 16 or 32 bytes.\n"},
        {"image key unreadable as a key", [](ImageFiles& f) { write_text(f.image_key, "x\n"); },
         false, -1, ""},
        {"1024-bit image key",
         [](ImageFiles& f) { write_text(f.image_key, pem_pkcs8(test_rsa_key(1024))); }, false, -1,
         "invalid image key, should be a 2048-bit RSA key.\n"},
        {"output folder missing", [](ImageFiles& f) { f.output = f.dir.file("none/out.bin"); },
         false, -1, "create new image file %s/none/out.bin fail.\n"},
    };
    check_failures(rows, run_sign, false);
}

// The input may be named as the output: it is read whole first and replaced
// at once. A write that fails leaves the old file as it was.
TEST(SignImage, OutputReplacesInputOnlyWhenComplete) {
    ImageFiles f;
    const Bytes input = plain_image(768);
    write_file(f.image, input);

    // Room for the temporary's first kilobyte only.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the
    // write fail with an error that signimage can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. The signed
    // image needs 2060 bytes and cannot fit.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    const int failed =
        image::signimage(f.cert.c_str(), f.image_key.c_str(), f.image.c_str(), f.image.c_str(), nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    // The limit and the signal handler belong to the whole process, so both are restored before
    // any check runs and before later tests write files.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(log, "write new image file fail.\n");
    EXPECT_EQ(read_file(f.image), input);
    EXPECT_EQ(f.entries(), 5u); // the five inputs; no temporary is left

    // With the limit lifted, the same call succeeds in place, which shows that the failed attempt
    // left a usable input.
    ASSERT_EQ(
        image::signimage(f.cert.c_str(), f.image_key.c_str(), f.image.c_str(), f.image.c_str(), nullptr),
        0);
    const Bytes out = read_file(f.image);
    ASSERT_EQ(out.size(), 2060u);
    EXPECT_TRUE(image_signature_ok(test_rsa_key(), out.data(), 1804, out.data() + 1804));
}

// A slip in the output path must not overwrite a key: the key files are
// refused as outputs, whichever operation and whichever key.
TEST(SignEncImage, OutputNamingAKeyFileIsRefused) {
    ImageFiles f;
    write_file(f.image, plain_image(768));
    const Bytes aes_before = read_file(f.aes_key);
    const Bytes key_before = read_file(f.image_key);
    const struct {
        const char* what;
        bool sign;
        std::string output;
    } rows[] = {
        {"signimage onto the image key", true, f.image_key},
        {"signimage onto the AES key", true, f.aes_key},
        {"encimage onto the AES key", false, f.aes_key},
        {"encimage onto the image key", false, f.image_key},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        f.output = row.output;
        // Both operations get both key paths, although this plain image needs no optional key. The
        // output must be refused even when it names a key that would not be used.
        const Outcome r =
            row.sign ? run_sign(f, f.aes_key.c_str()) : run_enc(f, f.image_key.c_str());
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(r.log, "error: output " + row.output + " is a key file\n");
    }
    // The rows share one fixture, so comparing after the loop covers all of them: a key
    // overwritten by any row would show here.
    EXPECT_EQ(read_file(f.aes_key), aes_before);
    EXPECT_EQ(read_file(f.image_key), key_before);
}

TEST(EncImage, DevicesAreWrittenDirectly) {
    ImageFiles f;
    write_file(f.image, plain_image(768));
    // Opening /dev/full works but writing to it reports a full disk, hence the write message and
    // not the one for creating the file. /dev/null accepts everything, so the same call succeeds
    // there.
    f.output = "/dev/full";
    const Outcome r = run_enc(f, nullptr);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.log, "write new image file fail.\n");
    f.output = "/dev/null";
    EXPECT_EQ(run_enc(f, nullptr).code, 0);
}

} // namespace
} // namespace varnolt
