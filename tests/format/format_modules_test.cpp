// The format modules against their bytes: known answers of the boot ROM's
// tool chain, and OpenSSL as the independent judge of signatures.
#include "common/failure_reason.h"
#include "format/aes_key.h"
#include "format/boot_config.h"
#include "format/burn_header.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "support/test_support.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace varnolt::format {
namespace {

// Burn headers of Part-style examples: G = 4096, with and without SPI NAND.
TEST(BurnHeader, WritesTheKnownHeaderAndReadsItBack) {
    struct Row {
        uint32_t pagesize;
        uint32_t pagespblock;
        uint32_t burn_crc; // known answer
    };
    const Row rows[] = {{kNoPageGeometry, kNoPageGeometry, 0x998173FB}, {2048, 64, 0x7C5DFED8}};
    for (const Row& r : rows) {
        Bytes file(2 * 4096 + kHeaderSize, 0x00);
        write_burn_header(file.data(), 0x2000, r.pagesize, r.pagespblock);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "HDRO");
        EXPECT_EQ(read_le32(file.data() + 4), 0x2000u);
        EXPECT_TRUE(std::all_of(file.begin() + 16, file.begin() + 28,
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(read_le32(file.data() + 28), r.burn_crc) << r.pagesize;

        std::copy(file.begin(), file.begin() + kBurnHeaderSize, file.begin() + 4096);
        const LocatedImage where = locate_image(file.data(), file.size());
        EXPECT_TRUE(where.is_burn_image);
        EXPECT_TRUE(where.burn.crc_ok());
        EXPECT_TRUE(where.burn.copy_ok);
        EXPECT_EQ(where.burn.pagesize, r.pagesize);
        EXPECT_EQ(where.burn.pagespblock, r.pagespblock);
        EXPECT_EQ(where.offset, 0x2000u);
        EXPECT_EQ(where.size, kHeaderSize);
    }
}

TEST(BootConfig, EmmcCfgPacksAndUnpacks) {
    struct Row {
        uint32_t drv_delay, sample_delay;
        bool clk_drv_div, clk_div;
        uint32_t word;
    };
    const Row rows[] = {
        {5, 3, true, true, 0x00506120}, // known answer: bus width 4, delays 5 and 3
        {0, 0, false, false, 0},
        {127, 0, false, false, 0x07F00000},
        {0, 127, false, true, 0x000FE020},
        {0, 0, true, false, 0x00000100},
    };
    for (const Row& r : rows) {
        BootConfig c;
        c.drv_delay = r.drv_delay;
        c.sample_delay = r.sample_delay;
        c.clk_drv_div = r.clk_drv_div;
        c.clk_div = r.clk_div;
        EXPECT_EQ(emmc_cfg_word(c), r.word);
        const EmmcCfg u = unpack_emmc_cfg(r.word);
        EXPECT_EQ(u.drv_delay, r.drv_delay);
        EXPECT_EQ(u.sample_delay, r.sample_delay);
        EXPECT_EQ(u.clk_drv_div, r.clk_drv_div);
        EXPECT_EQ(u.clk_div, r.clk_div);
    }
    EXPECT_EQ(ehse_divider(0), 1u);
    EXPECT_EQ(ehse_divider(0x1F), 32u);
}

// A new configuration holds the boot ROM's default settings.
TEST(BootConfig, StartsWithTheTableDefaults) {
    struct Row {
        PreheaderFieldId id;
        uint32_t value;
    };
    const Row rows[] = {
        {PreheaderFieldId::LoadAddress, 0x104000},   {PreheaderFieldId::SpiEgranCmd, 0x20},
        {PreheaderFieldId::SpiClkFreq, 12000000},    {PreheaderFieldId::EmmcClkFreq, 24000000},
        {PreheaderFieldId::SpiSampleDelay, 0xFFFFFFFF}, {PreheaderFieldId::BadBlock7, 0},
        {PreheaderFieldId::EmmcBusWidth, 1},         {PreheaderFieldId::AhbpllReg, 0x00B05A03},
        {PreheaderFieldId::CpupllReg, 0x00A0C803},   {PreheaderFieldId::BuscfgReg, 0x18},
        {PreheaderFieldId::EhseSrc, 1},              {PreheaderFieldId::EhseDiv, 1},
        {PreheaderFieldId::QeBit, 0xFF}, // empty field: the QSPI byte stays erased
    };
    const BootConfig c;
    for (const Row& r : rows)
        EXPECT_EQ(field_value(c, r.id), r.value) << preheader_field(r.id).header_name;
}

// Every settings row writes where the header's field table names its field.
TEST(BootConfig, SettingsRowsMatchTheHeaderFieldTable) {
    for (const PreheaderField& row : kPreheaderFields) {
        EXPECT_EQ(&preheader_field(row.id), &row) << row.header_name;
        if (row.packing == Packing::EmmcCfg) {
            EXPECT_EQ(row.offset, kEmmcCfgOffset) << row.header_name;
            continue;
        }
        std::string name = row.header_name;
        name = name.substr(0, name.find('['));
        const HeaderField* field = nullptr;
        for (const HeaderField& f : header_fields())
            if (name == f.name)
                field = &f;
        ASSERT_NE(field, nullptr) << row.header_name;
        EXPECT_TRUE(row.offset >= field->offset &&
                    row.offset < field->offset + size_t(field->width) * field->count)
            << row.header_name;
        const uint8_t width = row.packing == Packing::Word   ? 4
                              : row.packing == Packing::Half ? 2
                                                             : 1;
        EXPECT_EQ(width, field->width) << row.header_name;
    }
}

TEST(EncryptInfo, FillsIvsAndCountersFromTheIvFile) {
    uint8_t iv[kIvFileMinSize];
    for (size_t i = 0; i < sizeof iv; ++i)
        iv[i] = uint8_t(0xA0 + i);
    Bytes h(kHeaderSize, 0xFF);
    fill_encrypt_info(h.data(), iv);
    EXPECT_TRUE(std::equal(iv, iv + 12, h.begin() + 224));      // header_iv
    EXPECT_TRUE(std::equal(iv + 12, iv + 24, h.begin() + 192)); // code_iv
    const uint8_t one[4] = {0, 0, 0, 1};
    EXPECT_TRUE(std::equal(one, one + 4, h.begin() + 204));
    EXPECT_TRUE(std::equal(one, one + 4, h.begin() + 236));
    EXPECT_TRUE(std::all_of(h.begin() + 208, h.begin() + 224, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_FALSE(encrypt_info_erased(h.data()));
    erase_encrypt_info(h.data());
    EXPECT_TRUE(encrypt_info_erased(h.data()));

    struct Row {
        uint8_t bytes[4];
        bool ok;
    };
    const Row rows[] = {{{0, 0, 0, 1}, true},
                        {{1, 0, 0, 0}, false},
                        {{0, 0, 0, 2}, false},
                        {{0, 0, 0, 0}, false}};
    for (const Row& r : rows)
        EXPECT_EQ(gcm_counter_ok(r.bytes), r.ok);
}

TEST(AesKey, OnlySixteenOrThirtyTwoBytes) {
    const uint8_t bytes[40] = {};
    for (size_t size : {0, 1, 15, 16, 17, 24, 31, 32, 33, 40}) {
        const std::optional<AesKey> key = AesKey::from(bytes, size);
        const bool valid = size == 16 || size == 32;
        EXPECT_EQ(key.has_value(), valid) << size;
        EXPECT_EQ(aes_key_size_ok(size), valid) << size;
        if (key) {
            EXPECT_EQ(size_t(EVP_CIPHER_get_key_length(key->gcm_cipher())), size);
            EXPECT_EQ(EVP_CIPHER_get_mode(key->gcm_cipher()), EVP_CIPH_GCM_MODE);
        }
    }
    EXPECT_FALSE(AesKey::from(nullptr, 16).has_value());
}

// The one reader of AES key files: the bytes, or one status and one reason
// for every way a file is not a key.
TEST(AesKey, FileReader) {
    test::TempDir dir;
    struct Row {
        size_t size;
        AesKeyRead status;
        const char* reason;
    } const rows[] = {
        {16, AesKeyRead::Ok, ""},
        {32, AesKeyRead::Ok, ""},
        {0, AesKeyRead::WrongSize, ": 0 bytes, not an AES key of 16 or 32"},
        {24, AesKeyRead::WrongSize, ": 24 bytes, not an AES key of 16 or 32"},
        {33, AesKeyRead::WrongSize, ": larger than 32 bytes, not an AES key"},
    };
    for (const Row& r : rows) {
        const std::string path = dir.file("key" + std::to_string(r.size));
        Bytes bytes(r.size);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(0x30 + i);
        test::write_file(path, bytes);
        clear_failure_reason();
        SecureBytes key;
        EXPECT_EQ(read_aes_key_file(path, key), r.status) << r.size;
        EXPECT_EQ(take_failure_reason(), *r.reason ? path + r.reason : "") << r.size;
        if (r.status == AesKeyRead::Ok)
            EXPECT_TRUE(std::equal(key.begin(), key.end(), bytes.begin(), bytes.end()));
    }
    SecureBytes key;
    EXPECT_EQ(read_aes_key_file(dir.file("missing"), key), AesKeyRead::OpenFailed);
}

TEST(KeyCert, ConstantBytes) {
    for (uint8_t cid = 0; cid <= kCertMaxCid; ++cid) {
        uint8_t cert[kCertSize] = {};
        write_cert_constants(cert, cid);
        EXPECT_EQ(cert[0], 0x02);
        EXPECT_EQ(cert[1], uint8_t((1u << cid) - 1));
        EXPECT_EQ(cert[2], 0x43);
        EXPECT_EQ(cert[3], 0x4D);
        EXPECT_EQ(check_cert_constants(cert), CertConstants::Ok);
    }
    struct Row {
        size_t offset;
        uint8_t value;
        CertConstants result;
    };
    const Row rows[] = {
        {0, 0x03, CertConstants::BadVersion}, {2, 0x44, CertConstants::BadTag},
        {3, 0x43, CertConstants::BadTag},     {1, 0x02, CertConstants::BadCidMask},
        {1, 0x1F, CertConstants::BadCidMask}, {1, 0x0F, CertConstants::Ok},
    };
    for (const Row& r : rows) {
        uint8_t cert[kCertSize] = {};
        write_cert_constants(cert, 0);
        cert[r.offset] = r.value;
        EXPECT_EQ(check_cert_constants(cert), r.result) << r.offset << " " << int(r.value);
    }
}

// n as the certificate stores it: little-endian in 256 bytes.
Bytes modulus_le(EVP_PKEY* key) {
    Bytes be = test::key_number_be(key, OSSL_PKEY_PARAM_RSA_N);
    Bytes le(be.rbegin(), be.rend());
    le.resize(kRsaNumberSize, 0);
    return le;
}

TEST(Signature, SignsReversedAsOpenSslVerifies) {
    EVP_PKEY* key = test::test_rsa_key();
    uint8_t digest[kSha256Size];
    ASSERT_EQ(sha256(reinterpret_cast<const uint8_t*>("abc"), 3, digest), 0u);
    uint8_t stored[kSignatureSize];
    size_t length = 0;
    ASSERT_EQ(sign_digest_reversed(key, digest, stored, sizeof stored, length), 0u);
    ASSERT_EQ(length, kSignatureSize);
    uint8_t rfc8017[kSignatureSize];
    std::reverse_copy(stored, stored + kSignatureSize, rfc8017);
    EXPECT_TRUE(test::verify_digest_signature(key, digest, rfc8017, sizeof rfc8017));
    EXPECT_FALSE(test::verify_digest_signature(key, digest, stored, sizeof stored));
}

TEST(Signature, VerifiesWhatOpenSslSigned) {
    EVP_PKEY* key = test::test_rsa_key();
    uint8_t digest[kSha256Size];
    ASSERT_EQ(sha256(reinterpret_cast<const uint8_t*>("abc"), 3, digest), 0u);
    // OpenSSL's own signature, stored least significant byte first.
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    uint8_t rfc8017[kSignatureSize];
    size_t length = sizeof rfc8017;
    ASSERT_TRUE(ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
                EVP_PKEY_sign(ctx.get(), rfc8017, &length, digest, sizeof digest) == 1);
    uint8_t stored[kSignatureSize];
    std::reverse_copy(rfc8017, rfc8017 + kSignatureSize, stored);
    const Bytes n = modulus_le(key);

    struct Row {
        const char* what;
        uint32_t e;
        size_t flip; // signature byte to flip, or kSignatureSize for none
        SignatureCheck result;
    };
    const Row rows[] = {
        {"as signed", 65537, kSignatureSize, SignatureCheck::Ok},
        {"a byte changed", 65537, 0, SignatureCheck::Mismatch},
        {"another exponent", 3, kSignatureSize, SignatureCheck::Mismatch},
        {"e = 1", 1, kSignatureSize, SignatureCheck::WeakExponent},
        {"even e", 65536, kSignatureSize, SignatureCheck::WeakExponent},
    };
    for (const Row& r : rows) {
        uint8_t signature[kSignatureSize];
        std::copy(stored, stored + kSignatureSize, signature);
        if (r.flip < kSignatureSize)
            signature[r.flip] ^= 1;
        EXPECT_EQ(verify_digest_reversed(n.data(), r.e, digest, signature), r.result) << r.what;
    }
}

} // namespace
} // namespace varnolt::format
