#include "recipe/recipe_build.h"

#include "common/failure_reason.h"
#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/operation_report.h"
#include "common/settings_file.h"
#include "common/staged_folder.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/signature.h"
#include "image/check_names.h"
#include "image/encimage.h"
#include "image/image_inspect.h"
#include "image/image_scan.h"
#include "image/signimage.h"
#include "keys/gencert.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"
#include "keys/key_file.h"
#include "keys/key_input.h"
#include "keys/os_random.h"
#include "keys/token_key.h"
#include "media/boot_config_settings.h"
#include "media/burn_image.h"
#include "media/preheader.h"
#include "recipe/input_copy.h"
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
#include <optional>
#include <utility>

namespace varnolt::recipe {
namespace {

// An IV file's first 24 bytes are used; a file far larger is no IV file.
constexpr InputLimit kIvFileLimit{1024 * 1024, "an IV file"};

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
        check_output_location();
        check_output_folder();
        check_iv_reuse();
        if (!out_.problems.empty()) {
            out_.status = BuildStatus::Refused;
            return;
        }
        if (options_.dry_run)
            return;
        record_inputs();
        if (!make_temporary())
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
        if (ciphertexts_may_replace_former() && write_manifest())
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

    // Every input is read once, here: the checks, the steps and the manifest
    // all see the copy, never the file again.
    void check_inputs() {
        clear_failure_reason();
        check_program();
        for (auto [key, copy] : {std::pair{&recipe_.root_key, &root_key_},
                                 std::pair{&recipe_.image_key, &image_key_}}) {
            if (!key->given() || is_token(*key) ||
                !take_input(*key, *copy, keys::kKeyFileLimit, "the key file",
                            size_t(keys::kKeyFileLimit.max)))
                continue;
            check_key(*key, *copy);
        }
        if (recipe_.aes_key.given() &&
            take_input(recipe_.aes_key, aes_key_, format::kAesKeyFileLimit,
                       "the AES key file", size_t(format::kAesKeyFileLimit.max), true))
            check_aes_key();
        if (recipe_.iv.given() &&
            take_input(recipe_.iv, iv_file_, kIvFileLimit, "the IV file", format::kIvFileMinSize) &&
            iv_file_.size() < format::kIvFileMinSize)
            refuse(recipe_.iv.place,
                   recipe_.iv.resolved + " holds " + std::to_string(iv_file_.size()) +
                       " bytes; an IV file holds at least 24 (header_iv, then code_iv)");
        if (recipe_.preheader_config.given())
            take_input(recipe_.preheader_config, config_, kSettingsFileLimit,
                       "the settings file");
        check_boot_config();
        check_program_is_no_key();
        check_burn_geometry();
        clear_failure_reason();
    }

    // The AES key as the encryption step will read it: from the copy.
    void check_aes_key() {
        InputFile copy(aes_key_.path());
        SecureBytes key;
        clear_failure_reason();
        if (format::read_aes_key_file(copy, recipe_.aes_key.resolved, key) !=
            format::AesKeyRead::Ok)
            refuse(recipe_.aes_key.place, take_failure_reason());
    }

    // Reads one input into its copy; false (after refusing it) when it
    // cannot be used.
    bool take_input(const RecipePath& input, InputCopy& copy, const InputLimit& limit,
                    const char* what, size_t keep = 0, bool too_large_is_wrong_size = false) {
        switch (copy.take(input.resolved, limit.max, keep)) {
        case InputCopyStatus::Ok:
            copies_.push_back({&copy, &input});
            return true;
        case InputCopyStatus::NotRegular:
            refuse(input.place, input.resolved + " is " + copy.kind() + ", not a regular file");
            return false;
        case InputCopyStatus::TooLarge:
            if (too_large_is_wrong_size)
                refuse(input.place, format::aes_key_size_refusal(input.resolved, copy.size()));
            else
                refuse(input.place, input.resolved + " holds " + std::to_string(copy.size()) +
                                        " bytes, more than the " + std::to_string(limit.max) +
                                        " of " + limit.what);
            return false;
        case InputCopyStatus::OpenFailed:
        case InputCopyStatus::ReadFailed:
            break;
        }
        refuse_unreadable(input, what);
        return false;
    }

