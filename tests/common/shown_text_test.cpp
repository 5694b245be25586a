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
        {"not a URI", "keys/pin-value=1234.pem", "keys/pin-value=1234.pem"},
    };
    for (const Rewrite& c : cases) {
        EXPECT_EQ(token_uri_without_pin(c.in), c.out) << c.what;
        // Inside a text, the same rewrite.
        EXPECT_EQ(without_token_pins("key \"" + c.in + "\": refused"),
                  "key \"" + c.out + "\": refused")
            << c.what;
    }
}

TEST(ShownText, EveryUriInsideAMessageLosesItsPin) {
    const Rewrite cases[] = {
        {"a log line's path", "open pkcs11:token=t;object=k;pin-value=1234 fail.\n",
         "open pkcs11:token=t;object=k fail.\n"},
        {"before the reason", "cannot open pkcs11:token=t;object=k;pin-value=1234: No such file",
         "cannot open pkcs11:token=t;object=k: No such file"},
        {"at the end of a sentence", "refused pkcs11:a=1?pin-value=12.", "refused pkcs11:a=1."},
        {"two URIs", "pkcs11:a=1?pin-value=9 and PKCS11:b=2;pin-source=/p\n",
         "pkcs11:a=1 and PKCS11:b=2\n"},
        {"at the end, after a folder", "cannot read /work/pkcs11:x;pin-value=77",
         "cannot read /work/pkcs11:x"},
        {"ended by a control", "pkcs11:a=1?pin-value=5\x1b[0m", "pkcs11:a=1\x1b[0m"},
        {"a UTF-8 PIN", "pkcs11:a=1;pin-value=密码 fail", "pkcs11:a=1 fail"},
    };
    for (const Rewrite& c : cases)
        EXPECT_EQ(without_token_pins(c.in), c.out) << c.what;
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
        {"a PIN and a control together", "pkcs11:a=1;pin-value=2\x1b", "pkcs11:a=1\\x1b"},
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

} // namespace
} // namespace varnolt
