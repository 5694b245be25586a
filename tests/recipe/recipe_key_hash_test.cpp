// A release proved against the key hash in the boards' fuses (inputs.key_hash),
// and the token keys a recipe names looked up before the first step: run as
// the built program, with real SoftHSM2 tokens where keys are on tokens. The
// expected key hashes are computed here from OpenSSL's own numbers.
#include "support/cli_in_process.h"
#include "support/program_runner.h"
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::TempDir;

constexpr char kRecipe[] = "release.toml";
constexpr char kLabel[] = "release"; // both signing hosts' tokens carry this label
constexpr char kPin[] = "fuse-pin-97531";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// SHA-256 over n (256 bytes) and e (4 bytes), least significant byte first:
// the certificate's root key fields, from OpenSSL's big-endian numbers.
Bytes fuse_hash(EVP_PKEY* key) {
    Bytes fields;
    for (const auto& [name, size] : {std::pair{OSSL_PKEY_PARAM_RSA_N, size_t(256)},
                                     std::pair{OSSL_PKEY_PARAM_RSA_E, size_t(4)}}) {
        Bytes number = test::key_number_be(key, name);
        std::reverse(number.begin(), number.end());
        number.resize(size, 0);
        fields.insert(fields.end(), number.begin(), number.end());
    }
    return test::sha256_of(fields.data(), fields.size());
}

ProgramResult build(const std::string& dir, const std::vector<std::string>& extra = {},
                    const std::string& softhsm_conf = "") {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "VARNOLT_PKCS11_PIN"};
    if (!softhsm_conf.empty())
        argv.push_back("SOFTHSM2_CONF=" + softhsm_conf);
    argv.insert(argv.end(), {VARNOLT_CLI_PATH, "build", kRecipe});
    argv.insert(argv.end(), extra.begin(), extra.end());
    return test::run_program(argv, dir);
}

std::string recipe_text(const std::string& root_key, const std::string& image_key,
                        const std::string& extra_inputs, bool sign = true) {
    return "[inputs]\nprogram = \"app.bin\"\nroot_key = \"" + root_key + "\"\nimage_key = \"" +
           image_key + "\"\naes_key = \"aes.bin\"\n" + extra_inputs +
           "\n[steps]\nsign = " + (sign ? "true" : "false") +
           "\nencrypt = true\n[burn]\nerase_granularity = 4096\n";
}

// A folder with a program, an AES key, key files and fuses/rotkpub.hash.
struct Release {
    TempDir dir;
    Release() {
        fs::create_directories(dir.file("keys"));
        fs::create_directories(dir.file("fuses"));
        test::write_file(dir.file("app.bin"), test::patterned(3000, 11));
        test::write_file(dir.file("aes.bin"), test::patterned(16, 0x3C));
        test::write_text(dir.file("keys/root.pem"),
                         test::pem_pkcs8(test::test_rsa_key(2048, 65537, 0)));
        test::write_text(dir.file("keys/image.pem"),
                         test::pem_pkcs8(test::test_rsa_key(2048, 65537, 1)));
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

// The root key must have the boards' key hash; the images are checked
// against it and the manifest records it.
TEST(RecipeKeyHash, TheRootKeyMustHaveTheBoardsKeyHash) {
    const Bytes root_hash = fuse_hash(test::test_rsa_key(2048, 65537, 0));
    const Bytes other_hash = fuse_hash(test::test_rsa_key(2048, 65537, 1));
    struct Case {
        const char* what;
        std::function<void(const Release&)> fuses; // writes fuses/rotkpub.hash
        int status;
        std::vector<std::string> says; // on standard error, build and dry run alike
    };
    const Case cases[] = {
        {"the root key's hash",
         [&](const Release& r) { test::write_file(r.file("fuses/rotkpub.hash"), root_hash); },
         0,
         {}},
        {"another key's hash",
         [&](const Release& r) { test::write_file(r.file("fuses/rotkpub.hash"), other_hash); },
         65,
         {"inputs.root_key", test::hex(root_hash), test::hex(other_hash), "fuses/rotkpub.hash"}},
        {"31 bytes",
         [&](const Release& r) {
             test::write_file(r.file("fuses/rotkpub.hash"),
                              Bytes(root_hash.begin(), root_hash.end() - 1));
         },
         65,
         {"inputs.key_hash", "holds 31 bytes"}},
        {"33 bytes",
         [&](const Release& r) {
             Bytes longer = root_hash;
             longer.push_back(0);
             test::write_file(r.file("fuses/rotkpub.hash"), longer);
         },
         65,
         {"inputs.key_hash", "33 bytes"}},
        {"no file", [](const Release&) {}, 65, {"inputs.key_hash", "fuses/rotkpub.hash"}},
    };
    for (const Case& c : cases) {
        Release r;
        c.fuses(r);
        test::write_text(r.file(kRecipe), recipe_text("keys/root.pem", "keys/image.pem",
                                                      "key_hash = \"fuses/rotkpub.hash\"\n"));
        for (const bool dry_run : {true, false}) {
            const ProgramResult p =
                build(r.dir.path(),
                      dry_run ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{});
            const std::string when = std::string(c.what) + (dry_run ? " (dry run)\n" : "\n");
            EXPECT_EQ(p.status, c.status) << when << p.err;
            for (const std::string& part : c.says)
                EXPECT_TRUE(contains(p.err, part)) << when << part << '\n' << p.err;
            EXPECT_FALSE(contains(p.err, "checked only against")) << when << p.err;
            if (dry_run) {
                EXPECT_TRUE(contains(p.out, "against fuses/rotkpub.hash") || c.status != 0)
                    << p.out;
            }
        }
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(r.file("out"))) << c.what;
            continue;
        }
        const std::string manifest = test::read_text(r.file("out/manifest.json"));
        EXPECT_TRUE(contains(manifest, "\"fuses_key_hash\": \"" + test::hex(root_hash) + "\""))
            << manifest;
        EXPECT_TRUE(contains(manifest, "\"role\": \"key_hash\"")) << manifest;
        EXPECT_TRUE(contains(manifest, test::sha256_hex(root_hash))) << manifest;
        // Both checked images, against the boards' file.
        EXPECT_EQ(count_of(manifest, "\"key_hash\": \"fuses/rotkpub.hash\""), 2u) << manifest;
    }
}

