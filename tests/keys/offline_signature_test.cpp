// Offline signing: the bytes to be signed are the digest that
// `openssl pkeyutl -pkeyopt digest:sha256` signs, and a signature made
// elsewhere is taken in either byte order only when it verifies.
#include "common/reason.h"
#include "keys/offline_signature.h"
#include "keys/signing_key.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace varnolt {
namespace {

using keys::SignatureFileCheck;

// Signed as it stands: the tests here use these 32 bytes as the digest and hash no message first.
const uint8_t kDigest[32] = {0xa5, 0x5a, 0x00, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12,
                             0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c};

// What `openssl pkeyutl -sign -pkeyopt digest:sha256` writes.
using test::public_pem;
using test::rsassa_sign_digest;

Bytes reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

TEST(OfflineSignature, SignatureFilesAreCheckedBeforeUse) {
    EVP_PKEY* key = test::test_rsa_key();
    // A second key of the same size, so a signature made with it has the right length and can be
    // refused only by verification.
    EVP_PKEY* other = test::test_rsa_key(2048, 65537, 1);
    const Bytes good = rsassa_sign_digest(key, kDigest);
    Bytes flipped = good;
    flipped[7] ^= 0x40;
    uint8_t other_digest[32];
    std::copy(kDigest, kDigest + 32, other_digest);
    other_digest[31] ^= 1;
    // The reason is looked for as part of the message, and an empty one is found in any text, so
    // the Ok rows leave the message unchecked. A file that is too long is reported as "more than
    // the 256 bytes", without its exact size, while a short one is reported with its 255 bytes.
    struct Case {
        const char* what;
        Bytes file; // empty: no file at all
        SignatureFileCheck check;
        const char* reason;
    } cases[] = {
        {"pkeyutl's big-endian output", good, SignatureFileCheck::Ok, ""},
        {"the stored byte-reversed form", reversed(good), SignatureFileCheck::Ok, ""},
        {"one bit changed", flipped, SignatureFileCheck::Mismatch,
         "not a signature of these bytes"},
        {"another key's signature", rsassa_sign_digest(other, kDigest),
         SignatureFileCheck::Mismatch, "not a signature of these bytes"},
        {"another digest's signature", rsassa_sign_digest(key, other_digest),
         SignatureFileCheck::Mismatch, "not a signature of these bytes"},
        {"one byte short", Bytes(good.begin(), good.end() - 1), SignatureFileCheck::WrongSize,
         "255 bytes, not the 256 bytes"},
        {"one byte long",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         SignatureFileCheck::WrongSize, "more than the 256 bytes"},
        {"no file", {}, SignatureFileCheck::Unreadable, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row; otherwise the "no file" row would find the signature written
        // by the row before it.
        test::TempDir dir;
        const std::string path = dir.file("sig.bin");
        if (!c.file.empty())
            test::write_file(path, c.file);
        Reason why;
        uint8_t stored[256] = {};
        EXPECT_EQ(keys::read_signature_file(path, key, kDigest, stored, why), c.check);
        const std::string reason = why.text();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        if (c.check == SignatureFileCheck::Ok) {
            // Both byte orders must end up in the same stored form, least significant byte first:
            // the big-endian file is reversed and the other is taken as it is.
            EXPECT_EQ(Bytes(stored, stored + 256), reversed(good));
        } else {
            EXPECT_NE(reason.find(path), std::string::npos) << reason;
        }
    }
}

TEST(OfflineSignature, PublicKeyFilesGiveTheKeyToCheckWith) {
    EVP_PKEY* key = test::test_rsa_key();
    // PkeyPtr owns this key. Its PEM block has the right label, so only the key type can get it
    // refused.
    ossl::PkeyPtr ec(EVP_EC_gen("P-256"));
    struct Case {
        const char* what;
        std::string text;
        const char* reason; // empty: accepted
    } cases[] = {
        {"RSA public key", public_pem(key), ""},
        {"EC public key", public_pem(ec.get()), "not an RSA key"},
        {"private key file", test::pem_pkcs8(key), "no \"PUBLIC KEY\" PEM block"},
        {"nothing", "", "no \"PUBLIC KEY\" PEM block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reason why;
        // "root.pub" is only a label for messages: the text is passed in memory and no such file
        // is written.
        const keys::SigningKey read = keys::import_public_key_file(
            reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), "root.pub", &why);
        const std::string reason = why.text();
        if (*c.reason == '\0') {
            ASSERT_TRUE(read) << reason;
            EXPECT_FALSE(read.can_sign());
            // EVP_PKEY_eq returns 0 or a negative number when the keys do not match, so its result
            // is compared with 1 instead of being taken as true.
            EXPECT_EQ(EVP_PKEY_eq(read.key(), key), 1);
            uint8_t stored[256];
            Reason unread;
            // A missing signature file must be reported as such with the imported key too; stored
            // is not read afterwards and so needs no initial value.
            EXPECT_EQ(
                keys::read_signature_file("/nonexistent", read.key(), kDigest, stored, unread),
                SignatureFileCheck::Unreadable);
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(reason.find("root.pub: "), std::string::npos) << reason;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

} // namespace
} // namespace varnolt

namespace varnolt {
namespace {

using keys::SignStep;

TEST(OfflineSignature, FinishingASignatureTakesOneOfThreeWays) {
    EVP_PKEY* key = test::test_rsa_key();
    const Bytes good = rsassa_sign_digest(key, kDigest);
    const std::string private_pem = test::pem_pkcs8(key);
    const std::string public_text = public_pem(key);
    // The two pointers choose the way: with both null the key signs here, tbs has the digest
    // written out for signing elsewhere, and signature has a finished signature checked and
    // stored. No row sets both.
    struct Case {
        const char* what;
        bool public_only;
        const char* tbs;       // file name in the folder, or null
        const char* signature; // file name in the folder, or null
        Bytes signature_bytes;
        SignStep step;
        const char* reason; // "" for none
    } cases[] = {
        {"signed here", false, nullptr, nullptr, {}, SignStep::Signed, ""},
        {"a public key cannot sign here",
         true,
         nullptr,
         nullptr,
         {},
         SignStep::SignFailed,
         "a public key cannot sign"},
        {"to be signed written", true, "tbs.bin", nullptr, {}, SignStep::ToBeSignedWritten, ""},
        {"to be signed not creatable",
         true,
         "no/such/folder/tbs.bin",
         nullptr,
         {},
         SignStep::ToBeSignedCreateFailed,
         "no/such/folder/tbs.bin"},
        {"signature made elsewhere", true, nullptr, "sig.bin", good, SignStep::Signed, ""},
        {"wrong signature", true, nullptr, "sig.bin", Bytes(256, 0x33), SignStep::SignatureRefused,
         "not a signature of these bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string& text = c.public_only ? public_text : private_pem;
        const SecureBytes file(text.begin(), text.end());
        Reason opened;
        // The true admits public key files, without which the public-only rows would stop at the
        // ASSERT. No key.pem is written: the key comes from the bytes in file.
        const keys::SigningKey signer =
            keys::key_from_file(file, dir.file("key.pem"), true, &opened);
        ASSERT_TRUE(signer) << opened.text();
        keys::OfflineSigning how;
        // how is given only pointers, so tbs and sig must live until finish_signature returns; the
        // c_str() of a temporary would dangle.
        const std::string tbs = c.tbs ? dir.file(c.tbs) : "";
        const std::string sig = c.signature ? dir.file(c.signature) : "";
        if (c.tbs)
            how.to_be_signed = tbs.c_str();
        if (c.signature) {
            how.signature = sig.c_str();
            test::write_file(sig, c.signature_bytes);
        }
        uint8_t stored[256] = {};
        unsigned long error = 0;
        Reason why;
        EXPECT_EQ(keys::finish_signature(signer, how, kDigest, stored, error, why), c.step);
        const std::string reason = why.text();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Only a failed signing attempt sets error; a refused signature or an output that cannot
        // be created leaves it 0 and is told by the step and the reason.
        EXPECT_EQ(error != 0, c.step == SignStep::SignFailed);
        if (c.step == SignStep::Signed) {
            // For the row signed here this relies on a second signing of the same digest with the
            // same key giving the same bytes as good.
            EXPECT_EQ(Bytes(stored, stored + 256), reversed(good));
        }
        if (c.step == SignStep::ToBeSignedWritten) {
            // The file holds the 32 raw digest bytes, with no header or encoding around them.
            EXPECT_EQ(test::read_file(tbs), Bytes(kDigest, kDigest + 32));
        } else if (c.tbs) {
            EXPECT_FALSE(test::file_exists(tbs));
        }
    }
}

// One public key file is offered twice and only the flag differs, so acceptance and an empty
// reason must both follow public_allowed.
TEST(OfflineSignature, PublicKeyFilesOnlyWhereASignatureIsChecked) {
    EVP_PKEY* key = test::test_rsa_key();
    const std::string text = public_pem(key);
    const SecureBytes file(text.begin(), text.end());
    for (const bool public_allowed : {false, true}) {
        SCOPED_TRACE(public_allowed);
        Reason why;
        const keys::SigningKey read =
            keys::key_from_file(file, "rotkpub.pem", public_allowed, &why);
        EXPECT_EQ(bool(read), public_allowed);
        const std::string reason = why.text();
        EXPECT_EQ(reason.empty(), public_allowed) << reason;
    }
}

} // namespace
} // namespace varnolt
