#pragma once

// The steps of a release build, run in its staged folder through the same
// operations as the single commands, on the inputs' copies. Each step's
// record goes into the manifest: the IVs the encrypted image holds, every
// check of the verification.
#include "common/operation_report.h"
#include "recipe/build_inputs.h"
#include "recipe/build_plan.h"
#include "recipe/manifest.h"

#include <string>
#include <utility>

namespace varnolt::recipe {

class StepRunner {
  public:
    StepRunner(const Recipe& recipe, const BuildInputs& inputs, std::string folder,
               BuildOutcome& out, Manifest& manifest)
        : recipe_(recipe), inputs_(inputs), folder_(std::move(folder)), out_(out),
          manifest_(manifest) {}

    // Runs one step; false, with the outcome saying why, when it failed.
    [[nodiscard]] bool run(const PlannedStep& step);

    // A file of the staged folder.
    [[nodiscard]] std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // Messages name the output folder and the inputs, not their stand-ins.
    [[nodiscard]] std::string shown(const std::string& text) const;
    // The same for each value of a reason.
    [[nodiscard]] Reason shown(Reason reason) const;

  private:
    // The step's reason is its outcome's, else `fallback`.
    bool step_failed(StepKind kind, const ConsoleLine& line, const OutcomeDetail& detail,
                     const Reason& fallback = {});
    bool step_failed(StepKind kind, const Reason& fallback);
    // For the lines that still phrase their reason as a whole text.
    bool step_failed(StepKind kind, const std::string& fallback);
    bool step_failed(StepKind kind, const char* words) { return step_failed(kind, Reason(words)); }
    bool encrypt(const PlannedStep& step, const std::string& in, const std::string& out);
    bool made_boards_key_hash();
    bool verify(const std::string& name);

    const Recipe& recipe_;
    const BuildInputs& inputs_;
    std::string folder_;
    BuildOutcome& out_;
    Manifest& manifest_;
};

} // namespace varnolt::recipe
