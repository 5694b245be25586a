// preheader --config holds each value from config.ini to what the window lets
// its field hold: the validator's range and the fix-up run when the user
// leaves the field. Before, ehseDiv=0 became divider 256 and ehseSrc=0x100
// became 0, with exit 0. A file that is no settings file is refused rather
// than replaced by the defaults.
#include "common/settings_file.h"
#include "format/image_header.h"
#include "media/preheader.h"
#include "support/cli_in_process.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;


// The header value at `offset`, `width` bytes little-endian.
uint32_t value_at(const Bytes& image, size_t offset, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= uint32_t(image.at(offset + i)) << (8 * i);
    return v;
}

struct Limit {
    SettingsEntries settings;
    // The window keeps the value: the header holds `stored` at `offset`.
    size_t offset;
    size_t width;
    uint32_t stored;
    // The window would not: its warning, then the field named in English.
    const char* warning;
    const char* english;
};

constexpr const char* kOk = nullptr;

TEST(PreheaderLimits, ValuesHeldToTheWindowsFields) {
    using namespace format;
    const std::string sample = "spi sample delay 输入有误, 将使用默认值";
    const std::string divider = "ehse div 输入有误, 该值必须设定在1-32之间";
    const Limit cases[] = {
        // Clock frequencies: the fix-up puts a default back for 0.
        {{{"spiclk", "1"}}, kSpiClkFreqOffset, 4, 1, kOk, kOk},
        {{{"spiclk", "0"}}, 0, 0, 0, "spi clk freq 输入有误, 将使用默认值", "spi_clk_freq must be"},
        {{{"storage", "emmc"}, {"emmclk", "1"}}, kEmmcClkFreqOffset, 4, 1, kOk, kOk},
        {{{"emmclk", "0x0"}},
         0,
         0,
         0,
         "emmc clk freq 输入有误, 将使用默认值",
         "emmc_clk_freq must be"},
        // Sample delay 1 to 7; the fix-up leaves 0xFFFFFFFF, the boot ROM's own.
        {{{"spisampledelay", "1"}}, kSpiSampleDelayOffset, 4, 1, kOk, kOk},
        {{{"spisampledelay", "7"}}, kSpiSampleDelayOffset, 4, 7, kOk, kOk},
        {{{"spisampledelay", "0xFFFFFFFF"}}, kSpiSampleDelayOffset, 4, 0xFFFFFFFF, kOk, kOk},
        {{{"spisampledelay", "0"}}, 0, 0, 0, sample.c_str(), "spi_sample_delay must be"},
        {{{"spisampledelay", "8"}}, 0, 0, 0, sample.c_str(), "spi_sample_delay must be"},
        {{{"spisampledelay", "0xFFFFFFFE"}}, 0, 0, 0, sample.c_str(), "spi_sample_delay must be"},
        // Bus width: the validator takes only 1, 4 and 8.
        {{{"storage", "emmc"}, {"emmcbus", "4"}}, kEmmcBusWidthOffset, 4, 4, kOk, kOk},
        {{{"storage", "emmc"}, {"emmcbus", "8"}}, kEmmcBusWidthOffset, 4, 8, kOk, kOk},
        {{{"emmcbus", "2"}}, 0, 0, 0, "emmc_bus_width 的值超出范围!", "emmc_bus_width must be"},
        {{{"emmcbus", "0"}}, 0, 0, 0, "emmc_bus_width 的值超出范围!", "emmc_bus_width must be"},
        {{{"emmcbus", "16"}}, 0, 0, 0, "emmc_bus_width 的值超出范围!", "emmc_bus_width must be"},
        // Delays 0 to 127, in emmc_cfg.
        {{{"storage", "emmc"}, {"drvdelay", "127"}}, kEmmcCfgOffset, 4, 127u << 20, kOk, kOk},
        {{{"storage", "emmc"}, {"sampledelay", "127"}}, kEmmcCfgOffset, 4, 127u << 13, kOk, kOk},
        {{{"sampledelay", "128"}}, 0, 0, 0, "sample_delay 的值超出范围!", ""},
        // ehse_src 0 to 2.
        {{{"ehseSrc", "0"}}, kEhseSrcOffset, 1, 0, kOk, kOk},
        {{{"ehseSrc", "2"}}, kEhseSrcOffset, 1, 2, kOk, kOk},
        {{{"ehseSrc", "3"}}, 0, 0, 0, "ehse_src 的值超出范围!", "ehse_src must be 0, 1 or 2"},
        {{{"ehseSrc", "0x100"}}, 0, 0, 0, "ehse_src 的值超出范围!", "ehse_src must be"},
        // The divider 1 to 32, stored minus one.
        {{{"ehseDiv", "1"}}, kEhseDivOffset, 1, 0, kOk, kOk},
        {{{"ehseDiv", "32"}}, kEhseDivOffset, 1, 0x1F, kOk, kOk},
        {{{"ehseDiv", "0"}}, 0, 0, 0, divider.c_str(), "ehse_div must be 1 to 32"},
        {{{"ehseDiv", "33"}}, 0, 0, 0, "ehse_div 的值超出范围!", "ehse_div must be 1 to 32"},
        {{{"ehseDiv", "257"}}, 0, 0, 0, "ehse_div 的值超出范围!", "ehse_div must be 1 to 32"},
        // The read's own maximum, unchanged.
        {{{"plloffdelay", "0xFFFF"}}, kPllOffDelayOffset, 2, 0xFFFF, kOk, kOk},
        {{{"plloffdelay", "0x10000"}}, 0, 0, 0, "pll_off_delay 的值超出范围!", ""},
        {{{"qspi", "true"},
          {"qebit", "255"},
          {"qri", "1"},
          {"qins", "1"},
          {"qspiaddr", "1"},
          {"dummycycle", "1"},
          {"qspidata", "1"}},
         kQeBitOffset,
         1,
         255,
         kOk,
         kOk},
    };

    TempDir dir;
    test::write_text(dir.file("in.bin"), "0123456789abcdef");
    for (const Limit& c : cases) {
        const std::string what = c.settings[0].first + "=" + c.settings[0].second;
        ASSERT_EQ(save_settings_file(dir.file("c.ini"), c.settings), SettingsSaveStatus::Ok);
        std::remove(dir.file("out.bin").c_str());
        const auto r = test::run_in_process({"preheader", "--config", "c.ini", "in.bin", "out.bin"}, dir.path());
        EXPECT_EQ(r.out, "") << what;
        if (c.warning == kOk) {
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            const Bytes image = test::read_file(dir.file("out.bin"));
            EXPECT_EQ(value_at(image, c.offset, c.width), c.stored) << what;
            continue;
        }
        EXPECT_EQ(r.status, 65) << what;
        const std::string line =
            "varnolt-cli: preheader: settings key " + c.settings.back().first + ": " + c.warning;
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << what << ": " << r.err;
        if (*c.english != '\0') {
            EXPECT_NE(r.err.find(c.english), std::string::npos) << what << ": " << r.err;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(test::file_exists(dir.file("out.bin"))) << what;
    }
}

std::string utf16le(const std::string& ascii) {
    std::string s = "\xFF\xFE";
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

TEST(PreheaderLimits, FileThatHoldsNoSettingsIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason; // empty: accepted
    };
    const std::string no_section = "has no [Settings] section";
    const std::string not_text = "is not UTF-8 INI text";
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i * 7);
    const Case cases[] = {
        {"UTF-16", utf16le("[Settings]\r\nloadaddr = 0x0\r\n"), not_text.c_str()},
        {"binary", binary, not_text.c_str()},
        {"Latin-1 byte", "[Settings]\nloadaddr = 0x0 \xE9\n", not_text.c_str()},
        {"empty", "", no_section.c_str()},
        {"other section only", "[Other]\nloadaddr = 0x0\n", no_section.c_str()},
        {"keys without a section", "loadaddr = 0x0\n", no_section.c_str()},
        {"empty Settings section", "\xEF\xBB\xBF[Settings]\r\n", ""},
        {"section in other case", "[settings]\nloadaddr = 0x0\n", ""},
    };
    for (const Case& c : cases) {
        // Named with --config, and found as config.ini in the working folder.
        for (const bool named : {true, false}) {
            TempDir dir;
            test::write_text(dir.file("in.bin"), "0123456789abcdef");
            test::write_text(dir.file("config.ini"), c.text);
            std::vector<std::string> args = {"preheader", "in.bin", "out.bin"};
            if (named)
                args.insert(args.begin() + 1, {"--config", "config.ini"});
            const auto r = test::run_in_process(args, dir.path());
            if (std::string(c.reason).empty()) {
                EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 65) << c.name;
            EXPECT_NE(r.err.find("the settings file config.ini " + std::string(c.reason)),
                      std::string::npos)
                << c.name << ": " << r.err;
            EXPECT_FALSE(test::file_exists(dir.file("out.bin"))) << c.name;
        }
    }

    // No config.ini and none named: the window's default texts, as before.
    TempDir dir;
    test::write_text(dir.file("in.bin"), "0123456789abcdef");
    const auto r = test::run_in_process({"preheader", "in.bin", "out.bin"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value_at(test::read_file(dir.file("out.bin")), format::kHeaderCrcOffset, 4),
              0x1584C3DFu);
}

// Only a regular file is a settings file: a FIFO (which no one writes) is
// refused at once instead of hanging the command, and so are a folder and a
// device. timeout(1) turns a hang into a failure (status 124).
TEST(PreheaderLimits, SettingsFileThatIsNoRegularFileIsRefusedAtOnce) {
    struct Case {
        const char* name;
        const char* config; // named with --config; empty: config.ini found
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO named", "config.ini", "config.ini: it is a FIFO, not a regular file"},
        {"FIFO found", "", "config.ini: it is a FIFO, not a regular file"},
        {"folder", "dir", "dir: it is a folder, not a regular file"},
        {"device", "/dev/null", "/dev/null: it is a device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::write_text(dir.file("in.bin"), "0123456789abcdef");
        ASSERT_EQ(::mkfifo(dir.file("config.ini").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
        std::vector<std::string> argv = {"/usr/bin/timeout", "20", VARNOLT_CLI_PATH, "preheader"};
        if (*c.config != '\0')
            argv.insert(argv.end(), {"--config", c.config});
        argv.insert(argv.end(), {"in.bin", "out.bin"});
        const auto r = test::run_program(argv, dir.path());
        EXPECT_EQ(r.status, 65) << r.err;
        EXPECT_EQ(r.err, std::string("varnolt-cli: preheader: cannot read the settings file ") +
                             c.reason + "\n");
        EXPECT_FALSE(test::file_exists(dir.file("out.bin")));
    }
}

} // namespace
} // namespace varnolt
