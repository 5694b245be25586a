// The public exponents a key may be generated with: the command line takes
// the back-end's list, no more and no less. Keys are read back with OpenSSL.
#include "keys/key_tool_support.h"
#include "support/program_runner.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace varnolt {
namespace {

TEST(GenerationExponents, TheCommandLineTakesTheBackEndsList) {
    struct Case {
        const char* exponent;
        int status;
        unsigned long written_e; // 0: no key file
    };
    const Case cases[] = {
        {"5", 0, 5}, {"17", 0, 17}, {"257", 0, 257}, {"1", 65, 0}, {"7", 65, 0}, {"65539", 65, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exponent);
        test::TempDir dir;
        const test::ProgramResult r =
            test::run_program({VARNOLT_CLI_PATH, "genrsakey", c.exponent, "k.pem"}, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.written_e == 0) {
            EXPECT_FALSE(test::file_exists(dir.file("k.pem")));
            EXPECT_EQ(r.out, "");
            continue;
        }
        const std::string pem = test::read_text(dir.file("k.pem"));
        ossl::BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
        ossl::PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(key);
        BIGNUM* e = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e), 1);
        ossl::BignumPtr owned(e);
        EXPECT_EQ(BN_get_word(e), c.written_e);
        EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
    }
}

} // namespace
} // namespace varnolt
