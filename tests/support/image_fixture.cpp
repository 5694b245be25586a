#include "support/image_fixture.h"

#include "common/ossl.h"
#include "media/preheader.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace varnolt::test {

Bytes plain_image(size_t code_size, uint32_t flags) {
    Bytes image(256 + code_size, 0xFF);
    write_le32(image.data(), 0x48474D49);
    write_le32(image.data() + 4, flags);
    write_le32(image.data() + 8, 0x104000);
    write_le32(image.data() + 12, uint32_t(code_size));
    for (size_t i = 0; i < code_size; ++i)
        image[256 + i] = uint8_t(i * 131 + (i >> 8));
    stamp_header_crc(image);
    return image;
}

namespace {
// The boot checksum equals the bit-reversed complement of zlib's CRC-32.
uint32_t zlib_header_crc(const Bytes& image) {
    const uint32_t z = uint32_t(crc32(0, image.data(), 188));
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        r |= ((~z >> i) & 1u) << (31 - i);
    return r;
}
} // namespace

void stamp_header_crc(Bytes& image) {
    write_le32(image.data() + 188, zlib_header_crc(image));
}

bool header_crc_matches(const Bytes& image) {
    return read_le32(image.data() + 188) == zlib_header_crc(image);
}

Bytes preheader_image(const Bytes& program) {
    Bytes image;
    EXPECT_EQ(
        media::build_preheader_image(format::BootConfig{}, program.data(), program.size(), image),
        media::PreheaderStatus::Ok);
    return image;
}

Bytes some_cert() {
    Bytes cert(780);
    for (size_t i = 0; i < cert.size(); ++i)
        cert[i] = uint8_t(0xC3 ^ i);
    // Image key n at 4 and e at 260, little-endian.
    for (const auto& [name, offset, size] :
         {std::tuple{"n", size_t(4), size_t(256)}, std::tuple{"e", size_t(260), size_t(4)}}) {
        const Bytes be = key_number_be(test_rsa_key(), name);
        std::fill(cert.begin() + offset, cert.begin() + offset + size, 0);
        std::reverse_copy(be.begin(), be.end(), cert.begin() + offset);
    }
    return cert;
}

uint32_t le32_at(const Bytes& b, size_t offset) {
    return read_le32(b.data() + offset);
}

Bytes slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

Bytes segmented_digest(const uint8_t* data, size_t size) {
    const size_t segment = 0x7FFC0;
    if (size <= segment)
        return sha256_of(data, size);
    Bytes hashes;
    for (size_t offset = 0; offset < size; offset += segment) {
        const Bytes h = sha256_of(data + offset, std::min(segment, size - offset));
        hashes.insert(hashes.end(), h.begin(), h.end());
    }
    return sha256_of(hashes.data(), hashes.size());
}

bool image_signature_ok(EVP_PKEY* key, const uint8_t* data, size_t size, const uint8_t* reversed) {
    Bytes signature(reversed, reversed + 256);
    std::reverse(signature.begin(), signature.end());
    const Bytes digest = segmented_digest(data, size);
    return verify_digest_signature(key, digest.data(), signature.data(), signature.size());
}

bool gcm_open(const Bytes& key, const uint8_t* iv, const uint8_t* aad, size_t aad_size,
              const uint8_t* cipher, size_t size, const uint8_t* tag, Bytes& plain) {
    ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER* alg = key.size() == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
    plain.assign(size, 0);
    int n = 0;
    Bytes tag_copy(tag, tag + 16);
    if (EVP_DecryptInit_ex(ctx.get(), alg, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv) != 1)
        return false;
    if (aad_size > 0 && EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad, int(aad_size)) != 1)
        return false;
    if (size > 0 && EVP_DecryptUpdate(ctx.get(), plain.data(), &n, cipher, int(size)) != 1)
        return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag_copy.data()) != 1)
        return false;
    uint8_t tail[16];
    return EVP_DecryptFinal_ex(ctx.get(), tail, &n) == 1;
}

ImageFiles::ImageFiles(size_t key_size) {
    aes_key_bytes.resize(key_size);
    for (size_t i = 0; i < key_size; ++i)
        aes_key_bytes[i] = uint8_t(0x40 + 3 * i);
    iv_bytes.resize(24);
    for (size_t i = 0; i < iv_bytes.size(); ++i)
        iv_bytes[i] = uint8_t(0xA0 + i);
    write_file(aes_key, aes_key_bytes);
    write_file(iv, iv_bytes);
    write_file(cert, some_cert());
    write_text(image_key, pem_pkcs8(test_rsa_key()));
}

size_t ImageFiles::entries() const {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++n;
    }
    return n;
}

} // namespace varnolt::test
