#pragma once

// Whether an existing output folder is a former build's, and so may be
// replaced whole: the one rule for the build and for --dry-run.
#include "common/staged_folder.h"

#include <string>

namespace varnolt::recipe {

struct FormerFolder {
    bool ours = true;
    std::string file;   // the file that is not proved a former build's
    Reason reason;    // why, naming it; empty when ours
};

// `seen`: what the output folder `dir` holds (regular files with output
// names, as StagedFolder::check() saw them). It is a former build's when
// empty, or when its manifest.json is one a build writes and every other
// file is an output it lists, with the size and SHA-256 it records. A
// manifest without a size and SHA-256 for a file in the folder proves
// nothing of that file.
[[nodiscard]] FormerFolder prove_former_build(const std::string& dir,
                                              const StagedFolder::State& seen);

} // namespace varnolt::recipe
