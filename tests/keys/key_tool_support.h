#pragma once

// Helpers shared by the tests of the tools that read key files.
#include "support/test_support.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>

namespace varnolt::test {

// SHA-256 by OpenSSL's one-shot digest call.
inline Bytes sha256_of(const uint8_t* data, size_t size) {
    Bytes digest(32);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(length, 32u);
    return digest;
}

// n, e or d of a key as `size` bytes, least significant first, from OpenSSL's
// big-endian accessor.
inline Bytes key_number_le(EVP_PKEY* key, const char* param_name, size_t size) {
    Bytes be = key_number_be(key, param_name);
    EXPECT_LE(be.size(), size);
    Bytes le(size, 0);
    for (size_t i = 0; i < be.size() && i < size; ++i)
        le[i] = be[be.size() - 1 - i];
    return le;
}

// Runs a tool with its log lines captured.
template <typename Call> std::string captured_log(Call call, int& rc) {
    testing::internal::CaptureStdout();
    rc = call();
    return testing::internal::GetCapturedStdout();
}

} // namespace varnolt::test
