#pragma once

// The names the reports give an image's state, and the names a verify report
// gives each boot ROM check and each outcome, as the JSON reports and build
// manifests print them. Scripts match on them: they never change once given.
#include "image/image_inspect.h"

namespace varnolt::image {

[[nodiscard]] const char* state_name(ImageState s);
[[nodiscard]] const char* check_name(CheckId id);
[[nodiscard]] const char* outcome_name(Outcome o);

} // namespace varnolt::image
