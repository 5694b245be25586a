#include "support/image_states.h"

#include "image/encimage.h"
#include "image/signimage.h"
#include "keys/gencert.h"
#include "media/burn_image.h"
#include "media/preheader.h"
#include "support/test_support.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varnolt::test {
namespace {

using keys::gencert;
using media::genburnimage;

void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

SecureBytes secure(const std::string& text) {
    return SecureBytes(text.begin(), text.end());
}

ImageSet build(size_t program_size) {
    ImageSet s;
    EVP_PKEY* root = test_rsa_key(2048, 65537, 0);
    EVP_PKEY* image_key = test_rsa_key(2048, 65537, 1);

    Bytes program(program_size);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 37 + 11);
    format::BootConfig config;
    require(media::build_preheader_image(config, program.data(), program.size(), s.plain) ==
                media::PreheaderStatus::Ok,
            "pre-header");
    config.crc_check = true;
    require(media::build_preheader_image(config, program.data(), program.size(), s.plain_crc) ==
                media::PreheaderStatus::Ok,
            "pre-header with CRC flag");
    s.code_length = read_le32(s.plain.data() + 12);

    TempDir dir;
    write_text(dir.file("root.pem"), pem_pkcs8(root));
    write_text(dir.file("image.pem"), pem_pkcs8(image_key));
    require(gencert(dir.file("root.pem").c_str(), dir.file("image.pem").c_str(), 2,
                    dir.file("cert.bin").c_str()) == 0,
            "gencert");
    s.cert = read_file(dir.file("cert.bin"));

    // The key hash: SHA-256 over the root key's n (256 bytes) and e (4 bytes),
    // least significant byte first.
    Bytes fields = key_number_be(root, "n");
    std::reverse(fields.begin(), fields.end());
    fields.resize(256, 0);
    Bytes e = key_number_be(root, "e");
    std::reverse(e.begin(), e.end());
    e.resize(4, 0);
    fields.insert(fields.end(), e.begin(), e.end());
    s.key_hash.resize(32);
    EVP_Digest(fields.data(), fields.size(), s.key_hash.data(), nullptr, EVP_sha256(), nullptr);

    for (uint8_t i = 0; i < 16; ++i) {
        s.aes_key.push_back(uint8_t(0x30 + 5 * i));
        s.other_aes_key.push_back(uint8_t(0x30 + 5 * i + (i == 7)));
    }
    uint8_t iv[format::kIvFileMinSize];
    for (size_t i = 0; i < sizeof iv; ++i)
        iv[i] = uint8_t(0xA0 ^ (i * 3));
    const SecureBytes key_file = secure(pem_pkcs8(image_key));

    s.signed_image = s.plain;
    require(image::sign_image_in_memory(s.signed_image, s.cert.data(), key_file, nullptr).status ==
                image::SignStatus::Ok,
            "signimage");
    s.encrypted = s.plain;
    require(image::encrypt_image_in_memory(s.encrypted, s.aes_key, iv, nullptr).status ==
                image::EncStatus::Ok,
            "encimage");
    s.encrypted_crc = s.plain_crc;
    require(image::encrypt_image_in_memory(s.encrypted_crc, s.aes_key, iv, nullptr).status ==
                image::EncStatus::Ok,
            "encimage with CRC flag");
    s.signed_then_encrypted = s.signed_image;
    require(image::encrypt_image_in_memory(s.signed_then_encrypted, s.aes_key, iv, &key_file).status ==
                image::EncStatus::Ok,
            "encimage of a signed image");
    s.encrypted_then_signed = s.encrypted;
    require(image::sign_image_in_memory(s.encrypted_then_signed, s.cert.data(), key_file,
                                        &s.aes_key)
                    .status == image::SignStatus::Ok,
            "signimage of an encrypted image");
    return s;
}

} // namespace

const char* state_label(State s) {
    switch (s) {
    case State::Plain:
        return "plain";
    case State::PlainCrc:
        return "plain-crc";
    case State::Signed:
        return "signed";
    case State::Encrypted:
        return "encrypted";
    case State::EncryptedCrc:
        return "encrypted-crc";
    case State::SignedThenEncrypted:
        return "signed-then-encrypted";
    case State::EncryptedThenSigned:
        break;
    }
    return "encrypted-then-signed";
}

const Bytes& ImageSet::image(State s) const {
    switch (s) {
    case State::Plain:
        return plain;
    case State::PlainCrc:
        return plain_crc;
    case State::Signed:
        return signed_image;
    case State::Encrypted:
        return encrypted;
    case State::EncryptedCrc:
        return encrypted_crc;
    case State::SignedThenEncrypted:
        return signed_then_encrypted;
    case State::EncryptedThenSigned:
        break;
    }
    return encrypted_then_signed;
}

const ImageSet& image_set() {
    static const ImageSet set = build(100);
    return set;
}

const ImageSet& large_image_set() {
    static const ImageSet set = build(kLargeProgramSize);
    return set;
}

Bytes burn_image(const Bytes& image, uint32_t erase_gran, uint32_t pagesize, uint32_t pagespblock) {
    TempDir dir;
    write_file(dir.file("image.bin"), image);
    require(genburnimage(dir.file("image.bin").c_str(), erase_gran, dir.file("burn.bin").c_str(),
                         pagesize, pagespblock) == 0,
            "genburnimage");
    return read_file(dir.file("burn.bin"));
}

uint32_t reference_checksum(const uint8_t* data, size_t size) {
    const uint32_t z = uint32_t(crc32(0, data, uInt(size)));
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        r |= ((~z >> i) & 1u) << (31 - i);
    return r;
}

} // namespace varnolt::test
