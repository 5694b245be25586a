// inspect, verify and decrypt in-process, on what a user may hand them: files
// that hold no image, boards with no key hash burnt, images forged with a
// public exponent of 1, and decrypt pointed at its own input.
#include "cli/cli.h"
#include "support/cli_in_process.h"
#include "common/ossl.h"
#include "support/test_support.h"

#include "support/image_states.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

using test::State;

using Result = test::CliResult;

// No working folder is passed, so the tests below name files by the paths that TempDir::file
// gives.
Result run(const std::vector<std::string>& args) {
    return test::run_in_process(args);
}

// Used for failure messages, where it tells which command of a table failed. The trailing space
// does no harm there.
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args)
        s += a + ' ';
    return s;
}

// A plain substring search, so a match may sit anywhere in the text, and an empty part is found in
// any text. Expectations that must hit one report line therefore carry its verdict, check name and
// column spacing.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// inspect: files without an image header

// Two erase units of `unit` bytes, each starting with the burn header, in
// front of `data`.
Bytes behind_burn_header(const Bytes& data, uint32_t unit) {
    // The checksum covers bytes 0 to 27, so it is stamped after the magic and the length, and the
    // finished 32 bytes are copied last. With unit = 64 the copies sit at 0 and 64 and the data
    // starts at 128, the offset the inspect test expects. A unit below 32 would make the copies
    // overlap.
    Bytes file(2 * unit, 0xFF);
    write_le32(file.data(), 0x4F524448); // "HDRO"
    write_le32(file.data() + 4, 2 * unit);
    write_le32(file.data() + 28, test::reference_checksum(file.data(), 28));
    std::copy(file.begin(), file.begin() + 32, file.begin() + unit);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Separates two outcomes. A file in which no header is recognised exits with 1, yet still gets a
// report. A file where either the magic or the checksum still holds counts as an image, exits with
// 0 and has its fault shown in the report.
TEST(InspectCommand, SaysWhenNoImageHeaderIsFound) {
    test::TempDir dir;
    const test::ImageSet& set = test::image_set();
    // The noise comes from a fixed formula, so each run sees the same bytes and a failure can be
    // repeated.
    Bytes random(1000);
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = uint8_t((i * 2654435761u) >> 13);
    Bytes damaged = set.plain; // magic right, header_crc wrong
    // Byte 100 lies inside the range 0 to 187 that header_crc covers, and the stored checksum at
    // 188 is left alone, so the two no longer agree.
    damaged[100] ^= 0x01;
    Bytes renamed = set.plain; // magic wrong, header_crc stamped: signimage takes it
    write_le32(renamed.data(), 0x12345678);
    // Stamped after the magic is overwritten, because the checksum includes bytes 0 to 3. Done the
    // other way round, neither magic nor checksum would hold and the file would count as no image.
    write_le32(renamed.data() + 188, test::reference_checksum(renamed.data(), 188));
    const std::string pem = test::pem_pkcs8(test::test_rsa_key());
    const Bytes text_file(300, 'x');
    struct Case {
        const char* name;
        Bytes file;
        int status;
        const char* report; // in the text report
    } const cases[] = {
        {"random", random, 1, "image: none: no image header at offset 0"},
        {"empty", Bytes(), 1, "image: none: 0 bytes"},
        {"pem key", Bytes(pem.begin(), pem.end()), 1, "image: none: no image header"},
        {"text", text_file, 1, "image: none: no image header"},
        {"burn image of random bytes", behind_burn_header(random, 64), 1,
         "image: none: no image header at offset 128"},
        {"damaged image", damaged, 0, "header_crc"},
        {"image without magic", renamed, 0, "magic            0x12345678 not \"IMGH\""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("file.bin");
        test::write_file(path, c.file);
        const Result r = run({"inspect", path});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_TRUE(has(r.out, c.report)) << c.name << "\n" << r.out;
        // The JSON form must exit with the same status as the text form, so a script can use
        // either.
        const Result j = run({"inspect", path, "--json"});
        EXPECT_EQ(j.status, c.status) << c.name;
        if (c.status == 0) {
            // Reported field by field, the damage shown.
            EXPECT_TRUE(has(r.out, "code_length")) << c.name;
            EXPECT_TRUE(has(j.out, "\"image_header_found\": true")) << c.name << j.out;
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            // None of the header fields may be printed here, since values read from noise would
            // look like real ones. The reason goes to stderr while the report itself stays on
            // stdout.
            EXPECT_FALSE(has(r.out, "code_length")) << c.name << "\n" << r.out;
            EXPECT_TRUE(has(r.err, "holds no image header")) << c.name << "\n" << r.err;
            EXPECT_TRUE(has(j.out, "\"image_header_found\": false")) << c.name << j.out;
            EXPECT_TRUE(has(j.out, "\"header\": null")) << c.name << j.out;
            EXPECT_TRUE(has(j.err, "holds no image header")) << c.name;
        }
    }
    // verify says so too, and fails whatever the flags bits of the noise.
    for (uint8_t flags : {0x00, 0x1C}) {
        // Byte 4 is the low byte of the flags word. Changing it makes the noise claim different
        // image states, and neither may turn the missing header into a pass. The case table above
        // holds its own copy of the noise, so it is not affected.
        random[4] = flags;
        test::write_file(dir.file("noise.bin"), random);
        const Result v = run({"verify", dir.file("noise.bin")});
        EXPECT_EQ(v.status, 1) << int(flags) << v.err;
        EXPECT_TRUE(has(v.out, "state: no image header\n")) << int(flags) << v.out;
        EXPECT_TRUE(has(v.out, "FAIL header_crc")) << int(flags) << v.out;
    }

    // The damage is named.
    test::write_file(dir.file("damaged.bin"), damaged);
    // The report has to show both the stored checksum and the one that bytes 0 to 187 really give.
    EXPECT_TRUE(has(run({"inspect", dir.file("damaged.bin")}).out, "header_crc       0x"));
    EXPECT_TRUE(has(run({"inspect", dir.file("damaged.bin")}).out, "differs: bytes 0-187 give"));
}

// ---------------------------------------------------------------------------
// verify without a key hash

struct ImageFiles {
    // Must stay the first member: hash and aes are initialised from dir.file, and members are
    // built in the order they are declared.
    test::TempDir dir;
    std::string hash = dir.file("root.hash");
    std::string aes = dir.file("aes.bin");

    // Writes the shared image set to disk, one file per state plus three variants of the signed
    // image. Each variant starts from a fresh copy, so the set itself stays unchanged for other
    // tests.
    ImageFiles() {
        const test::ImageSet& set = test::image_set();
        test::write_file(hash, set.key_hash);
        test::write_file(aes, Bytes(set.aes_key.begin(), set.aes_key.end()));
        for (State s : {State::Plain, State::Signed, State::Encrypted, State::SignedThenEncrypted,
                        State::EncryptedThenSigned})
            test::write_file(image(s), set.image(s));
        Bytes tampered = set.signed_image;
        // The code starts at 256, behind the header. One flipped bit there breaks the two checks
        // that cover the code and leaves the certificate intact, which is why the test below
        // expects exactly 2 of 6 checks to fail.
        tampered[256 + 5] ^= 1; // in the code: the image signature and code_crc fail
        test::write_file(dir.file("tampered.bin"), tampered);
        Bytes other_root = set.signed_image;
        // The certificate follows the code at 256 + code_length. Its root key fields start at 264,
        // after 4 leading bytes and 260 bytes of image key, so offset 300 is byte 36 of the root
        // modulus.
        other_root[256 + set.code_length + 300] ^= 1; // root modulus: its signature fails
        test::write_file(dir.file("other_root.bin"), other_root);
        test::write_file(dir.file("burn.bin"), test::burn_image(set.signed_image, 4096));
    }
    // The constructor and the tests both go through this function, so the name a state is written
    // under and the name it is read from cannot drift apart.
    std::string image(State s) const {
        return dir.file(std::string(test::state_label(s)) + ".bin");
    }
};

// A check that was skipped must not fail the run, but must be named in the report. The closing
// line also differs: "every check made holds" when something was left out, "every check holds"
// when the key hash was given.
TEST(VerifyCommand, WithoutKeyHashRunsEveryOtherCheck) {
    ImageFiles f;
    const std::string skip_hash = "SKIP key_hash        not checked (no --key-hash given)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out; // each in the report
    } const cases[] = {
        {{"verify", f.image(State::Signed)},
         0,
         {skip_hash, "PASS cert_signature", "PASS image_signature", "PASS code_crc",
          "result: PASS, every check made holds"}},
        {{"verify", f.image(State::Plain)},
         0,
         {skip_hash, "SKIP image_signature not checked: the image is not signed",
          "SKIP cert_signature", "PASS header_crc", "result: PASS"}},
        {{"verify", f.image(State::Encrypted), "--aes-key", f.aes},
         0,
         {skip_hash, "PASS code_tag", "SKIP image_signature", "result: PASS"}},
        {{"verify", f.image(State::SignedThenEncrypted), "--aes-key", f.aes},
         0,
         {skip_hash, "PASS image_signature", "result: PASS"}},
        {{"verify", f.image(State::EncryptedThenSigned), "--aes-key", f.aes},
         0,
         {skip_hash, "PASS cert_signature", "result: PASS"}},
        {{"verify", f.dir.file("burn.bin")}, 0, {"PASS burn_crc", skip_hash, "result: PASS"}},
        // The checks that need no key hash still fail what they should.
        {{"verify", f.dir.file("tampered.bin")},
         1,
         {skip_hash, "FAIL image_signature", "FAIL code_crc", "result: FAIL, 2 of 6 checks fail"}},
        {{"verify", f.dir.file("other_root.bin")},
         1,
         {skip_hash, "FAIL cert_signature", "result: FAIL"}},
        // With a key hash an unsigned image fails as before.
        {{"verify", f.image(State::Plain), "--key-hash", f.hash},
         1,
         {"FAIL key_hash        image is not signed", "FAIL image_signature",
          "result: FAIL, 4 of 7 checks fail"}},
        {{"verify", f.image(State::Signed), "--key-hash", f.hash},
         0,
         {"PASS key_hash", "result: PASS, every check holds"}},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err << r.out;
        for (const auto& line : c.out)
            EXPECT_TRUE(has(r.out, line)) << joined(c.args) << ": " << line << "\n" << r.out;
        // None of these cases may point at earlier failures, not even those that fail: their
        // skipped checks were skipped for want of a key hash or a signature. The next test covers
        // the opposite case.
        EXPECT_FALSE(has(r.out, "see the failures above")) << joined(c.args) << "\n" << r.out;
        // A failed check is a result and belongs in the report on stdout, so stderr stays empty
        // even when the status is 1.
        EXPECT_EQ(r.err, "") << joined(c.args);
    }

    // In JSON a skipped check is a result of its own, and the overall "passed" stays true beside
    // it.
    const Result j = run({"verify", "--json", f.image(State::Plain)});
    EXPECT_EQ(j.status, 0) << j.err;
    for (const char* fact :
         {"\"result\": \"SKIP\"", "\"outcome\": \"skipped\"", "\"passed\": true"})
        EXPECT_TRUE(has(j.out, fact)) << fact << "\n" << j.out;
}

// "not checked ... (see the failures above)" only follows a failure.
TEST(VerifyCommand, PointsAtFailuresAboveOnlyWhenThereAreSome) {
    ImageFiles f;
    const test::ImageSet& set = test::image_set();
    // One extra byte at the end makes the size check fail, and checks that are then not made have
    // a real failure above to point at.
    Bytes longer = set.signed_image;
    longer.push_back(0);
    test::write_file(f.dir.file("longer.bin"), longer);
    const Result r = run({"verify", f.dir.file("longer.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "FAIL size")) << r.out;
    EXPECT_TRUE(has(r.out, "(see the failures above)")) << r.out;
}

// ---------------------------------------------------------------------------
// Forged signatures with the public exponent 1

// EMSA-PKCS1-v1_5 with the SHA-256 DigestInfo (RFC 8017, 9.2), big-endian.
Bytes padded_digest(const Bytes& digest) {
    static const uint8_t kDigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x01, 0x05, 0x00, 0x04, 0x20};
    // The block is filled from both ends. With 19 bytes of DigestInfo and a 32-byte digest, t is
    // 51: the zero separator lands at 204, DigestInfo at 205 and the digest at 224, leaving 0xFF
    // in bytes 2 to 203. The digest must be 32 bytes long, because its place is fixed at 32 from
    // the end.
    Bytes em(256, 0xFF);
    em[0] = 0x00;
    em[1] = 0x01;
    const size_t t = sizeof kDigestInfo + digest.size();
    em[em.size() - t - 1] = 0x00;
    std::copy(kDigestInfo, kDigestInfo + sizeof kDigestInfo, em.end() - std::ptrdiff_t(t));
    std::copy(digest.begin(), digest.end(), em.end() - 32);
    return em;
}

// An RSA public key with e = 1 and the modulus `n_le`, through OpenSSL.
ossl::PkeyPtr public_key_e1(const uint8_t* n_le) {
    // Expects 256 bytes, least significant first. Both numbers are declared outside the block
    // below because the builder refers to them until OSSL_PARAM_BLD_to_param has run. If any step
    // fails, key stays null and the caller gets an empty pointer.
    ossl::BignumPtr n(BN_lebin2bn(n_le, 256, nullptr));
    ossl::BignumPtr e(BN_new());
    ossl::ParamBldPtr bld(OSSL_PARAM_BLD_new());
    EVP_PKEY* key = nullptr;
    if (n && e && bld && BN_set_word(e.get(), 1) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1) {
        ossl::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
        ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        if (params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1)
            EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get());
    }
    return ossl::PkeyPtr(key);
}

// A signer of the forged image: a real key, or a made-up odd modulus with
// e = 1, whose "signature" of a digest is the padded digest itself.
struct Signer {
    // Borrowed: Signer never frees the key. When it is null, pattern supplies the modulus;
    // otherwise pattern is ignored.
    EVP_PKEY* key; // null: forged
    uint8_t pattern;

    // Gives the 260 bytes as the certificate stores them: a 256-byte modulus, then a 4-byte
    // exponent, both little-endian.
    Bytes n_e_le() const {
        Bytes out(260, 0);
        if (key == nullptr) {
            for (size_t i = 0; i < 256; ++i)
                out[i] = uint8_t(pattern ^ i);
            // Byte 0 is the least significant, so this makes the modulus odd, as OpenSSL's modular
            // arithmetic needs. The most significant byte is pattern ^ 0xFF, 0xC3 for pattern 0x3C
            // and 0x5A for 0xA5. Either is larger than the leading 0x00 of a padded digest, so the
            // digest is smaller than the modulus and is not changed by the reduction.
            out[0] |= 1;
            write_le32(out.data() + 256, 1);
            return out;
        }
        Bytes n = test::key_number_be(key, "n");
        Bytes e = test::key_number_be(key, "e");
        // The key's numbers come most significant byte first and are reversed to fit the
        // certificate. An exponent shorter than 4 bytes, such as 65537 in three, leaves the zeros
        // already in out as its upper bytes. A modulus over 256 bytes would not fit.
        std::reverse_copy(n.begin(), n.end(), out.begin());
        std::reverse_copy(e.begin(), e.end(), out.begin() + 256);
        return out;
    }
    // Big-endian, as RFC 8017 gives it.
    Bytes sign(const Bytes& digest) const {
        // Verification raises the signature to the power e. With e = 1 that returns the signature
        // itself, so the padded digest passes as its own signature without a private key.
        if (key == nullptr)
            return padded_digest(digest);
        Bytes signature = test::rsassa_sign_digest(key, digest.data());
        EXPECT_EQ(signature.size(), 256u);
        // EXPECT_EQ records a wrong length but goes on, so the size is forced to 256 to keep the
        // certificate offsets valid for the rest of the test.
        signature.resize(256);
        return signature;
    }
};

struct Forged {
    Bytes image;
    Bytes key_hash; // of the certificate's root key fields
};

// The plain test image signed (flags 0x0C, header_crc restamped) with a
// certificate of `image_key` signed by `root`.
Forged forge(const Signer& root, const Signer& image_key) {
    // The order matters, because each digest covers what was written before it. The flags come
    // first, then header_crc, then the certificate with its own signature, and last the image
    // signature over header, code and the whole certificate. Changing an earlier part afterwards
    // would break the signatures over it.
    Forged f;
    f.image = test::image_set().plain;
    write_le32(f.image.data() + 4, 0x0C);
    write_le32(f.image.data() + 188, test::reference_checksum(f.image.data(), 188));
    Bytes cert = {0x02, 0x03, 0x43, 0x4D};
    const Bytes image_fields = image_key.n_e_le();
    const Bytes root_fields = root.n_e_le();
    cert.insert(cert.end(), image_fields.begin(), image_fields.end());
    cert.insert(cert.end(), root_fields.begin(), root_fields.end());
    // At this point cert holds 4 + 260 + 260 = 524 bytes, exactly the part the root signs.
    const Bytes cert_signature = root.sign(test::sha256_of(cert.data(), cert.size()));
    // Signatures are made big-endian and stored little-endian, hence the reverse iterators here
    // and for the image signature.
    cert.insert(cert.end(), cert_signature.rbegin(), cert_signature.rend());
    f.image.insert(f.image.end(), cert.begin(), cert.end());
    const Bytes signature = image_key.sign(test::sha256_of(f.image.data(), f.image.size()));
    f.image.insert(f.image.end(), signature.rbegin(), signature.rend());
    // Taken from the root key actually placed in the certificate, forged or real, so the key hash
    // given to verify belongs to this image and the signature checks have to decide.
    f.key_hash = test::sha256_of(root_fields.data(), root_fields.size());
    return f;
}

// Whether OpenSSL's verification takes the certificate's signature (`root`)
// or the image signature, with e = 1 and the modulus the certificate names.
bool accepted_with_e1(const Bytes& image, bool root) {
    // The trailer is 524 signed certificate bytes, the 256-byte certificate signature and the
    // 256-byte image signature, 1036 in all. From its start the image key is at 4, the root key at
    // 264, and the signatures at 524 and 780. The image must be at least that long, or the
    // subtraction wraps.
    const size_t cert = image.size() - 1036;
    const size_t start = root ? cert : 0;
    const size_t signature = root ? cert + 524 : cert + 780;
    const ossl::PkeyPtr key = public_key_e1(image.data() + (root ? cert + 264 : cert + 4));
    Bytes big_endian(image.begin() + std::ptrdiff_t(signature),
                     image.begin() + std::ptrdiff_t(signature) + 256);
    std::reverse(big_endian.begin(), big_endian.end());
    // Each signature covers everything from start up to itself: 524 bytes for the certificate, and
    // the whole file except its last 256 bytes for the image.
    const Bytes digest = test::sha256_of(image.data() + start, signature - start);
    return key && test::verify_digest_signature(key.get(), digest.data(), big_endian.data(),
                                                big_endian.size());
}

// Tries the exponent in the root key, in the image key and in both. The mixed cases also expect a
// PASS for the signature made with a real key, which shows that each signature is judged by its
// own exponent.
TEST(VerifyCommand, FailsSignaturesMadeWithExponentOne) {
    test::TempDir dir;
    const Signer real_root{test::test_rsa_key(2048, 65537, 0), 0};
    const Signer real_image{test::test_rsa_key(2048, 65537, 1), 0};
    const Signer forged_root{nullptr, 0x3C};
    const Signer forged_image{nullptr, 0xA5};
    struct Case {
        const char* name;
        Signer root, image_key;
        std::vector<std::string> failing;
    } const cases[] = {
        {"root and image key e = 1",
         forged_root,
         forged_image,
         {"FAIL cert_signature  root_e 1 is not a usable public exponent",
          "FAIL image_signature image_e 1 is not a usable public exponent"}},
        {"image key e = 1 under the real root",
         real_root,
         forged_image,
         {"PASS cert_signature", "FAIL image_signature image_e 1 is not a usable"}},
        {"root e = 1 over the real image key",
         forged_root,
         real_image,
         {"FAIL cert_signature  root_e 1 is not a usable", "PASS image_signature"}},
    };
    for (const auto& c : cases) {
        const Forged f = forge(c.root, c.image_key);
        // OpenSSL itself takes every forged signature: only the exponent
        // rule stands between it and the boot ROM.
        if (c.root.key == nullptr) {
            // Also guards the test itself: if forge built a malformed signature, verify would
            // reject the image for another reason and the case would prove nothing about the
            // exponent.
            EXPECT_TRUE(accepted_with_e1(f.image, true)) << c.name;
        }
        if (c.image_key.key == nullptr) {
            EXPECT_TRUE(accepted_with_e1(f.image, false)) << c.name;
        }

        const std::string path = dir.file("forged.bin");
        const std::string hash = dir.file("forged.hash");
        test::write_file(path, f.image);
        test::write_file(hash, f.key_hash);
        // The verdict must be the same with and without the key hash, so a matching hash cannot
        // make up for an unusable exponent.
        for (const auto& args : {std::vector<std::string>{"verify", path},
                                 std::vector<std::string>{"verify", path, "--key-hash", hash}}) {
            const Result r = run(args);
            EXPECT_EQ(r.status, 1) << c.name << ": " << joined(args) << "\n" << r.out;
            for (const auto& line : c.failing)
                EXPECT_TRUE(has(r.out, line)) << c.name << ": " << line << "\n" << r.out;
            EXPECT_TRUE(has(r.out, "result: FAIL")) << c.name;
        }
        const Result j = run({"verify", "--json", path});
        // JSON readers get a separate outcome for this, so they can tell it from a signature that
        // does not match.
        EXPECT_TRUE(has(j.out, "\"outcome\": \"weak-exponent\"")) << c.name << "\n" << j.out;
        EXPECT_TRUE(has(j.out, "\"passed\": false")) << c.name;
    }
}

// ---------------------------------------------------------------------------
// decrypt: nothing lost

TEST(DecryptCommand, RefusesToReplaceItsInputs) {
    ImageFiles f;
    const test::ImageSet& set = test::image_set();
    const std::string enc = f.image(State::Encrypted);
    const std::string alias = f.dir.file("alias.bin");
    // A hard link is a second name for the same file. Comparing path strings would miss it, and
    // writing to the alias would destroy the input, so the command has to recognise the file
    // itself.
    ASSERT_EQ(::link(enc.c_str(), alias.c_str()), 0);
    Bytes no_header(400, 0x10); // FLAG_ENCRYPTED, but neither magic nor header_crc
    test::write_file(f.dir.file("noise.bin"), no_header);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } const cases[] = {
        {{"decrypt", enc, f.aes, enc}, 65, "OUT names the input image"},
        {{"decrypt", enc, f.aes, alias}, 65, "OUT names the input image"},
        {{"decrypt", enc, f.aes, f.aes}, 65, "OUT names the AES key file"},
        {{"decrypt", f.dir.file("noise.bin"), f.aes, f.dir.file("out.bin")},
         1,
         "holds no image header"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << joined(c.args) << "\n" << r.err;
        // Checked after each case on the same files. An exit status alone would not show that an
        // input had been truncated or overwritten before the command gave up.
        EXPECT_EQ(test::read_file(enc), set.encrypted) << joined(c.args);
        EXPECT_EQ(test::read_file(f.aes), Bytes(set.aes_key.begin(), set.aes_key.end()));
        // Matters for the last case, the one that names out.bin: a refused decrypt must not leave
        // an output file behind.
        EXPECT_FALSE(test::file_exists(f.dir.file("out.bin")));
    }
}

} // namespace
} // namespace varnolt
