#include "recipe/recipe_build.h"

#include "common/failure_reason.h"
#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/operation_report.h"
#include "common/settings_file.h"
#include "common/staged_folder.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/signature.h"
#include "image/check_names.h"
#include "image/encimage.h"
#include "image/image_inspect.h"
#include "image/image_scan.h"
#include "image/signimage.h"
#include "keys/gencert.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"
#include "keys/os_random.h"
#include "keys/token_key.h"
#include "media/boot_config_settings.h"
#include "media/burn_image.h"
#include "media/preheader.h"
#include "recipe/manifest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varnolt::recipe {
namespace {

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A path's canonical form, or empty when it does not exist.
std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool inside(const std::string& path, const std::string& folder) {
    return !path.empty() && !folder.empty() && path.size() > folder.size() &&
           path.compare(0, folder.size(), folder) == 0 &&
           (folder == "/" || path[folder.size()] == '/');
}

std::string image_name(bool sign_first, bool encrypt_first, bool second) {
    std::string name = "image";
    if (sign_first)
        name += "_sign";
    if (encrypt_first)
        name += "_enc";
    if (second)
        name += sign_first ? "_enc" : "_sign";
    return name + ".bin";
}

// The pre-header logs nothing of its own: its status in words.
std::string preheader_problem(media::PreheaderStatus status) {
    using media::PreheaderStatus;
    switch (status) {
    case PreheaderStatus::Ok:
        return {};
    case PreheaderStatus::EmptyProgram:
        return "the program is empty";
    case PreheaderStatus::TooLarge:
        return "the program is too large for the image header";
    case PreheaderStatus::ProgramChanged:
        return "the program changed its size while it was read";
    case PreheaderStatus::ProgramOpenFailed:
    case PreheaderStatus::ProgramReadFailed:
        return "the program could not be read";
    case PreheaderStatus::NoMemory:
        return "memory ran out";
    case PreheaderStatus::OutputCreateFailed:
    case PreheaderStatus::HeaderWriteFailed:
    case PreheaderStatus::EncryptInfoWriteFailed:
    case PreheaderStatus::CodeWriteFailed:
        break;
    }
    return std::string("cannot write ") + kPreheaderImageName;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

const char* step_name(StepKind kind) {
    switch (kind) {
    case StepKind::KeyCertificate:
        return "gencert";
    case StepKind::RootPublicKey:
        return "genrotkpub";
    case StepKind::Preheader:
        return "preheader";
    case StepKind::Sign:
        return "signimage";
    case StepKind::Encrypt:
        return "encimage";
    case StepKind::BurnImage:
        return "genburnimage";
    case StepKind::Verify:
        break;
    }
    return "verify";
}

const std::vector<std::string>& output_names() {
    static const std::vector<std::string> names = {
        kCertName,           kRootPublicKeyName,     kKeyHashName,
        kKeyHashArrayName,   kPreheaderImageName,    "image_sign.bin",
        "image_enc.bin",     "image_sign_enc.bin",   "image_enc_sign.bin",
        kBurnImageName,      kManifestName,
    };
    return names;
}

BuildPlan plan_build(const Recipe& recipe) {
    BuildPlan plan;
    if (recipe.sign) {
        plan.steps.push_back({StepKind::KeyCertificate, {}, {kCertName}});
        plan.steps.push_back(
            {StepKind::RootPublicKey, {}, {kRootPublicKeyName, kKeyHashName, kKeyHashArrayName}});
    }
    plan.steps.push_back({StepKind::Preheader, {}, {kPreheaderImageName}});
    std::string image = kPreheaderImageName;
    const bool both = recipe.sign && recipe.encrypt;
    const bool sign_first = recipe.sign && (!both || recipe.order == Order::SignThenEncrypt);
    const bool encrypt_first = recipe.encrypt && !sign_first;
    if (sign_first || encrypt_first) {
        const std::string first = image_name(sign_first, encrypt_first, false);
        plan.steps.push_back({sign_first ? StepKind::Sign : StepKind::Encrypt, image, {first}});
        image = first;
    }
    if (both) {
        const std::string second = image_name(sign_first, encrypt_first, true);
        plan.steps.push_back(
            {sign_first ? StepKind::Encrypt : StepKind::Sign, image, {second}, true});
        image = second;
    }
    plan.final_image = image;
    plan.signed_image = recipe.sign;
    plan.encrypted_image = recipe.encrypt;
    if (recipe.burn)
        plan.steps.push_back({StepKind::BurnImage, image, {kBurnImageName}});
    plan.steps.push_back({StepKind::Verify, image, {}});
    return plan;
}

namespace {

// One build: the checks, the steps in a temporary folder, the verification,
// the manifest and the move into place.
class BuildRun {
  public:
    BuildRun(const Recipe& recipe, const BuildOptions& options, BuildOutcome& out)
        : recipe_(recipe), options_(options), out_(out), folder_(recipe.output_dir.resolved) {}
    ~BuildRun() {
        folder_.discard();
        out_.folder_note = folder_.note();
    }

    void run() {
        out_.plan = plan_build(recipe_);
        out_.output_dir = recipe_.output_dir.text;
        check_inputs();
        check_output_folder();
        if (!out_.problems.empty()) {
            out_.status = BuildStatus::Refused;
            return;
        }
        if (options_.dry_run)
            return;
        if (!record_inputs() || !make_temporary())
            return;
        for (const PlannedStep& step : out_.plan.steps) {
            const auto start = std::chrono::steady_clock::now();
            clear_failure_reason();
            if (!run_step(step))
                return;
            manifest_.steps.push_back({step_name(step.kind), step.outputs});
            if (options_.on_step)
                options_.on_step({step.kind, seconds_since(start)});
        }
        if (write_manifest())
            move_into_place();
    }

  private:
    // ---- checks before anything is written --------------------------------

    void refuse(const RecipePlace& place, std::string message) {
        out_.problems.push_back({place, std::move(message)});
    }

    void refuse_unreadable(const RecipePath& input, const char* what) {
        std::string reason = take_failure_reason();
        refuse(input.place, std::string("cannot read ") + what + " " + input.resolved +
                                (reason.empty() ? "" : " (" + reason + ")"));
    }

    bool is_token(const RecipePath& key) const {
        return keys::is_token_uri(key.resolved.c_str());
    }

    void check_inputs() {
        clear_failure_reason();
        check_program();
        for (const RecipePath* key : {&recipe_.root_key, &recipe_.image_key}) {
            if (!key->given() || is_token(*key))
                continue;
            InputFile in(key->resolved);
            if (!in.open())
                refuse_unreadable(*key, "the key file");
        }
        if (recipe_.aes_key.given()) {
            SecureBytes key;
            const ReadStatus read =
                read_whole_file(recipe_.aes_key.resolved, key, format::kAesKeyFileLimit);
            if (read != ReadStatus::Ok && read != ReadStatus::TooLarge)
                refuse_unreadable(recipe_.aes_key, "the AES key file");
            else if (read == ReadStatus::TooLarge || !format::aes_key_size_ok(key.size()))
                refuse(recipe_.aes_key.place,
                       recipe_.aes_key.resolved + " holds " +
                           (read == ReadStatus::TooLarge ? "more than 32"
                                                         : std::to_string(key.size())) +
                           " bytes; an AES key file holds 16 or 32");
        }
        if (recipe_.iv.given()) {
            SecureBytes iv;
            if (read_file_prefix(recipe_.iv.resolved, iv, format::kIvFileMinSize) !=
                ReadStatus::Ok)
                refuse_unreadable(recipe_.iv, "the IV file");
            else if (iv.size() < format::kIvFileMinSize)
                refuse(recipe_.iv.place,
                       recipe_.iv.resolved + " holds " + std::to_string(iv.size()) +
                           " bytes; an IV file holds at least 24 (header_iv, then code_iv)");
            else
                iv_.assign(iv.begin(), iv.end());
        }
        check_boot_config();
        clear_failure_reason();
    }

    void check_program() {
        const RecipePath& program = recipe_.program;
        if (!program.given())
            return;
        using media::PreheaderStatus;
        switch (media::check_preheader_program(program.resolved).status) {
        case PreheaderStatus::Ok:
            return;
        case PreheaderStatus::EmptyProgram:
            return refuse(program.place, program.resolved + " is empty: nothing to boot");
        case PreheaderStatus::TooLarge:
            return refuse(program.place,
                          program.resolved + " is too large for the image header");
        default:
            return refuse_unreadable(program, "the program file");
        }
    }

    // The boot configuration: config.ini's settings, then the recipe's own
    // keys over them, read by the same rules as the window's fields.
    void check_boot_config() {
        SettingsValues settings;
        media::SettingsProblem problem;
        const RecipePath& config = recipe_.preheader_config;
        if (config.given() && !media::load_boot_settings(config.resolved, settings, problem))
            return refuse(config.place, problem.message);
        for (const PreheaderSetting& setting : recipe_.preheader_settings)
            settings.set(setting.key, setting.value);
        if (media::boot_config_from_settings(settings, boot_config_, problem))
            return;
        const SettingsKeyLess less;
        for (const PreheaderSetting& setting : recipe_.preheader_settings) {
            if (!less(setting.key, problem.key) && !less(problem.key, setting.key))
                return refuse(setting.place, problem.message);
        }
        RecipePlace place = config.place;
        if (place.key.empty())
            place.key = "preheader";
        refuse(place, (config.given() ? "in " + config.resolved + ", " : std::string()) +
                          "settings key " + problem.key + ": " + problem.message);
    }

    // The output folder is replaced whole: it may hold nothing but an
    // earlier build, and no input may lie inside it.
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
            return refuse(dir.place, folder_.reason());
        }
        if (!folder_.replacing())
            return;
        const std::string dir_real = canonical(dir.resolved);
        for (const RecipePath* input : {&recipe_.program, &recipe_.root_key, &recipe_.image_key,
                                        &recipe_.aes_key, &recipe_.iv, &recipe_.preheader_config}) {
            if (input->given() && !is_token(*input) && inside(canonical(input->resolved), dir_real))
                refuse(input->place, input->resolved + " lies inside outputs.dir (" +
                                         dir.resolved + "), which a build replaces");
        }
    }

    // ---- the temporary folder ---------------------------------------------

    bool output_failed(std::string reason) {
        out_.status = BuildStatus::OutputFailed;
        out_.reason = std::move(reason);
        return false;
    }

    bool make_temporary() {
        const StagedStatus status = folder_.create();
        if (status == StagedStatus::Ok)
            return true;
        if (status != StagedStatus::OwnerNotKept)
            return output_failed(folder_.reason());
        refuse(recipe_.output_dir.place, folder_.reason());
        out_.status = BuildStatus::Refused;
        return false;
    }

    std::string temp(const std::string& name) const { return folder_.path() + "/" + name; }

    // Messages name the output folder, not the temporary one.
    std::string shown(const std::string& text) const {
        return replaced(text, folder_.path(), recipe_.output_dir.resolved);
    }

    // ---- the steps ----------------------------------------------------------

    bool step_failed(StepKind kind, const ConsoleLine& line, const OutcomeDetail& detail,
                     const std::string& fallback = {}) {
        out_.status = BuildStatus::StepFailed;
        out_.failed_step = kind;
        out_.step_log = shown(console_text(line, detail));
        while (!out_.step_log.empty() && out_.step_log.back() == '\n')
            out_.step_log.pop_back();
        out_.reason = shown(take_failure_reason());
        if (out_.reason.empty())
            out_.reason = fallback;
        return false;
    }

    bool step_failed(StepKind kind, const std::string& reason) {
        return step_failed(kind, ConsoleLine{-1, nullptr}, {}, reason);
    }

    bool run_step(const PlannedStep& step) {
        const std::string in = step.input.empty() ? std::string() : temp(step.input);
        const std::string out = step.outputs.empty() ? std::string() : temp(step.outputs[0]);
        switch (step.kind) {
        case StepKind::KeyCertificate: {
            const CertOutcome o =
                build_key_certificate(recipe_.root_key.resolved.c_str(),
                                      recipe_.image_key.resolved.c_str(), uint8_t(recipe_.cid),
                                      out.c_str());
            return o.status == CertStatus::Ok ||
                   step_failed(step.kind, console_line(o.status), o.detail);
        }
        case StepKind::RootPublicKey: {
            const RootPublicKeyOutcome o = write_root_public_key(
                recipe_.root_key.resolved.c_str(), out.c_str(), temp(kKeyHashName).c_str());
            if (o.status != RootPublicKeyStatus::Ok)
                return step_failed(step.kind, console_line(o.status), o.detail);
            const CArrayOutcome c =
                write_c_array(temp(kKeyHashName), int(format::kSha256Size), "_hash");
            return c.status == CArrayStatus::Ok ||
                   step_failed(step.kind, "the C array of the key hash could not be written");
        }
        case StepKind::Preheader: {
            const media::PreheaderOutcome o =
                media::write_preheader_image(boot_config_, recipe_.program.resolved, out);
            return o.status == media::PreheaderStatus::Ok ||
                   step_failed(step.kind, preheader_problem(o.status));
        }
        case StepKind::Sign: {
            const std::string cert = temp(kCertName);
            const image::SignOutcome o = image::sign_image_file(
                {cert.c_str(), recipe_.image_key.resolved.c_str(), in.c_str(), out.c_str(),
                 step.follows_other_protection ? recipe_.aes_key.resolved.c_str() : nullptr});
            return o.status == image::SignStatus::Ok ||
                   step_failed(step.kind, image::console_line(o.status), o.detail);
        }
        case StepKind::Encrypt:
            return encrypt(step, in, out);
        case StepKind::BurnImage: {
            const media::BurnOutcome o =
                media::write_burn_image(in, recipe_.erase_granularity, out,
                                        recipe_.nand_page_size, recipe_.nand_pages_per_block);
            return o.status == media::BurnStatus::Ok ||
                   step_failed(step.kind, media::console_line(o.status), o.detail);
        }
        case StepKind::Verify:
            return verify(step.input) && (!recipe_.burn || verify(kBurnImageName));
        }
        return false;
    }

    bool encrypt(const PlannedStep& step, const std::string& in, const std::string& out) {
        uint8_t fresh[format::kIvFileMinSize] = {};
        EncIv iv;
        if (recipe_.iv.given()) {
            iv.path = recipe_.iv.resolved.c_str();
            manifest_.iv_source = "file";
        } else {
            if (!keys::fill_os_random(fresh, sizeof fresh))
                return step_failed(step.kind,
                                   "cannot draw an IV from the system's secure random source");
            iv_.assign(fresh, fresh + sizeof fresh);
            iv.bytes = fresh;
            manifest_.iv_source = "fresh";
        }
        const EncOutcome o = encrypt_image_file(
            recipe_.aes_key.resolved.c_str(), iv, in.c_str(), out.c_str(),
            step.follows_other_protection ? recipe_.image_key.resolved.c_str() : nullptr);
        if (o.status != EncStatus::Ok)
            return step_failed(step.kind, console_line(o.status), o.detail);
        manifest_.encrypted = true;
        manifest_.header_iv = hex_lower(iv_.data(), format::kIvSize);
        manifest_.code_iv = hex_lower(iv_.data() + format::kIvSize, format::kIvSize);
        out_.header_iv_hex = manifest_.header_iv;
        out_.code_iv_hex = manifest_.code_iv;
        return true;
    }

    // The boot ROM's checks over one output: against the key hash this build
    // made when the image is signed, as on a board with none burnt when not.
    bool verify(const std::string& name) {
        image::VerifyKeys verify_keys;
        Bytes key_hash;
        if (out_.plan.signed_image) {
            if (read_whole_file(temp(kKeyHashName), key_hash, keys::kKeyHashFileLimit) !=
                    ReadStatus::Ok ||
                key_hash.size() != format::kSha256Size)
                return step_failed(StepKind::Verify, "cannot read the key hash this build made");
            verify_keys.key_hash = key_hash.data();
        }
        SecureBytes aes_key;
        if (out_.plan.encrypted_image) {
            if (read_whole_file(recipe_.aes_key.resolved, aes_key, format::kAesKeyFileLimit) !=
                ReadStatus::Ok)
                return step_failed(StepKind::Verify, "cannot read the AES key again");
            verify_keys.aes_key = aes_key.data();
            verify_keys.aes_key_size = aes_key.size();
        }
        InputFile in(temp(name));
        if (!in.open())
            return step_failed(StepKind::Verify, "cannot open " + name + " to check it");
        image::FileSource source(in);
        image::VerifyReport report;
        if (image::verify_image(source, verify_keys, report) != image::ScanStatus::Ok)
            return step_failed(StepKind::Verify, "cannot read " + name + " to check it");
        ManifestVerification record{name, out_.plan.signed_image ? kKeyHashName : "",
                                    report.passed(), {}};
        for (const image::CheckResult& check : report.checks) {
            record.checks.push_back(
                {image::check_name(check.id), image::outcome_name(check.outcome)});
            if (check.failed())
                out_.failed_checks.push_back(name + ": " + image::check_name(check.id) + " (" +
                                             image::outcome_name(check.outcome) + ")");
        }
        manifest_.verification.push_back(std::move(record));
        if (report.passed())
            return true;
        out_.status = BuildStatus::VerifyFailed;
        return false;
    }

    // ---- the record and the move into place ---------------------------------

    bool record_inputs() {
        clear_failure_reason();
        ManifestFile recipe_file{{}, file_name_of(recipe_.path), {}, 0, {}};
        if (!hash_file(recipe_.path, recipe_file))
            return output_failed("cannot hash the recipe: " + take_failure_reason());
        manifest_.recipe = recipe_file;
        const std::pair<const char*, const RecipePath*> inputs[] = {
            {"program", &recipe_.program},   {"root_key", &recipe_.root_key},
            {"image_key", &recipe_.image_key}, {"aes_key", &recipe_.aes_key},
            {"iv", &recipe_.iv},             {"preheader_config", &recipe_.preheader_config},
        };
        for (const auto& [role, input] : inputs) {
            if (!input->given())
                continue;
            ManifestFile file{role, input->text, {}, 0, {}};
            if (is_token(*input)) {
                file.path.clear();
                file.token = keys::token_uri_shown(input->text);
            } else if (!hash_file(input->resolved, file)) {
                return output_failed("cannot hash " + input->resolved + ": " +
                                     take_failure_reason());
            }
            manifest_.inputs.push_back(std::move(file));
        }
        return true;
    }

    bool write_manifest() {
        for (const PlannedStep& step : out_.plan.steps) {
            for (const std::string& name : step.outputs) {
                ManifestFile file{{}, name, {}, 0, {}};
                if (!hash_file(temp(name), file))
                    return output_failed("cannot hash " + name + ": " + shown(take_failure_reason()));
                manifest_.outputs.push_back(std::move(file));
            }
        }
        manifest_.tool_version = options_.tool_version;
        manifest_.built_at = utc_time_stamp();
        const std::string text = manifest_text(manifest_);
        if (write_file(temp(kManifestName), text.data(), text.size()) != WriteStatus::Ok)
            return output_failed("cannot write " + std::string(kManifestName) + ": " +
                                 shown(take_failure_reason()));
        out_.files_written = manifest_.outputs.size() + 1;
        return true;
    }

    bool move_into_place() {
        return folder_.commit() == StagedStatus::Ok || output_failed(folder_.reason());
    }

    const Recipe& recipe_;
    const BuildOptions& options_;
    BuildOutcome& out_;
    format::BootConfig boot_config_;
    Bytes iv_; // header_iv, then code_iv
    Manifest manifest_;
    StagedFolder folder_;
};

} // namespace

BuildOutcome build_recipe(const Recipe& recipe, const BuildOptions& options) {
    BuildOutcome outcome;
    BuildRun(recipe, options, outcome).run();
    return outcome;
}

} // namespace varnolt::recipe