    void check_program() {
        const RecipePath& program = recipe_.program;
        if (!program.given() ||
            !take_input(program, program_, format::kProgramFileLimit, "the program file"))
            return;
        if (program_.size() == 0)
            return refuse(program.place, program.resolved + " is empty: nothing to boot");
        // The image's size as the boot ROM adds it up: within 32 bits.
        const uint32_t code = format::padded_code_length(program_.size());
        const std::optional<uint32_t> image = format::boot_rom_size(code, recipe_.sign);
        if (!image)
            return refuse(program.place,
                          program.resolved + " holds " + std::to_string(program_.size()) +
                              " bytes: its image would pass the boot ROM's 32-bit sizes");
        planned_image_size_ = *image;
        planned_code_length_ = code;
    }

    // A key file the chain signs or certifies with: a PEM RSA private key
    // that fits the certificate's 2048-bit slots.
    void check_key(const RecipePath& key, const InputCopy& copy) {
        const keys::SigningKey signing = keys::key_from_file(copy.bytes(), key.resolved, false);
        if (!signing)
            return refuse(key.place, take_failure_reason());
        if (!key_fits_certificate(signing)) {
            keys::note_key_size_failure(signing.key(), key.resolved);
            refuse(key.place, take_failure_reason());
        }
    }

    // The program is copied into the release in clear: it must not be one of
    // the recipe's own secrets.
    void check_program_is_no_key() {
        if (!program_.taken())
            return;
        const RecipePath& program = recipe_.program;
        const std::pair<const RecipePath*, const InputCopy*> secrets[] = {
            {&recipe_.root_key, &root_key_}, {&recipe_.image_key, &image_key_},
            {&recipe_.aes_key, &aes_key_},   {&recipe_.iv, &iv_file_}};
        for (const auto& [key, copy] : secrets) {
            if (!copy->taken())
                continue;
            const bool same_file = same_existing_file(program.resolved, key->resolved);
            if (same_file || copy->sha256_hex() == program_.sha256_hex())
                return refuse(program.place,
                              program.resolved + " is " +
                                  (same_file ? "the same file as " : "the same bytes as ") +
                                  key->place.key +
                                  ": the release would hold that key in clear; give the program "
                                  "itself");
        }
        if (program_.holds_private_key_pem())
            refuse(program.place, program.resolved +
                                      " holds a PEM private key block: the release would hold "
                                      "a private key in clear; give the program itself");
    }

    // Two erase units and the image must fit the burn image's 32-bit size.
    void check_burn_geometry() {
        if (!recipe_.burn)
            return;
        const uint64_t units = 2 * uint64_t(recipe_.erase_granularity);
        if (planned_image_size_ != 0 &&
            !format::boot_rom_size(planned_code_length_, recipe_.sign, units))
            refuse(recipe_.erase_place,
                   "2 x " + std::to_string(recipe_.erase_granularity) + " + " +
                       std::to_string(planned_image_size_) + " = " +
                       std::to_string(units + planned_image_size_) +
                       " bytes: the burn image would pass the boot ROM's 32-bit sizes");
    }

    // Nothing is ever written among the system's own files.
    void check_output_location() {
        const RecipePath& dir = recipe_.output_dir;
        const std::string parent = canonical(directory_of(dir.resolved));
        for (const char* system : {"/dev", "/proc", "/sys"}) {
            if (parent == system || inside(parent, system))
                return refuse(dir.place, dir.resolved + " lies in " + system +
                                             ", among the system's own files; give a folder "
                                             "of your own");
        }
    }

