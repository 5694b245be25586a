/*
 * Gives the fuzz targets a second answer to hold the tested code against: key numbers, checksums,
 * digests, signatures and AES-GCM are worked out with OpenSSL or with plain loops. A FUZZ_CHECK
 * that does not hold ends in check_failed, which aborts the process. The scratch folder, the key
 * file's bytes and the key parsed from them are made on first use and then shared. The header test
 * and the restamp use one checksum, so a restamped header passes the test.
 */
#include "fuzz_support.h"

#include "format/key_cert.h"
#include "keys/key_file.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

#ifndef VARNOLT_FUZZ_KEY_FILE
#error "VARNOLT_FUZZ_KEY_FILE names the RSA-2048 test key of the image targets"
#endif

namespace varnolt::fuzz {

const std::string& scratch() {
    static const std::string dir = [] {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string templ = base + "/varnolt-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
        static const std::string keep = templ;
        // A handler without captures can reach only static storage. keep is built before the
        // handler is registered, so it is destroyed after the handler has run.
        std::atexit([] { std::filesystem::remove_all(keep); });
        return templ;
    }();
    return dir;
}

void write_scratch_file(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    // write may take fewer bytes than asked, so each turn goes on from done. A result of 0 stops
    // the run, or the loop could spin.
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += size_t(n);
    }
    FUZZ_CHECK(::close(fd) == 0);
}

Bytes read_scratch_file(const std::string& path) {
    Bytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        FUZZ_CHECK(n >= 0);
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

const SecureBytes& signing_key_file() {
    static const SecureBytes bytes = [] {
        std::ifstream in(VARNOLT_FUZZ_KEY_FILE, std::ios::binary);
        SecureBytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A missing file only leaves the stream at its end, so it shows up here as an empty
        // buffer.
        FUZZ_CHECK(!b.empty());
        return b;
    }();
    return bytes;
}

EVP_PKEY* signing_key() {
    static EVP_PKEY* key = [] {
        const SecureBytes& file = signing_key_file();
        // The BIO reads the static bytes in place, without a copy. The key parsed from it is kept
        // for the whole process and callers must not free it.
        ossl::BioPtr bio(BIO_new_mem_buf(file.data(), int(file.size())));
        EVP_PKEY* k = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
        FUZZ_CHECK(k != nullptr && EVP_PKEY_get_bits(k) == 2048);
        return k;
    }();
    return key;
}

ossl::BignumPtr key_number(const EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which the returned pointer then owns.
    // A public key asked for d gives null.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return nullptr;
    return ossl::BignumPtr(bn);
}

namespace {

// The size classes of the boot chain, from OpenSSL's bit count.
bool in_2048_class(const BIGNUM* bn) {
    const int bits = BN_num_bits(bn);
    // 2016 bits fill 63 words of 32 bits, so the class holds the numbers that need the 64th: 2016
    // is out, 2017 is in.
    return bits > 2016 && bits <= 2048;
}

void check_le_export(EVP_PKEY* key, keys::RsaNumber which, const BIGNUM* bn, size_t size) {
    // The filler exposes padding left unwritten: 65537 in 4 bytes must read 01 00 01 00, and a
    // skipped last byte would stay A5.
    Bytes ours(size, 0xA5);
    const bool fits = BN_num_bytes(bn) <= int(size);
    FUZZ_CHECK(keys::rsa_number_le(key, which, ours.data(), ours.size()) == fits);
    if (!fits)
        return;
    Bytes expected(size);
    FUZZ_CHECK(BN_bn2lebinpad(bn, expected.data(), int(expected.size())) == int(size));
    FUZZ_CHECK(ours == expected);
}

} // namespace

void check_imported_key(EVP_PKEY* key) {
    FUZZ_CHECK(EVP_PKEY_is_a(key, "RSA"));
    ossl::BignumPtr n = key_number(key, OSSL_PKEY_PARAM_RSA_N);
    ossl::BignumPtr e = key_number(key, OSSL_PKEY_PARAM_RSA_E);
    ossl::BignumPtr d = key_number(key, OSSL_PKEY_PARAM_RSA_D);
    FUZZ_CHECK(n && e && d);
    // No key with a forgeable exponent is handed out; wider ones are left to
    // the tools' size tests but are odd all the same.
    FUZZ_CHECK(BN_is_odd(e.get()));
    FUZZ_CHECK(BN_num_bits(e.get()) > 32 || format::public_exponent_usable(BN_get_word(e.get())));

    FUZZ_CHECK(keys::rsa_number_bits(key, keys::RsaNumber::N) == BN_num_bits(n.get()));
    FUZZ_CHECK(keys::rsa_number_bits(key, keys::RsaNumber::E) == BN_num_bits(e.get()));
    FUZZ_CHECK(keys::rsa_number_bits(key, keys::RsaNumber::D) == BN_num_bits(d.get()));
    FUZZ_CHECK(keys::modulus_in_2048_class(key) == in_2048_class(n.get()));
    FUZZ_CHECK(keys::private_exponent_in_2048_class(key) == in_2048_class(d.get()));
    FUZZ_CHECK(keys::exponent_fits_32(key) == (BN_num_bits(e.get()) <= 32));
    FUZZ_CHECK(keys::modulus_is_2048_bits(key) == (BN_num_bits(n.get()) == 2048));
    check_le_export(key, keys::RsaNumber::N, n.get(), 256);
    check_le_export(key, keys::RsaNumber::E, e.get(), 4);
    check_le_export(key, keys::RsaNumber::D, d.get(), 256);

    // What is written as a key file reads back as the same key.
    SecureBytes pem;
    FUZZ_CHECK(keys::export_private_key_pem(key, pem));
    ossl::PkeyPtr again = keys::import_rsa_private_key(pem);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(BN_cmp(key_number(again.get(), OSSL_PKEY_PARAM_RSA_N).get(), n.get()) == 0);
    FUZZ_CHECK(BN_cmp(key_number(again.get(), OSSL_PKEY_PARAM_RSA_E).get(), e.get()) == 0);
    FUZZ_CHECK(BN_cmp(key_number(again.get(), OSSL_PKEY_PARAM_RSA_D).get(), d.get()) == 0);
    Bytes public_pem;
    FUZZ_CHECK(keys::export_public_key_pem(key, public_pem));
}

bool verify_reversed_signature(EVP_PKEY* key, const uint8_t digest[32], const uint8_t* reversed) {
    uint8_t signature[256];
    // OpenSSL takes the signature with its most significant byte first, so reversed[255] becomes
    // signature[0].
    for (size_t i = 0; i < sizeof signature; ++i)
        signature[i] = reversed[sizeof signature - 1 - i];
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature, sizeof signature, digest, 32) == 1;
}

