// What leaves the program as text: a token URI without its PIN (as p11-kit
// would read the PIN out of it), terminal controls as visible escapes, and
// every ordinary text byte for byte.
#include "common/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolt {
namespace {

struct Rewrite {
    const char* what;
    std::string in;
    std::string out;
};

TEST(ShownText, TokenUrisLoseTheirPinWhereverP11KitWouldReadIt) {
    const Rewrite cases[] = {
        {"pin-value in the path", "pkcs11:token=t;object=k;pin-value=1234",
         "pkcs11:token=t;object=k"},
        {"pin-value in the query", "pkcs11:token=t;object=k?pin-value=1234",
         "pkcs11:token=t;object=k"},
        {"pin-source in the path, first", "pkcs11:pin-source=/run/pin;token=t;object=k",
         "pkcs11:token=t;object=k"},
        {"pin-source in the query, module-path kept",
         "pkcs11:token=t;object=k?module-path=/usr/lib/softhsm.so&pin-source=file:/run/pin",
         "pkcs11:token=t;object=k?module-path=/usr/lib/softhsm.so"},
        {"both, and the query's other attributes kept",
         "pkcs11:token=t;pin-value=1;object=k?pin-source=/p&module-path=/m.so&pin-value=2",
         "pkcs11:token=t;object=k?module-path=/m.so"},
        {"names in capitals", "PKCS11:token=t;PIN-VALUE=1234?Pin-Source=/p", "PKCS11:token=t"},
        {"a percent-encoded name", "pkcs11:token=t;pin%2Dvalue=1234;object=k",
         "pkcs11:token=t;object=k"},
        {"a percent-encoded value", "pkcs11:token=t?pin-value=%31%32%33%34", "pkcs11:token=t"},
        // The query's attributes end at "&" only: the PIN "12;34" is whole.
        {"\";\" inside a query PIN", "pkcs11:token=t?pin-value=12;34&module-path=/m.so",
         "pkcs11:token=t?module-path=/m.so"},
        // The path's end at "&" only in the query: "12&34" is one PIN.
        {"\"&\" inside a path PIN", "pkcs11:token=t;pin-value=12&34;object=k",
         "pkcs11:token=t;object=k"},
        {"\"?\" inside a query PIN", "pkcs11:token=t?pin-value=1?2", "pkcs11:token=t"},
        {"a PIN after the wrong separator in a query value",
         "pkcs11:token=t?module-path=/m.so;pin-value=1234", "pkcs11:token=t?module-path=/m.so"},
        {"a PIN after the wrong separator in a path value", "pkcs11:object=k&pin-value=1234",
         "pkcs11:object=k"},
        {"no PIN: as written", "pkcs11:token=t;object=k?module-path=/m.so",
         "pkcs11:token=t;object=k?module-path=/m.so"},
        {"an empty query stays", "pkcs11:token=t?", "pkcs11:token=t?"},
        {"a name that only starts like one", "pkcs11:token=t;pin-values=1;object=pin-value",
         "pkcs11:token=t;pin-values=1;object=pin-value"},
        // p11-kit drops white space before it reads the URI, names included.
        {"white space inside the name", "pkcs11:token=t;pin- value=1234;object=k",
         "pkcs11:token=t;object=k"},
        {"pinfile, the older name of pin-source", "pkcs11:token=t?pinfile=/run/pin",
         "pkcs11:token=t"},
        {"not a URI", "keys/pin-value=1234.pem", "keys/pin-value=1234.pem"},
    };
    for (const Rewrite& c : cases) {
        EXPECT_EQ(token_uri_without_pin(c.in), c.out) << c.what;
        // At the end of a text, the same rewrite.
        EXPECT_EQ(without_token_pins("key " + c.in), "key " + c.out) << c.what;
    }
}

TEST(ShownText, EveryUriInsideAMessageLosesItsPin) {
    // p11-kit, given the text from the scheme on, would read the PIN to the
    // next separator of its part: the words after a PIN go with it.
    const Rewrite cases[] = {
        {"a log line's path", "open pkcs11:token=t;object=k;pin-value=1234 fail.\n",
         "open pkcs11:token=t;object=k\n"},
        {"before the reason", "cannot open pkcs11:token=t;object=k;pin-value=1234: No such file",
         "cannot open pkcs11:token=t;object=k"},
        {"a PIN then the next attribute", "use pkcs11:token=t;pin-value=12 34;object=k now",
         "use pkcs11:token=t;object=k now"},
        {"at the end of a sentence", "refused pkcs11:a=1?pin-value=12.", "refused pkcs11:a=1"},
        {"two URIs, the first with a PIN", "pkcs11:a=1?pin-value=9 and PKCS11:b=2;pin-source=/p\n",
         "pkcs11:a=1\n"},
        {"two URIs, the second with a PIN", "pkcs11:a=1 and pkcs11:b=2;pin-value=9 fail\n",
         "pkcs11:a=1 and pkcs11:b=2\n"},
        {"a second URI that starts with its PIN", "pkcs11:a=1 or pkcs11:pin-value=3 x",
         "pkcs11:a=1 or pkcs11:"},
        {"at the end, after a folder", "cannot read /work/pkcs11:x;pin-value=77",
         "cannot read /work/pkcs11:x"},
        {"ended by a control", "pkcs11:a=1?pin-value=5\x1b[0m", "pkcs11:a=1"},
        {"a UTF-8 PIN", "pkcs11:a=1;pin-value=密码 fail", "pkcs11:a=1"},
        {"no PIN: the whole text stays",
         "cannot open pkcs11:token=t;object=k: No such file; try again? a&b\n",
         "cannot open pkcs11:token=t;object=k: No such file; try again? a&b\n"},
    };
    for (const Rewrite& c : cases)
        EXPECT_EQ(without_token_pins(c.in), c.out) << c.what;
}

// The bytes that end a URI in running text end no PIN: p11-kit reads the
// value to the next separator, through quotes, brackets and controls, and
// drops white space. Not one byte of the PIN is shown.
TEST(ShownText, APinEndsOnlyAtItsSeparator) {
    const std::string bytes[] = {"\"", " ", "<", ">", "\\", "|", "{", "}", "^", "`",
                                 "\t", "\n", "\r", "\v", "\x01", "\x1b", "\x7f"};
    for (const std::string& b : bytes) {
        SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(b[0])));
        const std::string path_pin = "pkcs11:token=t;pin-value=12" + b + "34;object=k";
        EXPECT_EQ(token_uri_without_pin(path_pin), "pkcs11:token=t;object=k");
        const std::string query_pin = "pkcs11:token=t?pin-value=12" + b + "34&module-path=/m.so";
        EXPECT_EQ(token_uri_without_pin(query_pin), "pkcs11:token=t?module-path=/m.so");
        const std::string last = "pkcs11:token=t;object=k?pin-source=/run/12" + b + "34";
        EXPECT_EQ(token_uri_without_pin(last), "pkcs11:token=t;object=k");
        // In a text, as the dry run's plan shows a key.
        for (const std::string& uri : {path_pin, query_pin, last}) {
            const std::string shown = shown_text("  root_key   " + uri + "\nsteps:\n");
            EXPECT_EQ(shown.find("34"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("12"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("pin-"), std::string::npos) << shown;
        }
    }
}

TEST(ShownText, TerminalControlsBecomeVisibleEscapes) {
    const Rewrite cases[] = {
        {"ESC of a colour", "open \x1b[31mred.bin fail.\n", "open \\x1b[31mred.bin fail.\n"},
        {"an OSC title", "a\x1b]0;owned\x07.bin", "a\\x1b]0;owned\\x07.bin"},
        {"C1 CSI in UTF-8",
         "a\xc2\x9b"
         "2Jb",
         "a\\u009b2Jb"},
        {"C1 NEL and U+0080", "\xc2\x85\xc2\x80", "\\u0085\\u0080"},
        {"raw C1 CSI",
         "a\x9b"
         "2Jb",
         "a\\x9b2Jb"},
        {"raw 0x80", std::string("x\x80y"), "x\\x80y"},
        {"DEL",
         "a\x7f"
         "b",
         "a\\x7fb"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"backspace and bell", "a\b\a", "a\\x08\\x07"},
        {"a carriage return alone", "100%\rdone\n", "100%\\x0ddone\n"},
        {"one at the end", "line\r", "line\\x0d"},
        {"a PIN and a control together", "pkcs11:a=1;pin-value=2\x1b", "pkcs11:a=1"},
        {"a control before a PIN-free URI", "\x1b pkcs11:a=1", "\\x1b pkcs11:a=1"},
    };
    for (const Rewrite& c : cases)
        EXPECT_EQ(shown_text(c.in), c.out) << c.what;
}

TEST(ShownText, OrdinaryTextsPassByteForByte) {
    const std::string texts[] = {
        "Generating 2048-bit RSA private key with exponent 65537 ...\n",
        "Failed to seed PRNG!\r\n",
        "Failed to initialize PRNG!\r\n",
        "open keys/root.pem fail.\n",
        "varnolt-cli: build: release.toml:12:11: steps.order: \"sideways\" is neither "
        "\"sign-then-encrypt\" nor \"encrypt-then-sign\"",
        "操作成功完成，已输出加密镜像文件!",
        "镜像 \"固件.bin\": 已签名\ttab\n",
        "Ünïcödé 𝄞 file.bin",
        "C:\\work\\out.bin (100%)",
        "pkcs11:token=prod;object=root?module-path=/usr/lib/x86_64-linux-gnu/softhsm/"
        "libsofthsm2.so",
        // A local 8-bit (Latin-1) file name: not UTF-8, and no control.
        std::string("caf\xe9.bin"),
        "",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(shown_text(text), text);
}

// A token's label, manufacturer, model or serial is its owner's text: shown
// as it is, a URI-like label whole; bytes a terminal would act on escaped,
// and then, as when the bytes are not UTF-8, every byte in hex beside it.
TEST(ShownText, OwnerTextIsShownWholeAndLosslessly) {
    const Rewrite cases[] = {
        {"plain", "Dev", "\"Dev\""},
        {"UTF-8", "密码卡 é", "\"密码卡 é\""},
        {"reads like a URI with a PIN", "pkcs11:token=x;pin-value=1234",
         "\"pkcs11:token=x;pin-value=1234\""},
        {"not UTF-8", "caf\xe9", "\"caf\xe9\" (hex 63 61 66 e9)"},
        {"another byte there", "caf\xe8", "\"caf\xe8\" (hex 63 61 66 e8)"},
        {"a raw C1 control", "a\x9b", "\"a\\x9b\" (hex 61 9b)"},
        {"an escape", "a\x1b" "b", "\"a\\x1bb\" (hex 61 1b 62)"},
        {"the escape's own letters", "a\\x1bb", "\"a\\x1bb\""},
        {"empty", "", "\"\""},
    };
    for (const Rewrite& c : cases)
        EXPECT_EQ(quoted_owner_text(c.in), c.out) << c.what;
}

} // namespace
} // namespace varnolt
