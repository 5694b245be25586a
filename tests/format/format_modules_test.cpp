// The format modules against their bytes: known answers of the boot ROM's
// tool chain, and OpenSSL as the independent judge of signatures.
#include "format/aes_key.h"
#include "format/boot_config.h"
#include "format/burn_header.h"
#include "format/encrypt_info.h"
#include "format/field_table.h"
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
#include <vector>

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
        // Room for two header slots of 4096 bytes each, then an image header at 0x2000 = 2 * 4096.
        // The zero fill matters below: bytes found as 0xFF must have been put there by the write.
        Bytes file(2 * 4096 + kHeaderSize, 0x00);
        write_burn_header(file.data(), 0x2000, r.pagesize, r.pagespblock);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "HDRO");
        EXPECT_EQ(read_le32(file.data() + 4), 0x2000u);
        EXPECT_TRUE(
            std::all_of(file.begin() + 16, file.begin() + 28, [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(read_le32(file.data() + 28), r.burn_crc) << r.pagesize;

        // Only the first slot has been written so far. The second, one G further on, has to repeat
        // it byte for byte for copy_ok to hold.
        std::copy(file.begin(), file.begin() + kBurnHeaderSize, file.begin() + 4096);
        const LocatedImage where = locate_image(file.data(), file.size());
        EXPECT_TRUE(where.is_burn_image);
        EXPECT_TRUE(where.burn.crc_ok());
        EXPECT_TRUE(where.burn.copy_ok);
        EXPECT_EQ(where.burn.pagesize, r.pagesize);
        EXPECT_EQ(where.burn.pagespblock, r.pagespblock);
        EXPECT_EQ(where.offset, 0x2000u);
        // The image is what remains behind its offset: the file's 2 * 4096 + kHeaderSize bytes
        // less 0x2000.
        EXPECT_EQ(where.size, kHeaderSize);
    }
}

TEST(BootConfig, EmmcCfgPacksAndUnpacks) {
    struct Row {
        uint32_t drv_delay, sample_delay;
        bool clk_drv_div, clk_div;
        uint32_t word;
    };
    // Each row is a sum of shifted fields: drv_delay from bit 20, sample_delay from bit 13,
    // clk_drv_div at bit 8 and clk_div at bit 5. The first is 0x500000 + 0x6000 + 0x100 + 0x20 =
    // 0x506120. The rows with 127 fill one delay completely, so a spill into its neighbour would
    // show.
    const Row rows[] = {
        {5, 3, true, true, 0x00506120}, // known answer: bus width 4, delays 5 and 3
        {0, 0, false, false, 0},           {127, 0, false, false, 0x07F00000},
        {0, 127, false, true, 0x000FE020}, {0, 0, true, false, 0x00000100},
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
    // The field holds the divider less one, so 0 divides by 1 and the largest value, 31, by 32.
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
        {PreheaderFieldId::LoadAddress, 0x104000},
        {PreheaderFieldId::SpiEgranCmd, 0x20},
        {PreheaderFieldId::SpiClkFreq, 12000000},
        {PreheaderFieldId::EmmcClkFreq, 24000000},
        {PreheaderFieldId::SpiSampleDelay, 0xFFFFFFFF},
        {PreheaderFieldId::BadBlock7, 0},
        {PreheaderFieldId::EmmcBusWidth, 1},
        {PreheaderFieldId::AhbpllReg, 0x00B05A03},
        {PreheaderFieldId::CpupllReg, 0x00A0C803},
        {PreheaderFieldId::BuscfgReg, 0x18},
        {PreheaderFieldId::EhseSrc, 1},
        {PreheaderFieldId::EhseDiv, 1},
        {PreheaderFieldId::QeBit, 0xFF}, // empty field: the QSPI byte stays erased
    };
    const BootConfig c;
    for (const Row& r : rows)
        EXPECT_EQ(field_value(c, r.id), r.value) << preheader_field(r.id).header_name;
}

// Every settings row writes where the header's field table names its field.
TEST(BootConfig, SettingsRowsMatchTheHeaderFieldTable) {
    for (const PreheaderField& row : kPreheaderFields) {
        // Comparing addresses, not contents, also catches a repeated id: the lookup can return
        // only one of two rows, so the other would fail here.
        EXPECT_EQ(&preheader_field(row.id), &row) << row.header_name;
        // Several settings share this one word, so such a row has only its offset checked; its
        // name is not looked up among the header's fields.
        if (row.packing == Packing::EmmcCfg) {
            EXPECT_EQ(row.offset, kEmmcCfgOffset) << row.header_name;
            continue;
        }
        std::string name = row.header_name;
        // An element's name loses its index, so that "x[7]" is looked up as "x". Without a
        // bracket, find gives npos and substr keeps the whole name.
        name = name.substr(0, name.find('['));
        const FieldDescription* field = nullptr;
        for (const FieldTable& table : {image_header_fields(), boot_config_fields()})
            for (const FieldDescription& f : table)
                if (name == f.name)
                    field = &f;
        ASSERT_NE(field, nullptr) << row.header_name;
        // A range and not an equality, because a row may stand for one element of an array. The
        // eight words from byte 48 span 48 to 79, and the last of them starts at 76.
        EXPECT_TRUE(row.offset >= field->offset &&
                    row.offset < field->offset + field->size * field->count)
            << row.header_name;
        // Any packing other than Word and Half counts as one byte wide here, so its row must lie
        // in a field of one-byte elements.
        const uint8_t width = row.packing == Packing::Word   ? 4
                              : row.packing == Packing::Half ? 2
                                                             : 1;
        EXPECT_EQ(width, field->size) << row.header_name;
    }
}

// The field tables against the layouts: each structure's bytes are named by
// exactly one field or one reserved range, so no field is missed, misplaced
// or given two names.
TEST(FieldTables, NameEveryByteOfEachStructureOnce) {
    struct Layout {
        const char* what;
        size_t size;
        std::vector<FieldTable> tables;
        std::vector<ByteRange> unnamed;
    } const layouts[] = {
        {"image header",
         kHeaderSize,
         {image_header_fields(), boot_config_fields(), encrypt_info_fields()},
         {std::begin(kReservedHeaderBytes), std::end(kReservedHeaderBytes)}},
        {"key certificate",
         kCertSize,
         {cert_constant_fields(), cert_key_fields()},
         {{kCertSignatureOffset, kSignatureSize}}},
        {"burn header",
         kBurnHeaderSize,
         {burn_header_fields()},
         {{kBurnReservedOffset, kBurnCrcOffset - kBurnReservedOffset}}},
    };
    for (const Layout& l : layouts) {
        // One entry for each byte of the structure, holding the name that claimed it; an empty
        // string means unclaimed. Two claims on a byte fail inside claim, and a byte without one
        // fails in the last loop.
        std::vector<std::string> owner(l.size);
        auto claim = [&](const std::string& name, size_t offset, size_t size) {
            // Must come before the loop, which would otherwise write past the end of owner.
            // ASSERT_LE returns from the lambda only, so the remaining fields are still checked.
            ASSERT_LE(offset + size, l.size) << l.what << ": " << name;
            for (size_t i = offset; i < offset + size; ++i) {
                EXPECT_EQ(owner[i], "") << l.what << " byte " << i << ": " << name;
                owner[i] = name;
            }
        };
        // Starts empty for each layout: a name must be unique within its structure, but two
        // structures may use the same one.
        std::vector<std::string> names;
        for (const FieldTable& t : l.tables) {
            for (const FieldDescription& f : t) {
                claim(f.name, f.offset, f.size * f.count);
                EXPECT_EQ(std::count(names.begin(), names.end(), f.name), 0) << f.name;
                names.push_back(f.name);
                const bool number = f.show == FieldShow::Number || f.show == FieldShow::Hex ||
                                    f.show == FieldShow::Words;
                if (number) {
                    EXPECT_TRUE(f.size == 1 || f.size == 2 || f.size == 4) << f.name;
                }
                // Holds in both directions: a field of several elements must be shown as Words,
                // and one shown as Words must have more than one element.
                EXPECT_EQ(f.count > 1, f.show == FieldShow::Words) << f.name;
            }
        }
        // Reserved ranges go through the same claim, so a field that reaches into one is reported
        // like two overlapping fields.
        for (const ByteRange& r : l.unnamed)
            claim("reserved", r.offset, r.size);
        for (size_t i = 0; i < l.size; ++i)
            EXPECT_NE(owner[i], "") << l.what << " byte " << i << " has no field";
    }
}

// Fields decode little-endian at their offsets; bytes as stored.
TEST(FieldTables, DecodeNumbersAndBytesAtTheirOffsets) {
    Bytes h(kHeaderSize);
    // Since 7 is odd, the values repeat only after 256 bytes. Neighbouring bytes differ, so a
    // wrong offset or byte order yields another number.
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = uint8_t(i * 7 + 3);
    // The pointer returned points into the vector passed in, which therefore has to outlive it.
    // That is why each decoded list below is kept in a variable of its own.
    auto find = [](const std::vector<FieldValue>& values, const std::string& name) {
        const auto it = std::find_if(values.begin(), values.end(),
                                     [&](const FieldValue& v) { return name == v.field->name; });
        return it == values.end() ? nullptr : &*it;
    };
    const std::vector<FieldValue> header = decode_fields(h.data(), image_header_fields());
    const FieldValue* code_length = find(header, "code_length");
    ASSERT_NE(code_length, nullptr);
    // Bytes 12 to 15 hold 0x57, 0x5E, 0x65 and 0x6C, which read little-endian make 0x6C655E57.
    EXPECT_EQ(code_length->numbers,
              (std::vector<uint32_t>{
                  uint32_t(h[12] | h[13] << 8 | h[14] << 16 | uint32_t(h[15]) << 24)}));

    const std::vector<FieldValue> config = decode_fields(h.data(), boot_config_fields());
    const FieldValue* pll_off = find(config, "pll_off_delay");
    const FieldValue* qe_bit = find(config, "qe_bit");
    const FieldValue* badblock = find(config, "sn_badblock");
    ASSERT_TRUE(pll_off && qe_bit && badblock);
    EXPECT_EQ(pll_off->numbers, (std::vector<uint32_t>{uint32_t(h[108] | h[109] << 8)}));
    EXPECT_EQ(qe_bit->numbers, (std::vector<uint32_t>{h[40]}));
    ASSERT_EQ(badblock->numbers.size(), 8u);
    // The last of the eight words: element 7 starts 7 * 4 = 28 bytes into the array.
    EXPECT_EQ(badblock->numbers[7], read_le32(h.data() + 48 + 28));

    const std::vector<FieldValue> info = decode_fields(h.data(), encrypt_info_fields());
    const FieldValue* header_tag = find(info, "header_tag");
    ASSERT_NE(header_tag, nullptr);
    EXPECT_EQ(header_tag->bytes, Bytes(h.begin() + 240, h.end()));
    // A field kept as bytes leaves its numbers empty, so a reader must choose the member that
    // suits the field.
    EXPECT_TRUE(header_tag->numbers.empty());
}

TEST(FieldTables, WordsAtOffsetsAndHexTexts) {
    uint8_t b[8] = {};
    set_le32_at(b, 2, 0x12345678);
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(le32_at(b, 2), 0x12345678u);
    // Bytes 1 to 4 are 00 78 56 34. Neither this offset nor the 2 above is a multiple of four, so
    // the helpers must not depend on word alignment.
    EXPECT_EQ(le32_at(b, 1), 0x34567800u);

    // The size sets a minimum of two digits per byte and never cuts the value: 0x2A in two bytes
    // becomes 0x002A, while 0x1234 in one byte keeps all four digits.
    const struct {
        uint64_t value;
        size_t bytes;
        const char* text;
    } cases[] = {{0, 1, "0x00"},        {0x4D43, 2, "0x4D43"},         {0x1C, 4, "0x0000001C"},
                 {0x1234, 1, "0x1234"}, {0xFFFFFFFF, 4, "0xFFFFFFFF"}, {0x2A, 2, "0x002A"}};
    for (const auto& c : cases)
        EXPECT_EQ(hex_text(c.value, c.bytes), c.text) << c.text;
}

TEST(EncryptInfo, FillsIvsAndCountersFromTheIvFile) {
    uint8_t iv[kIvFileMinSize];
    for (size_t i = 0; i < sizeof iv; ++i)
        iv[i] = uint8_t(0xA0 + i);
    // The 0xFF fill marks what is left alone: the 16 bytes from 208 must still hold it after the
    // call.
    Bytes h(kHeaderSize, 0xFF);
    fill_encrypt_info(h.data(), iv);
    // The file's order is the reverse of the header's: its first 12 bytes go to offset 224 and the
    // next 12 to 192, the lower address. Swapping them would exchange the two IVs.
    EXPECT_TRUE(std::equal(iv, iv + 12, h.begin() + 224));      // header_iv
    EXPECT_TRUE(std::equal(iv + 12, iv + 24, h.begin() + 192)); // code_iv
    // Each 12-byte IV is followed by a big-endian 1, which completes the 16-byte initial counter
    // block that GCM forms from a 96-bit IV.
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
    // Only a big-endian 1 passes. The second row is the same number in little-endian order and has
    // to be refused.
    const Row rows[] = {
        {{0, 0, 0, 1}, true}, {{1, 0, 0, 0}, false}, {{0, 0, 0, 2}, false}, {{0, 0, 0, 0}, false}};
    for (const Row& r : rows)
        EXPECT_EQ(gcm_counter_ok(r.bytes), r.ok);
}

TEST(AesKey, OnlySixteenOrThirtyTwoBytes) {
    const uint8_t bytes[40] = {};
    // 24 is a valid AES key length in general, yet it is refused here. No size exceeds the 40
    // bytes of the array.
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
    // A null pointer gives no key even when the size is a valid one.
    EXPECT_FALSE(AesKey::from(nullptr, 16).has_value());
}

// The one reader of AES key files: the bytes, or one status and one reason
// for every way a file is not a key.
TEST(AesKey, FileReader) {
    test::TempDir dir;
    // The reason is the text expected after the file's path. A file over 32 bytes is reported by
    // that limit and not by its size, so the row of 33 reads differently from the row of 24.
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
        SecureBytes key;
        const AesKeyResult read = read_aes_key(path, key);
        EXPECT_EQ(read.status, r.status) << r.size;
        EXPECT_EQ(read.reason.text(), *r.reason ? path + r.reason : "") << r.size;
        if (r.status == AesKeyRead::Ok) {
            // With both ends given, std::equal compares the lengths too, so a key cut short would
            // fail.
            EXPECT_TRUE(std::equal(key.begin(), key.end(), bytes.begin(), bytes.end()));
        }
    }
    SecureBytes key;
    EXPECT_EQ(read_aes_key(dir.file("missing"), key).status, AesKeyRead::OpenFailed);
}

