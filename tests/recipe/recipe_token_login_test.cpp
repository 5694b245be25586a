// A build whose keys are on a PKCS #11 token (SoftHSM2) logs in once per
// token for all its steps: signing, the key hash, the certificate and the
// re-signing before encryption ask one PIN question between them, and a PIN
// the token refused is not tried again in that build.
#include "common/bytes.h"
#include "keys/token_key.h"
#include "recipe/recipe.h"
#include "recipe/recipe_build.h"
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
                                                 const SoftHsmToken& token) {
    test::write_file(dir.file("app.bin"), test::patterned(4000, 5));
    test::write_file(dir.file("aes.bin"), Bytes(32, 0x5A));
    ::chmod(dir.file("aes.bin").c_str(), 0600);
    test::write_text(dir.file("release.toml"),
                     "[inputs]\nprogram = \"app.bin\"\nroot_key = \"" + token.uri("object=root") +
                         "\"\nimage_key = \"" + token.uri("object=image") +
                         "\"\naes_key = \"aes.bin\"\n[steps]\nsign = true\nencrypt = true\n"
                         "order = \"sign-then-encrypt\"\n");
    const recipe::RecipeLoad load = recipe::load_recipe(dir.file("release.toml"));
    EXPECT_EQ(load.status, recipe::RecipeStatus::Ok);
    recipe::BuildOptions options;
    options.tool_version = "test";
    return recipe::build_recipe(load.recipe, options);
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

} // namespace
} // namespace varnolt