// Without inputs.key_hash a signed release is said, once, to be checked only
// against the hash it made; an unsigned one has no key hash to speak of.
TEST(RecipeKeyHash, WithoutItTheBuildSaysSoOnce) {
    Release r;
    test::write_file(r.file("fuses/rotkpub.hash"), fuse_hash(test::test_rsa_key(2048, 65537, 0)));
    struct Case {
        bool sign;
        const char* key_hash;
        size_t warnings;
        const char* also;
    };
    const Case cases[] = {
        {true, "", 1, "steps.sign"},
        {true, "key_hash = \"fuses/rotkpub.hash\"\n", 0, ""},
        {false, "key_hash = \"fuses/rotkpub.hash\"\n", 0,
         "inputs.key_hash: this input is not used"},
    };
    for (const Case& c : cases) {
        test::write_text(r.file(kRecipe),
                         recipe_text("keys/root.pem", "keys/image.pem", c.key_hash, c.sign));
        for (const bool dry_run : {true, false}) {
            const ProgramResult p =
                build(r.dir.path(),
                      dry_run ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{});
            EXPECT_EQ(p.status, 0) << p.err;
            EXPECT_EQ(count_of(p.err, "checked only against the key hash this build makes"),
                      c.warnings)
                << p.err;
            EXPECT_TRUE(contains(p.err, c.also)) << p.err;
        }
    }
}

// SoftHSM2 token folders of their own: each signing host's SOFTHSM2_CONF,
// its tokens initialised and its keys imported with softhsm2-util.
class SigningHost {
  public:
    explicit SigningHost(const std::string& module_path)
        : module_path_(module_path), conf_(test::write_softhsm_conf(dir_.path())) {}
    const std::string& conf() const { return conf_; }

    void add_token() {
        util({"--init-token", "--free", "--label", kLabel, "--so-pin", "1234", "--pin", kPin});
    }
    void import(EVP_PKEY* key, const char* label, const char* id) {
        const std::string pem = dir_.file(std::string(label) + id + ".pem");
        test::write_text(pem, test::pem_pkcs8(key));
        util({"--import", pem, "--token", kLabel, "--label", label, "--id", id, "--pin", kPin});
    }
    // A key on this host's token by its label, the PIN in the URI.
    std::string uri(const std::string& path) const {
        return std::string("pkcs11:token=") + kLabel + (path.empty() ? "" : ";" + path) +
               "?module-path=" + module_path_ + "&pin-value=" + kPin;
    }

  private:
    void util(const std::vector<std::string>& args) {
        test::softhsm_util(args, dir_.path(), conf_);
    }

