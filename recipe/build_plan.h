#pragma once

// The steps a recipe runs and the names of what they make, and how a build
// ends: shared by the checks, the steps and the build that ties them.
#include "common/reason.h"
#include "recipe/recipe.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnolt::recipe {

// The output names, fixed so that releases compare file by file.
inline constexpr char kCertName[] = "cert.bin";
inline constexpr char kRootPublicKeyName[] = "rotkpub.pem";
inline constexpr char kKeyHashName[] = "rotkpub.hash";
inline constexpr char kKeyHashArrayName[] = "rotkpub_hash.c";
inline constexpr char kPreheaderImageName[] = "image.bin";
inline constexpr char kBurnImageName[] = "burnimage.bin";
inline constexpr char kManifestName[] = "manifest.json";

enum class StepKind { KeyCertificate, RootPublicKey, Preheader, Sign, Encrypt, BurnImage, Verify };

// The single command's name for a step ("gencert", "verify").
[[nodiscard]] const char* step_name(StepKind kind);

struct PlannedStep {
    StepKind kind;
    std::string input;                // the image it reads (image steps)
    std::vector<std::string> outputs; // names inside the output folder
    // The second of signing and encryption: its input is already encrypted
    // (signimage then needs the AES key) or signed (encimage signs again with
    // the image key).
    bool follows_other_protection = false;
};

// The steps a recipe runs, in order, ending with the verification.
struct BuildPlan {
    std::vector<PlannedStep> steps;
    std::string final_image; // the image the chain ends with
    bool signed_image = false;
    bool encrypted_image = false;
};

[[nodiscard]] BuildPlan plan_build(const Recipe& recipe);

// Every name a build may leave in an output folder.
[[nodiscard]] const std::vector<std::string>& output_names();

enum class BuildStatus {
    Ok,
    Refused,      // an input, a setting or the output folder is refused: problems say why
    StepFailed,   // an operation of the chain failed: failed_step, step_log and reason say why
    VerifyFailed, // the result fails a boot ROM check: failed_checks says which
    OutputFailed, // the output folder or the manifest could not be written: reason says why
};

struct BuildOutcome {
    BuildStatus status = BuildStatus::Ok;
    BuildPlan plan;
    std::vector<RecipeProblem> problems; // Refused
    StepKind failed_step = StepKind::Preheader;
    std::string step_log; // StepFailed: the operation's own log line, if it has one
    Reason reason;        // StepFailed, OutputFailed: the cause
    // VerifyFailed: "FILE: check (outcome)" for each failed check.
    std::vector<std::string> failed_checks;
    std::string output_dir;                 // as the recipe gives it
    size_t files_written = 0;               // Ok: the files in the output folder
    std::string header_iv_hex, code_iv_hex; // the IVs an encrypting build used
    // A folder the build had to leave beside the output folder (an old one
    // that could not be removed), named, with why; empty when none.
    std::string folder_note;
    // The temporary folders of killed builds of the same output folder that
    // this build removed.
    std::vector<std::string> removed_leftovers;
};

} // namespace varnolt::recipe
