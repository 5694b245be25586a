// A release recipe from outside: any bytes are read as TOML. Whatever they
// hold, reading ends in a recipe or in refusals that each say why; a recipe
// that is read plans a chain ending in the boot ROM's checks of an image the
// build names.
#include "fuzz_support.h"

#include "recipe/recipe.h"
#include "recipe/recipe_build.h"

#include <algorithm>
#include <string>

using namespace varnolt;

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
    return 0;
}
