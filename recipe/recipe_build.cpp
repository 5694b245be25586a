/*
 * Turns a parsed recipe into an outcome by passing one BuildRun through ordered gates. Planning
 * and the input and output folder checks run first and gather their refusals in a shared problem
 * list, so one attempt can report several. Past that point the first failure ends the run, leaving
 * its status or problems in the BuildOutcome that the step runner also holds. The staged folder
 * lives as long as the BuildRun, whose destructor discards it on whichever path the run ended.
 */
#include "recipe/recipe_build.h"

#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/staged_folder.h"
#include "keys/token_key.h"
#include "keys/token_session.h"
#include "recipe/build_inputs.h"
#include "recipe/build_steps.h"
#include "recipe/former_folder.h"
#include "recipe/manifest.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace varnolt::recipe {
namespace {

// Strictly below `folder`.
bool inside(const std::string& path, const std::string& folder) {
    // The size test rules out the folder itself: "/a/out" against "/a/out" fails at 6 > 6, while
    // "/a/out/k.pem" has 12 characters and goes on to path_within.
    return path.size() > folder.size() && path_within(path, folder);
}

// A steady clock keeps the duration right when the system time is changed during a step.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One build: the checks, the steps in the staged folder, the manifest and the
// move into place.
class BuildRun {
  public:
    BuildRun(const Recipe& recipe, const BuildOptions& options, BuildOutcome& out)
        : recipe_(recipe), options_(options), out_(out), inputs_(recipe),
          folder_(recipe.output_dir.resolved) {}
    // Runs on early returns and exceptions too. The note is read after discard(), so it can also
    // tell what happened while discarding.
    ~BuildRun() {
        folder_.discard();
        out_.folder_note = folder_.note();
    }

    void run() {
        out_.plan = plan_build(recipe_);
        out_.output_dir = recipe_.output_dir.text;
        // The three checks append to the same list and none stops the next, so a bad key and a bad
        // output folder are reported together.
        inputs_.check(out_.problems);
        check_output_location();
        check_output_folder();
        if (!out_.problems.empty()) {
            out_.status = BuildStatus::Refused;
            return;
        }
        // Placed after the checks and before make_temporary(), so a dry run meets the same
        // refusals as a build but creates no staged folder.
        if (options_.dry_run)
            return;
        manifest_.recipe = {{}, file_name_of(recipe_.path), {}, recipe_.size, recipe_.sha256};
        manifest_.inputs = inputs_.manifest_records();
        manifest_.fuses_key_hash =
            hex_lower(inputs_.boards_key_hash().data(), inputs_.boards_key_hash().size());
        if (!make_temporary())
            return;
        StepRunner steps(recipe_, inputs_, folder_.path(), out_, manifest_);
        for (const PlannedStep& step : out_.plan.steps) {
            const auto start = std::chrono::steady_clock::now();
            if (!steps.run(step))
                return;
            // Recorded once the step has succeeded, so the manifest lists the steps in the order
            // they ran.
            manifest_.steps.push_back({step_name(step.kind), step.outputs});
            if (options_.on_step)
                options_.on_step({step.kind, seconds_since(start)});
        }
        // The order matters: ciphertexts are compared before the manifest is written, and the
        // folder moves last. A false from either of the first two skips the move and leaves the
        // former output folder in place.
        if (ciphertexts_may_replace_former(steps) && write_manifest(steps))
            move_into_place();
    }

  private:
    void refuse(const RecipePlace& place, std::string message) {
        out_.problems.push_back({place, std::move(message)});
    }

    // Nothing is ever written among the system's own files.
    void check_output_location() {
        const RecipePath& dir = recipe_.output_dir;
        // The test is on the parent folder, in canonical form, so a parent reached through a
        // symbolic link is judged by where it really leads.
        if (in_system_folder(canonical_path(directory_of(dir.resolved))))
            refuse(dir.place, dir.resolved + " lies among the system's own files (/dev, /proc, "
                                             "/sys); give a folder of your own");
    }

    // The output folder is replaced whole: it may hold nothing but an
    // earlier build, proved by its manifest, and no input may lie inside it.
    void check_output_folder() {
        const RecipePath& dir = recipe_.output_dir;
        switch (folder_.check(output_names())) {
        case StagedStatus::Ok:
            break;
        case StagedStatus::BadName:
            return refuse(dir.place, "\"" + dir.text +
                                         "\" names no new folder: give a folder of its own, "
                                         "such as \"out\"");
        case StagedStatus::IsSymlink:
            return refuse(dir.place, dir.resolved + " is a symbolic link; give the folder itself");
        case StagedStatus::Foreign:
            return refuse(dir.place, dir.resolved + " holds " + folder_.entry() +
                                         ", which no build makes; a build replaces the whole "
                                         "folder, so give a new one or an earlier build's");
        default:
            return refuse(dir.place, folder_.reason().text());
        }
        // With no existing folder to replace, there is no former build to prove and no input that
        // the replacement could destroy.
        if (!folder_.replacing())
            return;
        const FormerFolder former = prove_former_build(dir.resolved, folder_.seen());
        // No return here: inputs lying inside the folder are still looked for and reported beside
        // this refusal.
        if (!former.ours)
            refuse(dir.place, former.reason.text() +
                                  "; a build replaces the whole folder, so give a new one or an "
                                  "earlier build's");
        const std::string dir_real = canonical_path(dir.resolved);
        for (const RecipePath* input :
             {&recipe_.program, &recipe_.root_key, &recipe_.image_key, &recipe_.aes_key,
              &recipe_.iv, &recipe_.preheader_config, &recipe_.key_hash}) {
            // A token URI names a key on a token, not a file, so it has no place in the folder
            // tree. The other inputs are compared in canonical form on both sides, which catches
            // one that reaches the output folder through a link.
            if (input->given() && !keys::is_token_uri(input->resolved.c_str()) &&
                inside(canonical_path(input->resolved), dir_real))
                refuse(input->place, input->resolved + " lies inside outputs.dir (" + dir.resolved +
                                         "), which a build replaces");
        }
    }

