#pragma once

// Building a release from a recipe: the whole chain (key certificate, root
// public key and key hash, pre-header, signing and encryption in the
// recipe's order, burn image) through the same operations as the single
// commands, into a temporary folder beside the output folder. The result is
// checked with the boot ROM's checks and recorded in manifest.json; only then
// does the folder take the output folder's place. A build that stops leaves
// an existing output folder as it was and no temporary behind.
#include "recipe/build_plan.h"
#include "recipe/recipe.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnolt::recipe {

struct StepTime {
    StepKind kind;
    double seconds;
};

struct BuildOptions {
    bool dry_run = false;     // check the recipe and the inputs, write nothing
    std::string tool_version; // recorded in the manifest
    // Called after each step that succeeded.
    std::function<void(const StepTime&)> on_step;
};

// Checks the inputs and the output folder, then (unless dry_run) builds.
[[nodiscard]] BuildOutcome build_recipe(const Recipe& recipe, const BuildOptions& options);

} // namespace varnolt::recipe