    std::string module_path_;
    TempDir dir_;
    std::string conf_;
};

// Two signing hosts serve a token of the same label with keys of the same
// labels and ids: the development keys where the production ones were meant.
// Only the fuses' key hash tells them apart, before the first step.
TEST(RecipeKeyHash, AnotherTokenWithTheSameLabelsIsRefused) {
    REQUIRE_SOFTHSM_TOKEN(token);
    EVP_PKEY* production_root = test::test_rsa_key(2048, 65537, 0);
    EVP_PKEY* development_root = test::test_rsa_key(2048, 65537, 2);
    SigningHost production(token->module_path), development(token->module_path);
    for (auto [host, root] :
         {std::pair{&production, production_root}, std::pair{&development, development_root}}) {
        host->add_token();
        host->import(root, "root", "01");
        host->import(test::test_rsa_key(2048, 65537, 1), "image", "02");
    }
    Release r;
    test::write_file(r.file("fuses/rotkpub.hash"), fuse_hash(production_root));
    test::write_text(r.file(kRecipe),
                     recipe_text(production.uri("object=root"), production.uri("object=image"),
                                 "key_hash = \"fuses/rotkpub.hash\"\n"));
    for (const bool dry_run : {true, false}) {
        const std::vector<std::string> extra =
            dry_run ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{};
        const ProgramResult wrong = build(r.dir.path(), extra, development.conf());
        EXPECT_EQ(wrong.status, 65) << wrong.err;
        EXPECT_TRUE(contains(wrong.err, test::hex(fuse_hash(development_root)))) << wrong.err;
        EXPECT_TRUE(contains(wrong.err, test::hex(fuse_hash(production_root)))) << wrong.err;
        EXPECT_TRUE(contains(wrong.err, "inputs.root_key")) << wrong.err;
        EXPECT_FALSE(contains(wrong.err, kPin)) << wrong.err;
        EXPECT_FALSE(fs::exists(r.file("out")));

        const ProgramResult right = build(r.dir.path(), extra, production.conf());
        EXPECT_EQ(right.status, 0) << right.err;
    }
    const std::string manifest = test::read_text(r.file("out/manifest.json"));
    EXPECT_TRUE(contains(manifest, test::hex(fuse_hash(production_root)))) << manifest;
}

// A key URI that names no token, several, no key or several keys is refused
// (65) by the dry run and before the first step, as the steps would refuse
// it; nothing is written.
TEST(RecipeKeyHash, TokenKeysAreLookedUpBeforeTheFirstStep) {
    REQUIRE_SOFTHSM_TOKEN(token);
    SigningHost host(token->module_path), twins(token->module_path);
    host.add_token();
    host.import(test::test_rsa_key(2048, 65537, 0), "root", "01");
    host.import(test::test_rsa_key(2048, 65537, 1), "image", "02");
    twins.add_token();
    twins.add_token();
    struct Case {
        const char* what;
        const SigningHost* host;
        std::string root_key, image_key;
        const char* names; // the recipe key the refusal names
        const char* says;
    };
    const Case cases[] = {
        {"no such token", &host,
         "pkcs11:token=absent;object=root?module-path=" + token->module_path,
         host.uri("object=image"), "inputs.root_key", "absent"},
        {"two tokens of one label", &twins, twins.uri("object=root"), twins.uri("object=image"),
         "inputs.root_key", "release"},
        {"no such key", &host, host.uri("object=root"), host.uri("object=missing"),
         "inputs.image_key", "object=missing"},
        {"several keys", &host, host.uri(""), host.uri("object=image"), "inputs.root_key",
         "more than one"},
    };
    for (const Case& c : cases) {
        Release r;
        test::write_text(r.file(kRecipe), recipe_text(c.root_key, c.image_key, ""));
        for (const bool dry_run : {true, false}) {
            const ProgramResult p =
                build(r.dir.path(),
                      dry_run ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{},
                      c.host->conf());
            const std::string when = std::string(c.what) + (dry_run ? " (dry run)\n" : "\n");
            EXPECT_EQ(p.status, 65) << when << p.err;
            EXPECT_TRUE(contains(p.err, c.names)) << when << p.err;
            EXPECT_TRUE(contains(p.err, c.says)) << when << p.err;
            EXPECT_FALSE(contains(p.err, "step gencert")) << when << p.err;
            EXPECT_FALSE(fs::exists(r.file("out"))) << when;
        }
    }
}

} // namespace
} // namespace varnolt
