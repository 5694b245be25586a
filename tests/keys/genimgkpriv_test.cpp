#include "keys/genimgkpriv.h"

#include "keys/key_tool_support.h"

#include <openssl/core_names.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace varnolt {
namespace {

using namespace keys;
using test::TempDir;

class Genimgkpriv : public testing::Test {
  protected:
    std::string key_file(const std::string& name, const std::string& text) {
        test::write_text(dir.file(name), text);
        return dir.file(name);
    }

    int run(const std::string& key, const std::string& out, std::string& log) {
        int rc = 0;
        log = test::captured_log([&] { return genimgkpriv(key.c_str(), out.c_str()); }, rc);
        return rc;
    }

    TempDir dir;
    EVP_PKEY* image = test::test_rsa_key(2048, 65537, 0);
    std::string out_path = dir.file("imgkpriv.dkey");
};

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t brk; (brk = text.find('\n', pos)) != std::string::npos; pos = brk + 1)
        lines.push_back(text.substr(pos, brk - pos));
    if (pos < text.size())
        lines.push_back(text.substr(pos));
    return lines;
}

TEST_F(Genimgkpriv, WritesDLeastSignificantByteFirst) {
    std::string log;
    ASSERT_EQ(run(key_file("image.pem", test::pem_pkcs8(image)), out_path, log), 0);
    EXPECT_EQ(log, "");
    EXPECT_EQ(test::file_mode(out_path), 0600u);
    const std::string text = test::read_text(out_path);
    EXPECT_EQ(text.size(), 1584u);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    const std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "static uint8_t imgk_d1[] = {");
    EXPECT_EQ(lines[17], "};");
    Bytes entries;
    for (size_t l = 1; l <= 16; ++l) {
        ASSERT_EQ(lines[l].size(), 96u) << lines[l];
        for (size_t i = 0; i < 16; ++i) {
            const std::string entry = lines[l].substr(6 * i, 6);
            unsigned value = 0;
            char tail[3] = {};
            ASSERT_EQ(std::sscanf(entry.c_str(), "0x%2x%2c", &value, tail), 2) << entry;
            EXPECT_EQ(std::string(tail, 2), ", ");
            // Two lowercase digits, as "0x%.2x" gives them.
            char expected[8];
            std::snprintf(expected, sizeof expected, "0x%.2x, ", value);
            EXPECT_EQ(entry, expected);
            entries.push_back(uint8_t(value));
        }
    }
    EXPECT_EQ(entries, test::key_number_le(image, OSSL_PKEY_PARAM_RSA_D, 256));
}

TEST_F(Genimgkpriv, KeyFileFormDoesNotMatter) {
    std::string log;
    ASSERT_EQ(run(key_file("image8.pem", test::pem_pkcs8(image)), out_path, log), 0);
    const std::string pkcs1_out = dir.file("pkcs1.dkey");
    ASSERT_EQ(run(key_file("image1.pem", test::pem_pkcs1(image)), pkcs1_out, log), 0);
    EXPECT_EQ(test::read_file(pkcs1_out), test::read_file(out_path));
}

TEST_F(Genimgkpriv, FailuresWriteNothing) {
    const std::string missing = dir.file("missing.pem");
    const std::string no_folder = dir.file("missing/imgkpriv.dkey");
    const std::string good = key_file("image.pem", test::pem_pkcs1(image));
    const struct {
        const char* what;
        std::string key, out, log;
    } cases[] = {
        {"key file missing", missing, out_path, "open " + missing + " fail.\n"},
        {"encrypted key", key_file("enc.pem", test::pem_pkcs1_encrypted(image)), out_path, ""},
        {"1024-bit key", key_file("1024.pem", test::pem_pkcs8(test::test_rsa_key(1024))), out_path,
         "error: invalid image key file\n"},
        {"4096-bit key", key_file("4096.pem", test::pem_pkcs8(test::test_rsa_key(4096))), out_path,
         "error: invalid image key file\n"},
        {"output cannot be created", good, no_folder, "craete " + no_folder + " fail.\n"},
    };
    const Bytes key_before = test::read_file(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        EXPECT_EQ(run(c.key, c.out, log), -1);
        EXPECT_EQ(log, c.log);
        EXPECT_FALSE(test::file_exists(c.out));
    }
    std::string log;
    EXPECT_EQ(run(good, good, log), -1);
    EXPECT_EQ(log, "error: output " + good + " is a key file\n");
    EXPECT_EQ(test::read_file(good), key_before);
}

} // namespace
} // namespace varnolt
