// A release recipe from outside: any bytes are read as TOML. Whatever they
// hold, reading ends in a recipe or in refusals that each say why; a recipe
// that is read plans a chain ending in the boot ROM's checks of an image the
// build names. The same bytes, read again as a recipe in a folder of inputs
// and as its program, go through a dry run's checks of the inputs: it ends
// in Ok or in refusals and writes nothing.
#include "fuzz_support.h"

#include "recipe/recipe.h"
#include "recipe/recipe_build.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

using namespace varnolt;

namespace {

void put(const std::string& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(data), std::streamsize(size));
}

// keys/root.pem, keys/image.pem (the test key), keys/aes.bin, keys/iv.bin
// and a few files named like them for the recipes to pick.
const std::string& inputs_folder() {
    static const std::string dir = [] {
        const std::string d = fuzz::scratch() + "/recipe";
        std::filesystem::create_directories(d + "/keys");
        const SecureBytes& key = fuzz::signing_key_file();
        for (const char* name : {"/keys/root.pem", "/keys/image.pem"})
            put(d + name, key.data(), key.size());
        put(d + "/keys/aes.bin", "0123456789abcdef", 16);
        put(d + "/keys/iv.bin", "0123456789abcdefghijklmn", 24);
        put(d + "/config.ini", "[Settings]\ncrc = true\n", 22);
        return d;
    }();
    return dir;
}

void dry_run_in_inputs_folder(const std::string& text) {
    const std::string& dir = inputs_folder();
    put(dir + "/app.bin", text.data(), text.size());
    const recipe::RecipeLoad load = recipe::parse_recipe(text, dir + "/recipe.toml");
    if (load.status != recipe::RecipeStatus::Ok)
        return;
    recipe::BuildOptions options;
    options.dry_run = true;
    const recipe::BuildOutcome outcome = recipe::build_recipe(load.recipe, options);
    FUZZ_CHECK(outcome.status == recipe::BuildStatus::Ok ||
               outcome.status == recipe::BuildStatus::Refused);
    FUZZ_CHECK((outcome.status == recipe::BuildStatus::Refused) == !outcome.problems.empty());
    for (const recipe::RecipeProblem& problem : outcome.problems)
        FUZZ_CHECK(!problem.message.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const recipe::RecipeLoad load = recipe::parse_recipe(text, "fuzz/recipe.toml");
    FUZZ_CHECK((load.status == recipe::RecipeStatus::Ok) == load.problems.empty());
    for (const recipe::RecipeProblem& problem : load.problems) {
        FUZZ_CHECK(!problem.message.empty());
        FUZZ_CHECK(recipe::describe("fuzz/recipe.toml", problem).rfind("fuzz/recipe.toml", 0) == 0);
    }
    if (load.status != recipe::RecipeStatus::Ok)
        return 0;
    const recipe::Recipe& r = load.recipe;
    FUZZ_CHECK(r.program.given());
    FUZZ_CHECK(!r.encrypt || r.aes_key.given());
    FUZZ_CHECK(!r.sign || (r.root_key.given() && r.image_key.given()));
    FUZZ_CHECK((r.nand_page_size == recipe::kNoPageGeometry) ==
               (r.nand_pages_per_block == recipe::kNoPageGeometry));
    const recipe::BuildPlan plan = recipe::plan_build(r);
    FUZZ_CHECK(!plan.steps.empty() && plan.steps.back().kind == recipe::StepKind::Verify);
    const auto& names = recipe::output_names();
    FUZZ_CHECK(std::find(names.begin(), names.end(), plan.final_image) != names.end());
    dry_run_in_inputs_folder(text);
    return 0;
}
