// "build": a whole release from one recipe, recorded and checked.
#include "cli/command_support.h"
#include "common/shown_text.h"
#include "recipe/recipe.h"
#include "recipe/recipe_build.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <unistd.h>

#ifndef VARNOLT_VERSION
// This text is used only when the build defines no version. handle() passes it on as
// options.tool_version, so such a program still compiles and gives "unknown" as its version.
#define VARNOLT_VERSION "unknown"
#endif

namespace varnolt::cli {

namespace {

// The null value makes --dry-run a flag, so the handler has to ask for it with inv.flag(). Asking
// with inv.option() would end the program in require_declared().
constexpr OptionSpec kOptions[] = {
    {"--dry-run", nullptr, "check the recipe and its inputs and print the plan; write nothing"}};

using recipe::BuildStatus;
using recipe::StepKind;

// Progress goes only to a person watching.
bool progress_wanted(const Invocation& inv) {
    // Both tests are needed. The address comparison tells whether this invocation writes to the
    // process's own error stream, so a caller that passes another stream gets no progress lines
    // even on a terminal. isatty() then rules out standard error sent to a file or pipe.
    return &inv.err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

// Puts the folder before each name and one space between the results: a.bin and b.bin in "out"
// give "out/a.bin out/b.bin". No names give an empty text.
std::string joined(const std::vector<std::string>& names, const std::string& folder) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + folder + "/" + name;
    return text;
}

// The plan names the recipe's own texts (paths, URIs, settings): it goes out
// through shown_text(), as a message does. A key's URI loses its PIN on its
// own first, so the lines after it stay whole.
void print_plan(std::ostream& shown, const recipe::Recipe& r, const recipe::BuildPlan& plan) {
    // The plan is gathered in a stream of its own so that the whole text passes through
    // shown_text() once, at the end. It also keeps std::left, which stays set on a stream, away
    // from the caller's output.
    std::ostringstream out;
    const std::string& dir = r.output_dir.text;
    out << "recipe " << r.path << "\ninputs:\n";
    // The pairs hold pointers into the recipe, not copies, and their order is the order of the
    // printed lines.
    const std::pair<const char*, const recipe::RecipePath*> inputs[] = {
        {"program", &r.program},
        {"root_key", &r.root_key},
        {"image_key", &r.image_key},
        {"aes_key", &r.aes_key},
        {"iv", &r.iv},
        {"preheader_config", &r.preheader_config},
        {"key_hash", &r.key_hash},
    };
    for (const auto& [role, input] : inputs) {
        // An input the recipe leaves out gets no line. Every input that is given loses its PIN
        // this way, whatever its role, so a new row in the table above is covered too.
        if (input->given())
            out << "  " << std::left << std::setw(24) << role
                << token_uri_without_pin(input->text) << '\n';
    }
    for (const recipe::PreheaderSetting& setting : r.preheader_settings)
        out << "  " << std::left << std::setw(24) << ("preheader." + setting.key) << setting.value
            << '\n';
    out << "steps:\n";
    for (const recipe::PlannedStep& step : plan.steps) {
        // A width set with setw() holds for the next item only, so each line sets it again to keep
        // the arrows in one column.
        out << "  " << std::left << std::setw(13) << recipe::step_name(step.kind);
        switch (step.kind) {
        case StepKind::KeyCertificate:
            out << "-> " << joined(step.outputs, dir) << " (cid " << r.cid << ")";
            break;
        case StepKind::Encrypt:
            out << step.input << " -> " << joined(step.outputs, dir)
                << (r.iv.given() ? " (IVs from " + r.iv.text + ")" : " (fresh random IVs)");
            break;
        case StepKind::BurnImage:
            // The page size alone decides whether the NAND geometry is shown. Both numbers are
            // then printed, which fits the rule in the help text that a recipe gives both or
            // neither.
            out << step.input << " -> " << joined(step.outputs, dir) << " (erase unit "
                << r.erase_granularity;
            if (r.nand_page_size != recipe::kNoPageGeometry)
                out << ", SPI NAND pages of " << r.nand_page_size << " bytes, "
                    << r.nand_pages_per_block << " per block";
            out << ")";
            break;
        case StepKind::Verify:
            // The order of the conditions matters. An unsigned image is shown with no key hash
            // even if the recipe names one; for a signed image the boards' hash from the recipe
            // comes before the one this build makes.
            out << step.input << (r.burn ? std::string(" and ") + recipe::kBurnImageName : "")
                << (!plan.signed_image   ? std::string(" with no key hash (unsigned)")
                    : r.key_hash.given() ? " against " + r.key_hash.text + " (the boards')"
                                         : std::string(" against ") + recipe::kKeyHashName);
            break;
        // Steps without a case of their own end here. One with no input starts at the arrow, so no
        // stray space is printed in front of it.
        default:
            out << (step.input.empty() ? "" : step.input + " ") << "-> "
                << joined(step.outputs, dir);
            break;
        }
        out << '\n';
    }
    // The manifest is not one of plan.steps, so its line is added by hand after the loop, with the
    // same column width of 13: "manifest" has 8 letters and gets 5 spaces.
    out << "  " << std::left << std::setw(13) << "manifest"
        << "-> " << dir << "/" << recipe::kManifestName << '\n';
    shown << shown_text(out.str());
}

// Joins what is known about a failed step. With log "a" and reason "b" the text ends in "failed:
// a; b", with only the reason in "failed: b", and with neither it stops at "failed".
std::string step_failure(const recipe::BuildOutcome& o) {
    std::string text = std::string("step ") + recipe::step_name(o.failed_step) + " failed";
    if (!o.step_log.empty())
        text += ": " + o.step_log;
    if (!o.reason.empty())
        text += (o.step_log.empty() ? ": " : "; ") + o.reason.text();
    return text;
}

// Loads the recipe, builds it and turns the outcome into messages and an exit status. A recipe can
// be refused twice, by load_recipe() and again by build_recipe(), and both give kExitRefused; a
// build that starts and then fails gives kExitFailed.
int handle(const Invocation& inv) {
    const std::string& path = inv.args[0];
    if (!path_argument(inv, path, "RECIPE"))
        return kExitRefused;
    const recipe::RecipeLoad load = recipe::load_recipe(path);
    // The problems are printed before the status is looked at, so a refused recipe shows them all
    // and not just the first. Warnings follow only once the recipe is accepted.
    for (const recipe::RecipeProblem& problem : load.problems)
        say(inv, recipe::describe(path, problem));
    if (load.status != recipe::RecipeStatus::Ok) {
        say(inv, "the recipe is refused; nothing written");
        return kExitRefused;
    }
    for (const recipe::RecipeProblem& warning : load.recipe.warnings)
        say(inv, "warning: " + recipe::describe(path, warning));

    recipe::BuildOptions options;
    options.dry_run = inv.flag("--dry-run");
    options.tool_version = VARNOLT_VERSION;
    const bool progress = progress_wanted(inv);
    size_t step_number = 0;
    // This plan serves only to count the steps for the progress lines. The plan that a dry run
    // prints is the one build_recipe() returns.
    const size_t step_count = recipe::plan_build(load.recipe).steps.size();
    if (progress) {
        // The callback holds references to locals of this function, step_number among them. That
        // works because build_recipe() is called below while they still exist; options must not
        // outlive this call. Without a terminal on_step stays unset.
        options.on_step = [&](const recipe::StepTime& done) {
            char line[96];
            // snprintf() cuts a line that would not fit in the 96 bytes and still ends it with a
            // null. The counter is raised before it is printed, so the first of five steps shows
            // as [1/5].
            std::snprintf(line, sizeof line, "  [%zu/%zu] %-13s %8.2f s\n", ++step_number,
                          step_count, recipe::step_name(done.kind), done.seconds);
            inv.err << line << std::flush;
        };
    }
    const recipe::BuildOutcome outcome = recipe::build_recipe(load.recipe, options);
    // Leftovers and the folder note are reported before the status is examined, so they appear for
    // failed and refused builds as well.
    for (const std::string& leftover : outcome.removed_leftovers)
        say(inv, "removed " + leftover + ", the temporary folder of a build that was killed");
    if (!outcome.folder_note.empty())
        say(inv, "warning: " + outcome.folder_note);
    switch (outcome.status) {
    case BuildStatus::Ok:
        // A dry run also ends with status Ok, so the flag is asked again here to tell a printed
        // plan from a finished build. The plan goes to inv.out as the command's result, not
        // through say().
        if (inv.flag("--dry-run")) {
            print_plan(inv.out, load.recipe, outcome.plan);
            inv.out << "nothing written (--dry-run)\n";
            inv.out.flush();
            return kExitOk;
        }
        say(inv, "built " + std::to_string(outcome.files_written) + " files in " +
                     load.recipe.output_dir.resolved + " (" + recipe::kManifestName + ")");
        return kExitOk;
    case BuildStatus::Refused:
        for (const recipe::RecipeProblem& problem : outcome.problems)
            say(inv, recipe::describe(path, problem));
        say(inv, "the recipe is refused; nothing written");
        return kExitRefused;
    // This case and the two after it leave the switch with break and share the closing message and
    // kExitFailed below. Ok and Refused return inside the switch and never get there.
    case BuildStatus::StepFailed:
        say(inv, step_failure(outcome));
        break;
    case BuildStatus::VerifyFailed:
        for (const std::string& check : outcome.failed_checks)
            say(inv, "check failed: " + check);
        say(inv, "the result fails the boot ROM's checks");
        break;
    case BuildStatus::OutputFailed:
        say(inv, outcome.reason.text());
        break;
    }
    say(inv, "nothing written; " + load.recipe.output_dir.resolved + " is as it was");
    return kExitFailed;
}

} // namespace

// A const object at namespace scope is private to its source file unless it is declared extern;
// without the word here command_table() could not link to it. The two 1s are the least and
// greatest number of arguments, which is why handle() may read inv.args[0] unchecked.
extern const CommandSpec kBuildCommand{
    "build",
    "[--dry-run] RECIPE",
    "build a release from a TOML recipe",
    "Runs the whole chain a TOML recipe describes, through the same steps as the\n"
    "single commands: key certificate, root public key and key hash (with its C\n"
    "array), pre-header, signing and encryption in the recipe's order, burn\n"
    "image. The outputs are made in a temporary folder beside the output folder,\n"
    "checked as the boot ROM checks them (when the image is signed, against the\n"
    "boards' key hash that inputs.key_hash names, else the one the build made)\n"
    "and recorded in manifest.json: every input's and\n"
    "output's path, size and SHA-256, the steps, the IVs, the checks. Only then\n"
    "does the folder replace the output folder; a build that stops leaves an\n"
    "existing one as it was. Paths are relative to the recipe's folder.\n"
    "\n"
    "  [inputs]    program = \"app.bin\"   root_key = \"keys/root.pem\"\n"
    "              image_key = \"keys/image.pem\"   cid = 0\n"
    "              key_hash = \"fuses/rotkpub.hash\" (the boards' fuses; the root\n"
    "              key must have it)\n"
    "              aes_key = \"keys/aes.bin\"   iv = \"keys/iv.bin\"\n"
    "              (keys may be pkcs11: URIs; no iv: fresh random IVs)\n"
    "  [preheader] config = \"config.ini\", and/or any key of its [Settings]\n"
    "              (loadaddr = \"0x104000\"), which then overrides the file's\n"
    "  [steps]     sign = true   encrypt = true\n"
    "              order = \"sign-then-encrypt\" | \"encrypt-then-sign\"\n"
    "  [burn]      erase_granularity = 4096 (without [burn], no burn image)\n"
    "              nand_page_size = 2048   nand_pages_per_block = 64 (both or neither)\n"
    "  [outputs]   dir = \"out\"\n"
    "\n"
    "Outputs: cert.bin, rotkpub.pem, rotkpub.hash, rotkpub_hash.c (when signing),\n"
    "image.bin, image_sign.bin / image_enc.bin / image_sign_enc.bin /\n"
    "image_enc_sign.bin as the steps make them, burnimage.bin, manifest.json.\n"
    "Two builds of one recipe with an IV file give the same bytes; their\n"
    "manifests differ only in built_at.\n"
    "\n"
    "A refused recipe, input or output folder exits 65, naming the recipe's\n"
    "line and key; a failed step or check exits 1. On a terminal each step is\n"
    "shown with its time.\n",
    1,
    1,
    option_list(kOptions),
    handle};

} // namespace varnolt::cli
