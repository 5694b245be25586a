/*
 * Builds seven finished images once per process from one fixed program, and applies fuzz-chosen
 * byte changes to copies of them. The plain image goes through signing and encryption in both
 * orders, and for the encrypted results the expected decryption is put together from the earlier
 * stages. Each build step is checked, so a base image that cannot be made stops the run.
 */
#include "image_bases.h"

#include "format/image_header.h"
#include "fuzz_support.h"
#include "image/encimage.h"
#include "image/signimage.h"
#include "media/preheader.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>

namespace varnolt::fuzz {
namespace {

constexpr size_t kErase = BaseImage::kEraseUnit;

Bytes n_e_le(EVP_PKEY* key) {
    Bytes out(260);
    ossl::BignumPtr n = key_number(key, OSSL_PKEY_PARAM_RSA_N);
    ossl::BignumPtr e = key_number(key, OSSL_PKEY_PARAM_RSA_E);
    FUZZ_CHECK(BN_bn2lebinpad(n.get(), out.data(), 256) == 256);
    FUZZ_CHECK(BN_bn2lebinpad(e.get(), out.data() + 256, 4) == 4);
    return out;
}

// ImageKeyCert with the test key as root and image key, cid 2.
Bytes certificate() {
    // 4 leading bytes, two 260-byte keys (n, then e) at 4 and 264, and a 256-byte signature at
    // 524: 4 + 2 * 260 + 256 = 780.
    Bytes cert(780);
    cert[0] = 0x02;
    cert[1] = 0x03;
    cert[2] = 0x43;
    cert[3] = 0x4D;
    const Bytes key = n_e_le(signing_key());
    std::copy(key.begin(), key.end(), cert.begin() + 4);
    std::copy(key.begin(), key.end(), cert.begin() + 264);
    uint8_t digest[32];
    SHA256(cert.data(), 524, digest);
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(signing_key(), nullptr));
    size_t length = 256;
    FUZZ_CHECK(ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
               EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
               EVP_PKEY_sign(ctx.get(), cert.data() + 524, &length, digest, 32) == 1 &&
               length == 256);
    // The signature covers bytes 0..523, so those are filled first. OpenSSL writes it most
    // significant byte first, and the certificate holds it reversed.
    std::reverse(cert.begin() + 524, cert.end());
    return cert;
}

Bytes plain() {
    Bytes program(300);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 31 + 7);
    format::BootConfig config;
    Bytes image;
    FUZZ_CHECK(media::build_preheader_image(config, program.data(), program.size(), image) ==
               media::PreheaderStatus::Ok);
    return image;
}

Bytes sign(Bytes image, bool encrypted) {
    static const Bytes cert = certificate();
    FUZZ_CHECK(image::sign_image_in_memory(image, cert.data(), signing_key_file(),
                                           encrypted ? &base_aes_key() : nullptr)
                   .status == image::SignStatus::Ok);
    return image;
}

Bytes encrypt(Bytes image, bool is_signed) {
    // The first 12 bytes become the header's IV at 224, the last 12 the IV at 192 for the data
    // from 256 on. The halves differ, so a swap would show.
    static const uint8_t iv[24] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01,
                                   0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    FUZZ_CHECK(image::encrypt_image_in_memory(image, base_aes_key(), iv,
                                              is_signed ? &signing_key_file() : nullptr)
                   .status == image::EncStatus::Ok);
    return image;
}

Bytes behind_erase_units(const Bytes& image) {
    Bytes file(2 * kErase, 0xFF);
    write_le32(file.data(), 0x4F524448);
    write_le32(file.data() + 4, 2 * kErase);
    write_le32(file.data() + 8, 0xFFFFFFFF);
    write_le32(file.data() + 12, 0xFFFFFFFF);
    // The checksum goes in after the 28 bytes it covers, and before the header is copied to the
    // second unit at 64.
    write_le32(file.data() + 28, reference_checksum32(file.data(), 28));
    std::copy(file.begin(), file.begin() + 32, file.begin() + kErase);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

// What decryption gives back: encrypt_info erased, key_size unset, flags as
// the boot ROM would see them before encryption, header_crc restamped.
Bytes decrypted_form(Bytes image, uint32_t flags) {
    std::fill(image.begin() + 192, image.begin() + 256, 0xFF);
    write_le32(image.data() + 24, 0xFFFFFFFF);
    write_le32(image.data() + 4, flags);
    // The flags at 4 and key_size at 24 lie in the checksummed range, so this comes last.
    reference_restamp(image.data());
    return image;
}

} // namespace

const SecureBytes& base_aes_key() {
    static const SecureBytes key = [] {
        SecureBytes k(16);
        for (size_t i = 0; i < k.size(); ++i)
            k[i] = uint8_t(0xC0 + i);
        return k;
    }();
    return key;
}

const uint8_t* base_key_hash() {
    static uint8_t hash[32];
    static const bool done = [] {
        const Bytes fields = n_e_le(signing_key());
        SHA256(fields.data(), fields.size(), hash);
        return true;
    }();
    (void)done;
    return hash;
}

const std::vector<BaseImage>& base_images() {
    static const std::vector<BaseImage> bases = [] {
        const Bytes p = plain();
        const Bytes s = sign(p, false);
        const Bytes e = encrypt(p, false);
        const Bytes se = encrypt(s, true);
        const Bytes es = sign(e, true);
        // Signed, then encrypted: the code, the certificate and the signature
        // made before encryption come back in clear, opened here by OpenSSL.
        Bytes se_clear = se;
        // The IV at 192 and the tag at 208 are read from se, while se_clear is decrypted in place
        // from 256. Its header stays that of the encrypted image until decrypted_form resets it.
        FUZZ_CHECK(gcm_open(base_aes_key().data(), base_aes_key().size(), se.data() + 192, nullptr,
                            0, se_clear.data() + 256, se.size() - 256, se.data() + 208));
        // Flags 0x0C belong to the image signed first, whose signature comes back. An image signed
        // after encryption decrypts to the unsigned program, hence p with flags 0x00.
        std::vector<BaseImage> v = {
            {"plain", p, false, false, false, {}},
            {"signed", s, true, false, false, {}},
            {"encrypted", e, false, true, false, decrypted_form(p, 0x00)},
            {"signed-then-encrypted", se, true, true, false, decrypted_form(se_clear, 0x0C)},
            {"encrypted-then-signed", es, true, true, false, decrypted_form(p, 0x00)},
            {"burn-signed", behind_erase_units(s), true, false, true, {}},
            {"burn-encrypted", behind_erase_units(e), false, true, true,
             behind_erase_units(decrypted_form(p, 0x00))},
        };
        return v;
    }();
    return bases;
}

Bytes tampered(const Bytes& base, const uint8_t* records, size_t size) {
    Bytes file = base;
    for (size_t at = 0; at + 3 <= size && !file.empty(); at += 3) {
        const uint16_t offset = read_le16(records + at);
        // Only the first record can cut, and its other bits then go unused. In later records the
        // top bit is just part of the offset.
        if (at == 0 && (offset & 0x8000)) {
            file.pop_back();
            continue;
        }
        // Offset 300 in a 200-byte file hits byte 100. XOR with zero changes nothing and a
        // repeated record undoes itself, so the result can equal the base.
        file[offset % file.size()] ^= records[at + 2];
    }
    return file;
}

} // namespace varnolt::fuzz