    // Returns false in all cases, so a caller can record the failure and leave with a single
    // return statement.
    bool output_failed(Reason reason) {
        out_.status = BuildStatus::OutputFailed;
        out_.reason = std::move(reason);
        return false;
    }

    bool make_temporary() {
        const StagedStatus status = folder_.create();
        // Copied before the status is looked at, so removed leftovers are reported even when
        // creating the folder fails.
        out_.removed_leftovers = folder_.removed();
        if (status == StagedStatus::Ok)
            return true;
        // OwnerNotKept is reported as a refusal at the recipe's output folder setting, which the
        // user can change; other failures count as output failures.
        if (status != StagedStatus::OwnerNotKept)
            return output_failed(folder_.reason());
        refuse(recipe_.output_dir.place, folder_.reason().text());
        out_.status = BuildStatus::Refused;
        return false;
    }

    // An encrypted output that differs from the former build's under the
    // same key and IVs is never released.
    bool ciphertexts_may_replace_former(const StepRunner& steps) {
        // Encrypting different data under the same key and IV can reveal how the two plaintexts
        // relate, so reuse is accepted only while the ciphertexts match. With fresh IVs there is
        // nothing to compare.
        if (!inputs_.reuses_former_ivs())
            return true;
        for (const PlannedStep& step : out_.plan.steps) {
            // Besides the encryption step itself, this takes in steps marked as following another
            // protection; the outputs of the rest are not compared.
            if (step.kind != StepKind::Encrypt && !step.follows_other_protection)
                continue;
            for (const std::string& name : step.outputs) {
                ManifestFile made{{}, name, {}, 0, {}};
                Reason why;
                if (!hash_file(steps.path(name), made, why))
                    return output_failed(cannot_hash(steps, name, why));
                for (const auto& [former_name, former_sha256] : inputs_.former_outputs()) {
                    // Outputs are matched by name, then by hash. A rebuild from unchanged inputs
                    // that gives the same hash passes; one differing hash refuses the whole build.
                    if (former_name == name && former_sha256 != made.sha256) {
                        inputs_.refuse_iv_reuse(name + " differs from the one that build made",
                                                out_.problems);
                        out_.status = BuildStatus::Refused;
                        return false;
                    }
                }
            }
        }
        return true;
    }

    // The reason of a file that could not be hashed names the output folder
    // and the inputs, not their stand-ins.
    static Reason cannot_hash(const StepRunner& steps, const std::string& name, const Reason& why) {
        return Reason("cannot hash %1: %2", {name, steps.shown(why).text()});
    }

    // Hashes the outputs as they stand on disk after the last step, so it must run once all steps
    // are done and before the staged folder is moved.
    bool write_manifest(const StepRunner& steps) {
        for (const PlannedStep& step : out_.plan.steps) {
            for (const std::string& name : step.outputs) {
                ManifestFile file{{}, name, {}, 0, {}};
                Reason why;
                if (!hash_file(steps.path(name), file, why))
                    return output_failed(cannot_hash(steps, name, why));
                manifest_.outputs.push_back(std::move(file));
            }
        }
        manifest_.tool_version = options_.tool_version;
        manifest_.built_at = utc_time_stamp();
        const std::string text = manifest_text(manifest_);
        const WriteResult written =
            write_output(steps.path(kManifestName), text.data(), text.size());
        if (written.status != WriteStatus::Ok)
            return output_failed(
                Reason("cannot write %1: %2", {kManifestName, steps.shown(written.reason).text()}));
        // The extra one is the manifest, which is not among its own outputs: 8 outputs give 9
        // files.
        out_.files_written = manifest_.outputs.size() + 1;
        return true;
    }

    bool move_into_place() {
        return folder_.commit() == StagedStatus::Ok || output_failed(folder_.reason());
    }

    const Recipe& recipe_;
    const BuildOptions& options_;
    BuildOutcome& out_;
    BuildInputs inputs_;
    Manifest manifest_;
    StagedFolder folder_;
};

} // namespace

BuildOutcome build_recipe(const Recipe& recipe, const BuildOptions& options) {
    // Every step's keys share one login per token: the PIN is asked once per
    // build, and a refused one is not tried again.
    const keys::TokenSessions token_sessions;
    BuildOutcome outcome;
    // The temporary BuildRun is destroyed at the end of this statement, so its destructor has
    // filled in folder_note before outcome is returned. A named object living until the end of the
    // function could set the note too late.
    BuildRun(recipe, options, outcome).run();
    return outcome;
}

} // namespace varnolt::recipe
