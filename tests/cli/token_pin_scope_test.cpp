// `tokens --login` with several SoftHSM2 tokens of different PINs: a PIN
// given (VARNOLT_PKCS11_PIN, a URI's pin-value) reaches only the token it was
// meant for, which the token's own flags prove (a refused PIN sets
// CKF_USER_PIN_COUNT_LOW); and a token's label is shown as its owner wrote
// it, bytes that are not UTF-8 included.
#include "support/cli_in_process.h"
#include "support/program_runner.h"
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include "common/json_reader.h"
#include "keys/token_key.h"

#include <p11-kit/p11-kit.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace varnolt {
namespace {

using test::TempDir;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string describe(const test::ProgramResult& r) {
    return "status " + std::to_string(r.status) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

// A SoftHSM2 token folder of its own, seen through SOFTHSM2_CONF while the
// object lives (by this process and the programs it starts); each token
// holds one RSA key pair, object=key.
class TokenFolder {
  public:
    TokenFolder()
        : conf_path_(test::write_softhsm_conf(dir_.path())),
          conf_("SOFTHSM2_CONF", conf_path_.c_str()) {}

    void add(const std::string& label, const std::string& pin,
             const std::string& key_label = "key") {
        util({"--init-token", "--free", "--label", label, "--so-pin", "123456", "--pin", pin});
        test::write_text(dir_.file("key.pem"), test::pem_pkcs8(test::test_rsa_key()));
        util({"--import", dir_.file("key.pem"), "--token", label, "--label", key_label, "--id",
              "01", "--pin", pin});
    }

    // Each initialised token's label and flags, read by the module itself.
    std::map<std::string, CK_FLAGS> flags(const std::string& module_path) const {
        std::map<std::string, CK_FLAGS> found;
        CK_FUNCTION_LIST* module = p11_kit_module_load(module_path.c_str(), 0);
        if (module == nullptr || p11_kit_module_initialize(module) != CKR_OK) {
            ADD_FAILURE() << "cannot start " << module_path;
            return found;
        }
        CK_SLOT_ID slots[16];
        CK_ULONG count = 16;
        if (module->C_GetSlotList(CK_TRUE, slots, &count) == CKR_OK) {
            for (CK_ULONG i = 0; i < count; ++i) {
                CK_TOKEN_INFO info;
                if (module->C_GetTokenInfo(slots[i], &info) != CKR_OK ||
                    (info.flags & CKF_TOKEN_INITIALIZED) == 0)
                    continue;
                std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
                while (!label.empty() && label.back() == ' ')
                    label.pop_back();
                found[label] = info.flags;
            }
        }
        p11_kit_module_finalize(module);
        p11_kit_module_release(module);
        return found;
    }

    const TempDir& dir() const { return dir_; }

  private:
    void util(const std::vector<std::string>& args) const { test::softhsm_util(args, dir_.path()); }

    TempDir dir_;
    std::string conf_path_;
    test::ScopedEnv conf_;
};

constexpr CK_FLAGS kTriesSpent =
    CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;

// The built program with no terminal to ask on.
test::ProgramResult run_without_terminal(const std::vector<std::string>& args,
                                         const std::string& cwd) {
    std::vector<std::string> argv = {VARNOLT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_program(argv, cwd, "/dev/null");
}

#define REQUIRE_SOFTHSM(module)                                                                    \
    const std::string module = test::softhsm_module_path();                                        \
    if (module.empty())                                                                            \
    GTEST_SKIP() << "SoftHSM2 (Debian package softhsm2) is not installed: the PKCS #11 "           \
                    "token tests did NOT run"

// Two tokens, each with its own PIN. However the listing is asked, a PIN
// goes to one token only, the one it was given for: the other token's
// failed-login flags stay clear, and it is never logged in with it.
TEST(TokenPinScope, APinReachesOnlyTheTokenItWasMeantFor) {
    REQUIRE_SOFTHSM(module);
    TokenFolder folder;
    folder.add("Dev", "1111");
    folder.add("Prod", "2222");
    const std::string dir = folder.dir().path();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* pin_variable; // null: none set
        std::vector<std::string> logged_in;
    } cases[] = {
        {"the variable, no token named", {"tokens", "--login", "--module", module}, "1111", {}},
        {"the variable, a URI that matches both",
         {"tokens", "--login", "--module", module, "pkcs11:manufacturer=SoftHSM%20project"},
         "1111",
         {}},
        {"the variable, the token named",
         {"tokens", "--login", "--module", module, "pkcs11:token=Dev"},
         "1111",
         {"Dev"}},
        {"the URI's PIN, its module-path for --module",
         {"tokens", "--login", "pkcs11:token=Prod?module-path=" + module + "&pin-value=2222"},
         nullptr,
         {"Prod"}},
        {"the URI's PIN, the URI matching both",
         {"tokens", "--login", "--module", module, "pkcs11:model=SoftHSM%20v2?pin-value=1111"},
         nullptr,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ScopedEnv pin(keys::kTokenPinVariable, c.pin_variable);
        const test::ProgramResult r = run_without_terminal(c.args, dir);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_FALSE(contains(r.out + r.err, "1111")) << describe(r);
        EXPECT_FALSE(contains(r.out + r.err, "2222")) << describe(r);
        for (const auto& [label, flags] : folder.flags(module)) {
            SCOPED_TRACE(label);
            EXPECT_EQ(flags & kTriesSpent, 0u) << describe(r);
        }
        size_t private_keys = 0;
        for (size_t at = r.out.find("private key pkcs11:"); at != std::string::npos;
             at = r.out.find("private key pkcs11:", at + 1))
            ++private_keys;
        EXPECT_EQ(private_keys, c.logged_in.size()) << describe(r);
        for (const std::string& label : c.logged_in)
            EXPECT_TRUE(contains(r.out, "private key pkcs11:model=SoftHSM%20v2;manufacturer="
                                        "SoftHSM%20project;serial=") &&
                        contains(r.out, "token=" + label + ";id=%01;object=key"))
                << describe(r);
        if (c.logged_in.empty()) {
            // Each token says why it was not logged in, and how to name it.
            EXPECT_TRUE(contains(r.out, "goes only to the one token named")) << describe(r);
            EXPECT_TRUE(contains(r.out, "to log in to it alone: varnolt-cli tokens --login "
                                        "--module '" +
                                            module + "' 'pkcs11:model="))
                << describe(r);
        }
    }
    // Named, only that token is listed.
    const test::ScopedEnv pin(keys::kTokenPinVariable, "1111");
    const test::ProgramResult r =
        run_without_terminal({"tokens", "--login", "--module", module, "pkcs11:token=Dev"}, dir);
    EXPECT_TRUE(contains(r.out, "token \"Dev\"")) << describe(r);
    EXPECT_FALSE(contains(r.out, "token \"Prod\"")) << describe(r);
}

// With a terminal (here the PIN prompt), every token that was not named is
// asked its own PIN, once; the PIN in the variable goes to none of them.
TEST(TokenPinScope, TokensNotNamedAreAskedEachOnce) {
    REQUIRE_SOFTHSM(module);
    TokenFolder folder;
    folder.add("Dev", "1111");
    folder.add("Prod", "2222");
    std::map<std::string, int> asked;
    const std::map<std::string, std::string> pins = {{"Dev", "1111"}, {"Prod", "2222"}};
    keys::set_pin_prompt([&](const std::string& token, SecureBytes& pin) {
        ++asked[token];
        const auto found = pins.find(token);
        if (found == pins.end())
            return false;
        pin.assign(found->second.begin(), found->second.end());
        return true;
    });
    const test::ScopedEnv wrong(keys::kTokenPinVariable, "9999");
    const test::CliResult r =
        test::run_in_process({"tokens", "--login", "--module", module}, folder.dir().path());
    keys::set_pin_prompt({});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(asked, (std::map<std::string, int>{{"Dev", 1}, {"Prod", 1}})) << describe(r);
    EXPECT_TRUE(contains(r.out, "token=Dev;id=%01;object=key  2048 bits, signs")) << describe(r);
    EXPECT_TRUE(contains(r.out, "token=Prod;id=%01;object=key  2048 bits, signs")) << describe(r);
    for (const auto& [label, flags] : folder.flags(module)) {
        SCOPED_TRACE(label);
        EXPECT_EQ(flags & kTriesSpent, 0u);
    }
}

// The only token that takes a login is the one the variable is for, though
// other tokens (which take none) are listed beside it.
TEST(TokenPinScope, TheOnlyTokenThatTakesALoginGetsTheVariable) {
    REQUIRE_SOFTHSM(module);
    TokenFolder folder;
    folder.add("Solo", "3333");
    const test::ScopedEnv pin(keys::kTokenPinVariable, "3333");
    const test::ProgramResult r =
        run_without_terminal({"tokens", "--login", "--module", module}, folder.dir().path());
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "token=Solo;id=%01;object=key  2048 bits, signs")) << describe(r);
    EXPECT_FALSE(contains(r.out, "goes only to the one token named")) << describe(r);
}

// A URI argument that is no token's URI is refused, and lists nothing.
TEST(TokenPinScope, AUriThatNamesNoTokenIsRefused) {
    REQUIRE_SOFTHSM(module);
    TempDir dir;
    const struct {
        std::string uri;
        const char* said;
    } cases[] = {
        {"token=Dev", "is not a pkcs11: URI"},
        {"pkcs11:token=Dev;object=key", "the URI names a key"},
        {"pkcs11:token=Dev;colour=red", "an attribute this program does not know"},
        {"pkcs11:token=Dev?module-path=/nonexistent/libnone.so&pin-value=4444",
         "the URI's module-path and --module name two modules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const test::CliResult r =
            test::run_in_process({"tokens", "--module", module, c.uri}, dir.path());
        EXPECT_EQ(r.status, 65) << describe(r);
        EXPECT_TRUE(contains(r.err, c.said)) << describe(r);
        EXPECT_EQ(r.out, "") << describe(r);
        EXPECT_FALSE(contains(r.err, "4444")) << describe(r);
    }
}

// A label is the token owner's text: one that reads like a URI with a PIN is
// shown whole, and two labels whose bytes are not UTF-8 never read the same.
TEST(TokenPinScope, LabelsAreShownAsTheTokenGivesThem) {
    REQUIRE_SOFTHSM(module);
    TokenFolder folder;
    const std::string uri_like = "pkcs11:x;pin-value=42 a";
    const std::string latin_e_acute = "caf\xe9";
    const std::string latin_e_grave = "caf\xe8";
    folder.add(uri_like, "1111");
    folder.add(latin_e_acute, "1111", "k\xff");
    folder.add(latin_e_grave, "1111");
    const std::map<std::string, CK_FLAGS> made = folder.flags(module);
    ASSERT_EQ(made.count(latin_e_acute), 1u) << "softhsm2-util changed the label's bytes";

    const test::CliResult text =
        test::run_in_process({"tokens", "--module", module}, folder.dir().path());
    ASSERT_EQ(text.status, 0) << describe(text);
    EXPECT_TRUE(contains(text.out, "token \"" + uri_like + "\": manufacturer")) << text.out;
    EXPECT_TRUE(contains(text.out, "token \"caf\xe9\" (hex 63 61 66 e9): manufacturer"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "token \"caf\xe8\" (hex 63 61 66 e8): manufacturer"))
        << text.out;

    const test::CliResult json =
        test::run_in_process({"tokens", "--json", "--module", module}, folder.dir().path());
    ASSERT_EQ(json.status, 0) << describe(json);
    JsonValue doc;
    ASSERT_TRUE(parse_json(json.out, doc)) << json.out;
    const JsonValue* modules = doc.member("modules");
    ASSERT_TRUE(modules != nullptr && modules->items.size() == 1) << json.out;
    const JsonValue* tokens = modules->items[0].member("tokens");
    ASSERT_NE(tokens, nullptr) << json.out;
    std::map<std::string, const JsonValue*> by_hex; // label_hex, or the label itself
    for (const JsonValue& token : tokens->items) {
        const std::string hex = token.string_member("label_hex");
        by_hex[hex.empty() ? token.string_member("label") : hex] = &token;
    }
    ASSERT_EQ(by_hex.count(uri_like), 1u) << json.out;
    EXPECT_EQ(by_hex[uri_like]->member("label_hex"), nullptr);
    const std::string replaced = "caf\xef\xbf\xbd"; // U+FFFD
    for (const char* hex : {"636166e9", "636166e8"}) {
        SCOPED_TRACE(hex);
        ASSERT_EQ(by_hex.count(hex), 1u) << json.out;
        EXPECT_EQ(by_hex[hex]->string_member("label"), replaced);
    }
    // A key's label alike.
    const JsonValue* keys = by_hex["636166e9"]->member("keys");
    ASSERT_TRUE(keys != nullptr && !keys->items.empty()) << json.out;
    EXPECT_EQ(keys->items[0].string_member("label"), "k\xef\xbf\xbd");
    EXPECT_EQ(keys->items[0].string_member("label_hex"), "6bff");
    EXPECT_EQ(by_hex["636166e9"]->string_member("serial_hex"), "");
}

} // namespace
} // namespace varnolt
