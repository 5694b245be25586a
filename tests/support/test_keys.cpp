#include "support/test_support.h"

#include "common/ossl.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <unistd.h>

// VARNOLT_TEST_KEY_STORE, the build folder's test-keys/, is defined for this
// file alone: a definition on the whole support library would part its flags
// from the test programs' and cost them the shared precompiled header.
#ifndef VARNOLT_TEST_KEY_STORE
#error "the build must define VARNOLT_TEST_KEY_STORE"
#endif

namespace varnolt::test {

namespace {

ossl::PkeyPtr generate_rsa_key(int bits, unsigned e) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    ossl::BignumPtr exponent(BN_new());
    BN_set_word(exponent.get(), e);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1)
        throw std::runtime_error("test key generation failed");
    return ossl::PkeyPtr(raw);
}

// Every ctest entry is a process of its own, and making the same few keys
// again in each was a good part of a test run. They are kept in the build
// folder, made by whichever test needs one first; a second test that raced
// it keeps its own key for its process, and one rename wins on disk.
ossl::PkeyPtr stored_rsa_key(int bits, unsigned e, int variant) {
    const std::filesystem::path folder = VARNOLT_TEST_KEY_STORE;
    const std::string name =
        "rsa-" + std::to_string(bits) + "-" + std::to_string(e) + "-" + std::to_string(variant) + ".pem";
    const std::string path = (folder / name).string();
    if (ossl::BioPtr in{BIO_new_file(path.c_str(), "r")}) {
        ossl::PkeyPtr key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
        if (key && EVP_PKEY_get_bits(key.get()) == bits)
            return key;
    }
    ossl::PkeyPtr key = generate_rsa_key(bits, e);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string partial = path + "." + std::to_string(::getpid());
    bool written = false;
    if (ossl::BioPtr out{BIO_new_file(partial.c_str(), "w")})
        written = PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0)
        std::remove(partial.c_str());
    return key;
}

} // namespace

EVP_PKEY* test_rsa_key(int bits, unsigned e, int variant) {
    static std::map<std::tuple<int, unsigned, int>, ossl::PkeyPtr> cache;
    auto& slot = cache[{bits, e, variant}];
    if (!slot)
        slot = stored_rsa_key(bits, e, variant);
    return slot.get();
}

} // namespace varnolt::test