TEST(KeyCert, ConstantBytes) {
    for (uint8_t cid = 0; cid <= kCertMaxCid; ++cid) {
        uint8_t cert[kCertSize] = {};
        write_cert_constants(cert, cid);
        EXPECT_EQ(cert[0], 0x02);
        // The mask has the lowest cid bits set: cid 0 gives 0x00 and cid 3 gives 0x07.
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
    // A mask must be an unbroken run of ones from bit 0, at most four long: 0x02 leaves bit 0
    // clear and 0x1F has five ones, while 0x0F is accepted although the certificate was written
    // for cid 0.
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
    // In little-endian order the zeros appended are the high bytes, so padding a shorter modulus
    // does not change its value.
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
    // Stops the test on a short signature, since the reversal below reads all kSignatureSize
    // bytes.
    ASSERT_EQ(length, kSignatureSize);
    uint8_t rfc8017[kSignatureSize];
    std::reverse_copy(stored, stored + kSignatureSize, rfc8017);
    EXPECT_TRUE(test::verify_digest_signature(key, digest, rfc8017, sizeof rfc8017));
    // The stored order must fail as it stands. This shows that the bytes really were reversed and
    // that the check above can tell the two orders apart.
    EXPECT_FALSE(test::verify_digest_signature(key, digest, stored, sizeof stored));
}

TEST(Signature, VerifiesWhatOpenSslSigned) {
    EVP_PKEY* key = test::test_rsa_key();
    uint8_t digest[kSha256Size];
    ASSERT_EQ(sha256(reinterpret_cast<const uint8_t*>("abc"), 3, digest), 0u);
    // OpenSSL's own signature, stored least significant byte first.
    const Bytes rfc8017 = test::rsassa_sign_digest(key, digest);
    ASSERT_EQ(rfc8017.size(), kSignatureSize);
    uint8_t stored[kSignatureSize];
    std::reverse_copy(rfc8017.begin(), rfc8017.end(), stored);
    const Bytes n = modulus_le(key);

    struct Row {
        const char* what;
        uint32_t e;
        size_t flip; // signature byte to flip, or kSignatureSize for none
        SignatureCheck result;
    };
    // The exponent 3 is acceptable in itself, so that row gets as far as the signature and ends in
    // Mismatch. 1 and 65536 are refused for their value, although the signature with them is
    // unchanged.
    const Row rows[] = {
        {"as signed", 65537, kSignatureSize, SignatureCheck::Ok},
        {"a byte changed", 65537, 0, SignatureCheck::Mismatch},
        {"another exponent", 3, kSignatureSize, SignatureCheck::Mismatch},
        {"e = 1", 1, kSignatureSize, SignatureCheck::WeakExponent},
        {"even e", 65536, kSignatureSize, SignatureCheck::WeakExponent},
    };
    for (const Row& r : rows) {
        // A fresh copy for each row keeps the flipped byte from reaching the rows after it.
        uint8_t signature[kSignatureSize];
        std::copy(stored, stored + kSignatureSize, signature);
        if (r.flip < kSignatureSize)
            signature[r.flip] ^= 1;
        EXPECT_EQ(verify_digest_reversed(n.data(), r.e, digest, signature), r.result) << r.what;
    }
}

} // namespace
} // namespace varnolt::format