void image_digest(const uint8_t* data, size_t size, uint8_t digest[32]) {
    constexpr size_t kSegment = 0x7FFC0;
    // The limit itself still takes the single hash. One byte more gives segments of 0x7FFC0 and 1
    // bytes, and the result is the hash of their two digests, 64 bytes.
    if (size <= kSegment) {
        SHA256(data, size, digest);
        return;
    }
    Bytes segments;
    for (size_t at = 0; at < size; at += kSegment) {
        uint8_t d[32];
        SHA256(data + at, std::min(kSegment, size - at), d);
        segments.insert(segments.end(), d, d + 32);
    }
    SHA256(segments.data(), segments.size(), digest);
}

uint32_t reference_checksum32(const uint8_t* data, size_t size) {
    uint32_t r = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each byte goes in lowest bit first while the register shifts left, so its top bit
            // has to be read before the shift. From 0xFFFFFFFF, a first data bit of 0 gives t = 1
            // and r = 0xFFFFFFFE ^ 0x04C11DB7 = 0xFB3EE249.
            const uint32_t t = ((data[i] >> bit) ^ (r >> 31)) & 1;
            r <<= 1;
            if (t)
                r ^= 0x04C11DB7;
        }
    }
    return r;
}

bool reference_header_crc_ok(const uint8_t* header) {
    // The checksum stops before its own field, so the header needs 192 readable bytes.
    return read_le32(header + 188) == reference_checksum32(header, 188);
}

void reference_restamp(uint8_t* header) {
    write_le32(header + 188, reference_checksum32(header, 188));
}

bool gcm_open(const uint8_t* key, size_t key_size, const uint8_t* iv, const uint8_t* aad,
              size_t aad_size, uint8_t* data, size_t size, const uint8_t* tag) {
    ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // Any size other than 16 is taken as AES-256, which reads 32 key bytes.
    const EVP_CIPHER* cipher = key_size == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
    int n = 0;
    uint8_t tag_copy[16];
    std::copy(tag, tag + 16, tag_copy);
    // The IV length is set before the IV, the aad goes in before the data, and the tag before the
    // final call, which compares it. By then data has been overwritten, so on false its contents
    // are unauthenticated. Empty parts are skipped, which lets callers pass a null aad.
    return ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
           EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, iv) == 1 &&
           (aad_size == 0 || EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad, int(aad_size)) == 1) &&
           (size == 0 || EVP_DecryptUpdate(ctx.get(), data, &n, data, int(size)) == 1) &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag_copy) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), data + size, &n) == 1;
}

} // namespace varnolt::fuzz
