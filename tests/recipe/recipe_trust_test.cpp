// What a release build refuses to do with its inputs: put a key into the
// release, use a fixed IV on other bytes, accept inputs the steps would
// refuse later, or record other bytes than the steps read. Run as the built
// program (exit codes, messages) and in-process where the test must act
// between two steps.
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "recipe/recipe.h"
#include "recipe/recipe_build.h"
#include "support/cli_in_process.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::TempDir;

constexpr char kRecipe[] = "release.toml";

using test::patterned;

using test::hex;
using test::sha256_hex;

std::string ec_key_pem() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, size_t(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// A folder with a program and keys; recipes name them relative to it.
class Inputs {
  public:
    Inputs() {
        fs::create_directories(dir_.file("keys"));
        test::write_text(dir_.file("keys/root.pem"),
                         test::pem_pkcs8(test::test_rsa_key(2048, 65537, 0)));
        test::write_text(dir_.file("keys/image.pem"),
                         test::pem_pkcs1(test::test_rsa_key(2048, 65537, 1)));
        test::write_file(dir_.file("keys/aes.bin"), patterned(16, 0x5A));
        test::write_file(dir_.file("keys/iv.bin"), patterned(24, 0x21));
        test::write_file(dir_.file("app.bin"), patterned(1000, 3));
    }
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // Signs and encrypts `program`; `extra` goes into [inputs].
    void write_recipe(const std::string& program, const std::string& extra = "",
                      const std::string& tables = "") const {
        test::write_text(file(kRecipe),
                         "[inputs]\nprogram = \"" + program +
                             "\"\nroot_key = \"keys/root.pem\"\nimage_key = \"keys/image.pem\"\n"
                             "aes_key = \"keys/aes.bin\"\n" +
                             extra + "\n[steps]\nsign = true\nencrypt = true\n" + tables);
    }
    ProgramResult build(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"build", kRecipe};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::run_in_process(args, path());
    }

  private:
    TempDir dir_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A program that is one of the recipe's keys, by file or by bytes, or that
// holds a private key's PEM block, would put that key in clear into image.bin.
TEST(RecipeTrust, AProgramThatIsAKeyIsRefused) {
    Inputs in;
    const Bytes root_pem = test::read_file(in.file("keys/root.pem"));
    Bytes embedded = patterned(3000, 7);
    embedded.insert(embedded.begin() + 1000, root_pem.begin(), root_pem.end());
    test::write_file(in.file("embedded.bin"), embedded);
    test::write_file(in.file("aes_copy.bin"), test::read_file(in.file("keys/aes.bin")));
    fs::create_symlink("keys/image.pem", in.file("image_link.bin"));
    test::write_text(in.file("ec.bin"), "firmware\n" + ec_key_pem() + "more firmware\n");
    struct Case {
        const char* program;
        const char* names; // the second key the refusal names
    };
    const Case cases[] = {
        {"keys/root.pem", "inputs.root_key"}, {"image_link.bin", "inputs.image_key"},
        {"aes_copy.bin", "inputs.aes_key"},   {"keys/iv.bin", "inputs.iv"},
        {"embedded.bin", "PEM private key"},  {"ec.bin", "PEM private key"},
    };
    for (const Case& c : cases) {
        in.write_recipe(c.program, "iv = \"keys/iv.bin\"");
        for (const bool dry_run : {true, false}) {
            const ProgramResult r = dry_run ? in.build({"--dry-run"}) : in.build();
            EXPECT_EQ(r.status, 65) << c.program << '\n' << r.err;
            EXPECT_TRUE(contains(r.err, "inputs.program")) << c.program << '\n' << r.err;
            EXPECT_TRUE(contains(r.err, c.names)) << c.program << '\n' << r.err;
            EXPECT_FALSE(fs::exists(in.file("out"))) << c.program;
        }
    }
}

// A PEM parser compiled into a program carries the labels, not a key.
TEST(RecipeTrust, BareKeyLabelsInAProgramAreNoKey) {
    Inputs in;
    const std::string labels("-----BEGIN RSA PRIVATE KEY-----\0-----END RSA PRIVATE KEY-----\0"
                             "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n",
                             116);
    Bytes program = patterned(2000, 9);
    program.insert(program.begin() + 500, labels.begin(), labels.end());
    test::write_file(in.file("app.bin"), program);
    in.write_recipe("app.bin");
    const ProgramResult r = in.build();
    EXPECT_EQ(r.status, 0) << r.err;
}

// A fixed IV file serves rebuilding the same bytes only: encrypting other
// bytes with the former build's key and IVs is refused, before the steps when
// the program changed and before the swap when the image did.
TEST(RecipeTrust, AFixedIvIsNeverUsedOnOtherBytes) {
    struct Case {
        const char* what;
        std::function<void(const Inputs&)> change;
        bool refused;
        bool refused_by_dry_run;
    };
    const Case cases[] = {
        {"the same inputs", [](const Inputs&) {}, false, false},
        {"a changed program",
         [](const Inputs& in) { test::write_file(in.file("app.bin"), patterned(1000, 4)); }, true,
         true},
        {"a changed boot setting",
         [](const Inputs& in) {
             in.write_recipe("app.bin", "iv = \"keys/iv.bin\"",
                             "[preheader]\nloadaddr = \"0x108000\"\n");
         },
         true, true},
        {"another root key",
         [](const Inputs& in) {
             test::write_text(in.file("keys/root.pem"),
                              test::pem_pkcs8(test::test_rsa_key(2048, 65537, 2)));
         },
         true, true},
        {"a changed program under another AES key",
         [](const Inputs& in) {
             test::write_file(in.file("app.bin"), patterned(1000, 4));
             test::write_file(in.file("keys/aes.bin"), patterned(16, 0x77));
         },
         false, false},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.write_recipe("app.bin", "iv = \"keys/iv.bin\"");
        ProgramResult r = in.build();
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes former_manifest = test::read_file(in.file("out/manifest.json"));
        c.change(in);
        r = in.build({"--dry-run"});
        EXPECT_EQ(r.status, c.refused_by_dry_run ? 65 : 0) << c.what << '\n' << r.err;
        r = in.build();
        EXPECT_EQ(r.status, c.refused ? 65 : 0) << c.what << '\n' << r.err;
        if (!c.refused)
            continue;
        EXPECT_TRUE(contains(r.err, "inputs.iv")) << c.what << '\n' << r.err;
        EXPECT_TRUE(contains(r.err, "Omit inputs.iv to draw fresh IVs")) << c.what << '\n' << r.err;
        EXPECT_EQ(test::read_file(in.file("out/manifest.json")), former_manifest) << c.what;
        for (const auto& e : fs::directory_iterator(in.path()))
            EXPECT_FALSE(contains(e.path().filename().string(), ".varnolt-")) << c.what;
    }
}

// What the steps will refuse, the dry run refuses too: exit 65 and nothing
// written, for the dry run and for the build alike.
TEST(RecipeTrust, TheDryRunRefusesWhatTheStepsWould) {
    Inputs in;
    test::write_file(in.file("keys/random.pem"), patterned(1200, 5));
    test::write_text(in.file("keys/ec.pem"), ec_key_pem());
    test::write_text(in.file("keys/small.pem"), test::pem_pkcs8(test::test_rsa_key(1024)));
    ASSERT_EQ(::mkfifo(in.file("fifo.bin").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string program;
        std::string root_key;
        std::string burn;
        const char* says;
    };
    const Case cases[] = {
        {"a root key that is not PEM", "app.bin", "keys/random.pem", "", "keys/random.pem"},
        {"an EC root key", "app.bin", "keys/ec.pem", "", "keys/ec.pem"},
        {"a 1024-bit root key", "app.bin", "keys/small.pem", "", "keys/small.pem"},
        {"/dev/null as the program", "/dev/null", "keys/root.pem", "", "not a regular file"},
        {"a FIFO as the program", "fifo.bin", "keys/root.pem", "", "a FIFO"},
        {"an erase unit of 2^31", "app.bin", "keys/root.pem",
         "[burn]\nerase_granularity = 2147483648\n", "burn.erase_granularity"},
    };
    for (const Case& c : cases) {
        test::write_text(in.file(kRecipe),
                         "[inputs]\nprogram = \"" + c.program + "\"\nroot_key = \"" + c.root_key +
                             "\"\nimage_key = \"keys/image.pem\"\n[steps]\nsign = true\n" + c.burn);
        for (const bool dry_run : {true, false}) {
            const ProgramResult r = dry_run ? in.build({"--dry-run"}) : in.build();
            EXPECT_EQ(r.status, 65) << c.what << (dry_run ? " (dry run)\n" : "\n") << r.err;
            EXPECT_TRUE(contains(r.err, c.says)) << c.what << '\n' << r.err;
            EXPECT_FALSE(fs::exists(in.file("out"))) << c.what;
        }
    }
}

// A recipe piped in has no folder: its paths start from the working folder,
// and no output folder may lie among the system's files.
TEST(RecipeTrust, ARecipeOnStandardInputBuildsInTheWorkingFolder) {
    Inputs in;
    in.write_recipe("app.bin");
    const ProgramResult r =
        test::run_program({VARNOLT_CLI_PATH, "build", "/dev/stdin"}, in.path(), in.file(kRecipe));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(in.file("out/image_sign_enc.bin")));
    EXPECT_FALSE(fs::exists("/dev/out"));

    for (const char* dir : {"/dev/shm/varnolt-release", "/proc/self/out", "/sys/out"}) {
        in.write_recipe("app.bin", "", std::string("[outputs]\ndir = \"") + dir + "\"\n");
        const ProgramResult refused = in.build();
        EXPECT_EQ(refused.status, 65) << dir << '\n' << refused.err;
        EXPECT_TRUE(contains(refused.err, "outputs.dir")) << refused.err;
        EXPECT_FALSE(fs::exists(dir)) << dir;
    }
}

// The manifest records the bytes the steps read, and the IVs the image holds,
// however the files change while the build runs.
TEST(RecipeTrust, TheManifestRecordsTheBytesTheStepsRead) {
    Inputs in;
    test::write_file(in.file("first.bin"), patterned(1000, 3));
    test::write_file(in.file("second.bin"), patterned(1000, 8));
    fs::create_symlink("first.bin", in.file("program.bin"));
    in.write_recipe("program.bin", "iv = \"keys/iv.bin\"");
    const Bytes iv = test::read_file(in.file("keys/iv.bin"));

    const recipe::RecipeLoad load = recipe::load_recipe(in.file(kRecipe));
    ASSERT_EQ(load.status, recipe::RecipeStatus::Ok);
    recipe::BuildOptions options;
    options.tool_version = "test";
    options.on_step = [&](const recipe::StepTime& step) {
        if (step.kind != recipe::StepKind::Preheader)
            return;
        // Between the pre-header and the encryption: another program behind
        // the link, another IV file.
        fs::remove(in.file("program.bin"));
        fs::create_symlink("second.bin", in.file("program.bin"));
        test::write_file(in.file("keys/iv.bin"), patterned(24, 0x44));
    };
    const recipe::BuildOutcome outcome = recipe::build_recipe(load.recipe, options);
    ASSERT_EQ(outcome.status, recipe::BuildStatus::Ok) << outcome.reason.text();

    const std::string manifest = test::read_text(in.file("out/manifest.json"));
    EXPECT_TRUE(contains(manifest, sha256_hex(patterned(1000, 3)))) << manifest;
    EXPECT_FALSE(contains(manifest, sha256_hex(patterned(1000, 8)))) << manifest;
    EXPECT_TRUE(contains(manifest, sha256_hex(iv))) << manifest;

    // The IVs recorded are the ones in encrypt_info of the final image.
    const Bytes image = test::read_file(in.file("out/image_sign_enc.bin"));
    ASSERT_GE(image.size(), format::kHeaderSize);
    const Bytes header_iv(image.begin() + format::kHeaderIvOffset,
                          image.begin() + format::kHeaderIvOffset + format::kIvSize);
    const Bytes code_iv(image.begin() + format::kCodeIvOffset,
                        image.begin() + format::kCodeIvOffset + format::kIvSize);
    EXPECT_EQ(header_iv, Bytes(iv.begin(), iv.begin() + 12));
    EXPECT_EQ(code_iv, Bytes(iv.begin() + 12, iv.begin() + 24));
    EXPECT_TRUE(contains(manifest, "\"header_iv\": \"" + hex(header_iv) + "\"")) << manifest;
    EXPECT_TRUE(contains(manifest, "\"code_iv\": \"" + hex(code_iv) + "\"")) << manifest;

    // image.bin holds the first program: its code area is that program.
    const Bytes plain = test::read_file(in.file("out/image.bin"));
    const Bytes first = patterned(1000, 3);
    ASSERT_GE(plain.size(), format::kHeaderSize + first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), plain.begin() + format::kHeaderSize));
}

} // namespace
} // namespace varnolt
