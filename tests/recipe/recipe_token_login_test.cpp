// A build whose keys are on a PKCS #11 token (SoftHSM2) logs in once per
// token for all its steps: signing, the key hash, the certificate and the
// re-signing before encryption ask one PIN question between them, and a PIN
// the token refused is not tried again in that build.
#include "common/bytes.h"
#include "keys/token_key.h"
#include "recipe/recipe.h"
#include "recipe/recipe_build.h"
#include "support/lying_pkcs11.h"
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace varnolt {
namespace {

using test::SoftHsmToken;

recipe::BuildOutcome build_signed_then_encrypted(const test::TempDir& dir,
                                                 const std::string& root_key,
                                                 const std::string& image_key) {
    test::write_file(dir.file("app.bin"), test::patterned(4000, 5));
    test::write_file(dir.file("aes.bin"), Bytes(32, 0x5A));
    ::chmod(dir.file("aes.bin").c_str(), 0600);
    test::write_text(dir.file("release.toml"),
                     "[inputs]\nprogram = \"app.bin\"\nroot_key = \"" + root_key +
                         "\"\nimage_key = \"" + image_key +
                         "\"\naes_key = \"aes.bin\"\n[steps]\nsign = true\nencrypt = true\n"
                         "order = \"sign-then-encrypt\"\n");
    const recipe::RecipeLoad load = recipe::load_recipe(dir.file("release.toml"));
    EXPECT_EQ(load.status, recipe::RecipeStatus::Ok);
    recipe::BuildOptions options;
    options.tool_version = "test";
    return recipe::build_recipe(load.recipe, options);
}

recipe::BuildOutcome build_signed_then_encrypted(const test::TempDir& dir,
                                                 const SoftHsmToken& token) {
    return build_signed_then_encrypted(dir, token.uri("object=root"), token.uri("object=image"));
}

TEST(RecipeTokenLogin, ABuildAsksOncePerToken) {
    REQUIRE_SOFTHSM_TOKEN(token);
    test::CountingPinPrompt prompt(SoftHsmToken::kPin);
    test::TempDir dir;
    const recipe::BuildOutcome outcome = build_signed_then_encrypted(dir, *token);
    ASSERT_EQ(outcome.status, recipe::BuildStatus::Ok) << outcome.reason.text();
    EXPECT_TRUE(test::file_exists(dir.file("out/image_sign_enc.bin")))
        << test::tree_listing(dir.file("out"));
    EXPECT_EQ(prompt.asked, 1);
    // The next build is an operation of its own: it asks again.
    test::TempDir again;
    ASSERT_EQ(build_signed_then_encrypted(again, *token).status, recipe::BuildStatus::Ok);
    EXPECT_EQ(prompt.asked, 2);
}

TEST(RecipeTokenLogin, ARefusedPinIsTriedOnce) {
    REQUIRE_SOFTHSM_TOKEN(token);
    test::CountingPinPrompt prompt("0000");
    test::TempDir dir;
    const recipe::BuildOutcome outcome = build_signed_then_encrypted(dir, *token);
    EXPECT_EQ(outcome.status, recipe::BuildStatus::StepFailed);
    EXPECT_NE(outcome.reason.text().find("the token \"varnolt\" refused the PIN (wrong PIN)"),
              std::string::npos)
        << outcome.reason.text();
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_FALSE(test::file_exists(dir.file("out")));
}

// A token that gives a wrong signature, fails a call or goes away during the
// build: the build stops with the fault named, and no output folder appears.
TEST(RecipeTokenLogin, ATokenThatFailsMidwayStopsTheBuild) {
    REQUIRE_SOFTHSM_TOKEN(token);
    struct Case {
        const char* lies;
        const char* reason;
    } cases[] = {
        {"flip-signature=9", "the token's signature does not verify with its public key"},
        {"fail.C_Sign=2", "the token did not sign: "},
        {"drop.C_SignInit=2", "the token did not sign: "},
        {"fail.C_Login=1", "cannot log in to the token \"varnolt\": "},
    };
    test::CountingPinPrompt prompt(SoftHsmToken::kPin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lies);
        const test::LyingToken lying(*token, c.lies);
        test::TempDir dir;
        const recipe::BuildOutcome outcome = build_signed_then_encrypted(
            dir, lying.uri("object=root"), lying.uri("object=image"));
        EXPECT_EQ(outcome.status, recipe::BuildStatus::StepFailed);
        EXPECT_NE(outcome.reason.text().find(c.reason), std::string::npos) << outcome.reason.text();
        EXPECT_FALSE(test::file_exists(dir.file("out")));
    }
}

} // namespace
} // namespace varnolt
