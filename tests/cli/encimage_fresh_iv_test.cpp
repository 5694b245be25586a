// encimage with "-" as the IV: fresh IVs from the system's random source for
// each image, kept in encrypt_info. One IV file used for every image would
// repeat key and IV, which AES-GCM does not survive.
#include "support/image_fixture.h"
#include "format/image_header.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnolt {
namespace {

using namespace varnolt::format;

using test::run_cli;

TEST(EncimageFreshIv, EachRunDrawsItsOwnIvs) {
    test::TempDir dir;
    test::write_text(dir.file("prog.bin"), std::string(100, 'p'));
    ASSERT_EQ(run_cli({"preheader", "prog.bin", "img.bin"}, dir.path()).status, 0);
    const Bytes plain = test::read_file(dir.file("img.bin"));
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0x5A ^ (i * 11));
    test::write_file(dir.file("aes.bin"), key);

    struct Run {
        const char* out;
        Bytes image;
    };
    Run runs[] = {{"a.bin", {}}, {"b.bin", {}}};
    for (Run& r : runs) {
        const auto p = run_cli({"encimage", "aes.bin", "-", "img.bin", r.out}, dir.path());
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.out, "");
        r.image = test::read_file(dir.file(r.out));
        ASSERT_EQ(r.image.size(), plain.size()) << r.out;
        EXPECT_EQ(test::le32_at(r.image, kKeySizeOffset), 32u);

        // OpenSSL's GCM decryption with the IVs the image holds: header_tag
        // over bytes 0..239, and the code back as it was.
        Bytes none;
        EXPECT_TRUE(test::gcm_open(key, r.image.data() + kHeaderIvOffset, r.image.data(),
                                   kHeaderTagCovered, nullptr, 0, r.image.data() + kHeaderTagOffset,
                                   none))
            << r.out;
        Bytes code;
        EXPECT_TRUE(test::gcm_open(key, r.image.data() + kCodeIvOffset, nullptr, 0,
                                   r.image.data() + kHeaderSize, r.image.size() - kHeaderSize,
                                   r.image.data() + kCodeTagOffset, code))
            << r.out;
        EXPECT_EQ(code, test::slice(plain, kHeaderSize, plain.size())) << r.out;
        // The two IVs of one image differ too: 24 random bytes, not 12 twice.
        EXPECT_NE(test::slice(r.image, kHeaderIvOffset, kHeaderIvOffset + kIvSize),
                  test::slice(r.image, kCodeIvOffset, kCodeIvOffset + kIvSize));
    }
    for (size_t at : {kCodeIvOffset, kHeaderIvOffset}) {
        EXPECT_NE(test::slice(runs[0].image, at, at + kIvSize),
                  test::slice(runs[1].image, at, at + kIvSize))
            << "IV at " << at;
    }

    const auto help = run_cli({"encimage", "--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("AESKEY -|IV IMAGE OUT"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("must never be used for two images"), std::string::npos) << help.out;
}

} // namespace
} // namespace varnolt