    // AES-GCM with one key and one IV on two different images gives away the
    // XOR of the two and the key that authenticates them. A fixed IV file is
    // for rebuilding the same bytes; the folder being replaced tells from its
    // manifest what that build encrypted.
    bool same_key_and_ivs_as_former() {
        if (!recipe_.encrypt || !iv_file_.taken() || !aes_key_.taken() ||
            iv_file_.bytes().size() < format::kIvFileMinSize)
            return false;
        if (!former_read_) {
            former_read_ = true;
            has_former_ = read_former_manifest(
                recipe_.output_dir.resolved + "/" + kManifestName, former_);
        }
        const uint8_t* iv = iv_file_.bytes().data();
        return has_former_ && former_.header_iv == hex_lower(iv, format::kIvSize) &&
               former_.code_iv == hex_lower(iv + format::kIvSize, format::kIvSize) &&
               (former_.aes_key_sha256.empty() ||
                former_.aes_key_sha256 == aes_key_.sha256_hex());
    }

    void refuse_iv_reuse(const std::string& what_differs) {
        refuse(recipe_.iv.place,
               recipe_.iv.resolved + " gives the IVs the build in " +
                   recipe_.output_dir.resolved + " used with the same AES key (its " +
                   kManifestName + " records them), and " + what_differs +
                   ": AES-GCM with a repeated key and IV gives away the XOR of the two images "
                   "and lets anyone forge their tags. Omit inputs.iv to draw fresh IVs for each "
                   "build, or give a new IV file");
    }

    void check_iv_reuse() {
        if (program_.taken() && same_key_and_ivs_as_former() &&
            former_.program_sha256 != program_.sha256_hex())
            refuse_iv_reuse("the program differs from the one that build encrypted");
    }

    // After the steps: an encrypted output that differs from the former
    // build's under the same key and IVs is never released.
    bool ciphertexts_may_replace_former() {
        if (!same_key_and_ivs_as_former())
            return true;
        for (const PlannedStep& step : out_.plan.steps) {
            if (step.kind != StepKind::Encrypt && !step.follows_other_protection)
                continue;
            for (const std::string& name : step.outputs) {
                ManifestFile made{{}, name, {}, 0, {}};
                if (!hash_file(temp(name), made))
                    return output_failed("cannot hash " + name + ": " +
                                         shown(take_failure_reason()));
                for (const auto& [former_name, former_sha256] : former_.outputs) {
                    if (former_name == name && former_sha256 != made.sha256) {
                        refuse_iv_reuse(name + " differs from the one that build made");
                        out_.status = BuildStatus::Refused;
                        return false;
                    }
                }
            }
        }
        return true;
    }

    // The boot configuration: config.ini's settings, then the recipe's own
    // keys over them, read by the same rules as the window's fields.
    void check_boot_config() {
        SettingsValues settings;
        media::SettingsProblem problem;
        const RecipePath& config = recipe_.preheader_config;
        if (config.given()) {
            if (!config_.taken())
                return;
            if (!media::load_boot_settings(config_.path(), settings, problem))
                return refuse(config.place, named(problem.message));
        }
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

    // Messages name the inputs, not their in-memory copies.
    std::string named(std::string text) const {
        // Longest first: "/proc/self/fd/1" is a prefix of "/proc/self/fd/12".
        std::vector<const TakenInput*> order;
        for (const TakenInput& taken : copies_)
            order.push_back(&taken);
        std::sort(order.begin(), order.end(), [](const TakenInput* a, const TakenInput* b) {
            return a->copy->path().size() > b->copy->path().size();
        });
        for (const TakenInput* taken : order)
            text = replaced(text, taken->copy->path(), taken->input->resolved);
        return text;
    }

    // Messages name the output folder, not the temporary one, and the
    // inputs, not their copies.
    std::string shown(const std::string& text) const {
        return named(replaced(text, folder_.path(), recipe_.output_dir.resolved));
    }

    // A used input's copy, or the URI of a key on a token.
    std::string source(const RecipePath& input, const InputCopy& copy) const {
        return copy.taken() ? copy.path() : input.resolved;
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
                build_key_certificate(source(recipe_.root_key, root_key_).c_str(),
                                      source(recipe_.image_key, image_key_).c_str(),
                                      uint8_t(recipe_.cid),
                                      out.c_str());
            return o.status == CertStatus::Ok ||
                   step_failed(step.kind, console_line(o.status), o.detail);
        }
        case StepKind::RootPublicKey: {
            const RootPublicKeyOutcome o = write_root_public_key(
                source(recipe_.root_key, root_key_).c_str(), out.c_str(),
                temp(kKeyHashName).c_str());
            if (o.status != RootPublicKeyStatus::Ok)
                return step_failed(step.kind, console_line(o.status), o.detail);
            const CArrayOutcome c =
                write_c_array(temp(kKeyHashName), int(format::kSha256Size), "_hash");
            return c.status == CArrayStatus::Ok ||
                   step_failed(step.kind, "the C array of the key hash could not be written");
        }
        case StepKind::Preheader: {
            const media::PreheaderOutcome o =
                media::write_preheader_image(boot_config_, program_.path(), out);
            return o.status == media::PreheaderStatus::Ok ||
                   step_failed(step.kind, preheader_problem(o.status));
        }
        case StepKind::Sign: {
            const std::string cert = temp(kCertName);
            const image::SignOutcome o = image::sign_image_file(
                {cert.c_str(), source(recipe_.image_key, image_key_).c_str(), in.c_str(),
                 out.c_str(), step.follows_other_protection ? aes_key_.path().c_str() : nullptr});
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
            iv.path = iv_file_.path().c_str();
            manifest_.iv_source = "file";
        } else {
            if (!keys::fill_os_random(fresh, sizeof fresh))
                return step_failed(step.kind,
                                   "cannot draw an IV from the system's secure random source");
            iv.bytes = fresh;
            manifest_.iv_source = "fresh";
        }
        const EncOutcome o = encrypt_image_file(
            aes_key_.path().c_str(), iv, in.c_str(), out.c_str(),
            step.follows_other_protection ? source(recipe_.image_key, image_key_).c_str()
                                          : nullptr);
        if (o.status != EncStatus::Ok)
            return step_failed(step.kind, console_line(o.status), o.detail);
        OPENSSL_cleanse(fresh, sizeof fresh);
        // The IVs the image holds, as the boot ROM will read them.
        SecureBytes header;
        if (read_file_prefix(out, header, format::kHeaderSize) != ReadStatus::Ok ||
            header.size() < format::kHeaderSize)
            return step_failed(step.kind, "cannot read the IVs back from " + step.outputs[0]);
        manifest_.encrypted = true;
        manifest_.header_iv = hex_lower(header.data() + format::kHeaderIvOffset, format::kIvSize);
        manifest_.code_iv = hex_lower(header.data() + format::kCodeIvOffset, format::kIvSize);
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
        if (out_.plan.encrypted_image) {
            verify_keys.aes_key = aes_key_.bytes().data();
            verify_keys.aes_key_size = aes_key_.bytes().size();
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

    // The recipe as it was read, and each input as its copy holds it.
    void record_inputs() {
        manifest_.recipe = {{}, file_name_of(recipe_.path), {}, recipe_.size, recipe_.sha256};
        const std::pair<const char*, std::pair<const RecipePath*, const InputCopy*>> inputs[] = {
            {"program", {&recipe_.program, &program_}},
            {"root_key", {&recipe_.root_key, &root_key_}},
            {"image_key", {&recipe_.image_key, &image_key_}},
            {"aes_key", {&recipe_.aes_key, &aes_key_}},
            {"iv", {&recipe_.iv, &iv_file_}},
            {"preheader_config", {&recipe_.preheader_config, &config_}},
        };
        for (const auto& [role, input] : inputs) {
            const auto& [path, copy] = input;
            if (!path->given())
                continue;
            if (is_token(*path))
                manifest_.inputs.push_back({role, {}, keys::token_uri_shown(path->text), 0, {}});
            else
                manifest_.inputs.push_back(
                    {role, path->text, {}, copy->size(), copy->sha256_hex()});
        }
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
    struct TakenInput {
        const InputCopy* copy;
        const RecipePath* input;
    };
    InputCopy program_, root_key_, image_key_, aes_key_, iv_file_, config_;
    std::vector<TakenInput> copies_;
    uint64_t planned_image_size_ = 0; // 0 until the program is read
    uint32_t planned_code_length_ = 0;
    bool former_read_ = false, has_former_ = false;
    FormerBuild former_;
    format::BootConfig boot_config_;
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
