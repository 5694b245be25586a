#include "recipe/build_inputs.h"

#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/settings_file.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/signature.h"
#include "keys/gencert.h"
#include "keys/genrotkpub.h"
#include "keys/key_argument.h"
#include "keys/key_file.h"
#include "keys/token_key.h"
#include "media/boot_config_settings.h"
#include "media/preheader.h"
#include "recipe/build_plan.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace varnolt::recipe {
namespace {

// An IV file's first 24 bytes are used; a file far larger is no IV file.
constexpr InputLimit kIvFileLimit{1024 * 1024, "an IV file"};

bool is_token(const RecipePath& key) {
    return keys::is_token_uri(key.resolved.c_str());
}

// A key as messages name it: a file by its path, a token key by its URI
// without the query or a PIN.
std::string key_shown(const RecipePath& key) {
    return is_token(key) ? keys::token_uri_shown(key.text) : key.resolved;
}

} // namespace

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void BuildInputs::check(std::vector<RecipeProblem>& problems) {
    problems_ = &problems;
    check_inputs();
    check_iv_reuse();
}

void BuildInputs::refuse(const RecipePlace& place, std::string message) {
    problems_->push_back({place, std::move(message)});
}

void BuildInputs::refuse_unreadable(const RecipePath& input, const char* what, const Reason& why) {
    const std::string reason = why.text();
    refuse(input.place, std::string("cannot read ") + what + " " + input.resolved +
                            (reason.empty() ? "" : " (" + reason + ")"));
}

const InputCopy* BuildInputs::copy_of(const RecipePath& input) const {
    const std::pair<const RecipePath*, const InputCopy*> inputs[] = {
        {&recipe_.program, &program_},     {&recipe_.root_key, &root_key_},
        {&recipe_.image_key, &image_key_}, {&recipe_.aes_key, &aes_key_},
        {&recipe_.iv, &iv_file_},          {&recipe_.preheader_config, &config_},
        {&recipe_.key_hash, &key_hash_},
    };
    for (const auto& [path, copy] : inputs) {
        if (path == &input)
            return copy;
    }
    return nullptr;
}

std::string BuildInputs::path_of(const RecipePath& input) const {
    const InputCopy* copy = copy_of(input);
    return copy != nullptr && copy->taken() ? copy->path() : input.resolved;
}

std::string BuildInputs::named(std::string text) const {
    std::vector<std::pair<const InputCopy*, const RecipePath*>> taken;
    for (const RecipePath* input :
         {&recipe_.program, &recipe_.root_key, &recipe_.image_key, &recipe_.aes_key, &recipe_.iv,
          &recipe_.preheader_config, &recipe_.key_hash}) {
        const InputCopy* copy = copy_of(*input);
        if (copy->taken())
            taken.emplace_back(copy, input);
    }
    // Longest first: "/proc/self/fd/1" is a prefix of "/proc/self/fd/12".
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
        return a.first->path().size() > b.first->path().size();
    });
    for (const auto& [copy, input] : taken)
        text = replace_all(text, copy->path(), input->resolved);
    return text;
}

std::vector<ManifestFile> BuildInputs::manifest_records() const {
    std::vector<ManifestFile> records;
    const std::pair<const char*, const RecipePath*> inputs[] = {
        {"program", &recipe_.program},
        {"root_key", &recipe_.root_key},
        {"image_key", &recipe_.image_key},
        {"aes_key", &recipe_.aes_key},
        {"iv", &recipe_.iv},
        {"preheader_config", &recipe_.preheader_config},
        {"key_hash", &recipe_.key_hash},
    };
    for (const auto& [role, input] : inputs) {
        if (!input->given())
            continue;
        if (is_token(*input)) {
            records.push_back({role, {}, keys::token_uri_shown(input->text), 0, {}});
        } else {
            const InputCopy* copy = copy_of(*input);
            records.push_back({role, input->text, {}, copy->size(), copy->sha256_hex()});
        }
    }
    return records;
}

// Every input is read once, here: the checks, the steps and the manifest
// all see the copy, never the file again.
void BuildInputs::check_inputs() {
    check_program();
    check_key_hash();
    for (auto [key, copy] :
         {std::pair{&recipe_.root_key, &root_key_}, std::pair{&recipe_.image_key, &image_key_}}) {
        if (!key->given())
            continue;
        if (is_token(*key))
            check_key(*key, nullptr);
        else if (take_input(*key, *copy, keys::kKeyFileLimit, "the key file",
                            size_t(keys::kKeyFileLimit.max)))
            check_key(*key, copy);
    }
    if (recipe_.aes_key.given() &&
        take_input(recipe_.aes_key, aes_key_, format::kAesKeyFileLimit, "the AES key file",
                   size_t(format::kAesKeyFileLimit.max), true))
        check_aes_key();
    if (recipe_.iv.given() &&
        take_input(recipe_.iv, iv_file_, kIvFileLimit, "the IV file", format::kIvFileMinSize) &&
        iv_file_.size() < format::kIvFileMinSize)
        refuse(recipe_.iv.place,
               recipe_.iv.resolved + " holds " + std::to_string(iv_file_.size()) +
                   " bytes; an IV file holds at least 24 (header_iv, then code_iv)");
    // A settings file that cannot be taken is refused by take_input itself;
    // check_boot_config then reads none.
    if (recipe_.preheader_config.given())
        (void)take_input(recipe_.preheader_config, config_, kSettingsFileLimit,
                         "the settings file");
    check_boot_config();
    check_program_is_no_key();
    check_burn_geometry();
}

// The AES key as the encryption step will read it: from the copy.
void BuildInputs::check_aes_key() {
    InputFile copy(aes_key_.path());
    SecureBytes key;
    const format::AesKeyResult read = format::read_aes_key(copy, recipe_.aes_key.resolved, key);
    if (read.status != format::AesKeyRead::Ok)
        refuse(recipe_.aes_key.place, read.reason.text());
}

// Reads one input into its copy; false (after refusing it) when it
// cannot be used.
bool BuildInputs::take_input(const RecipePath& input, InputCopy& copy, const InputLimit& limit,
                             const char* what, size_t keep, bool too_large_is_wrong_size) {
    switch (copy.take(input.resolved, limit.max, keep)) {
    case InputCopyStatus::Ok:
        return true;
    case InputCopyStatus::NotRegular:
        refuse(input.place, input.resolved + " is " + copy.kind() + ", not a regular file");
        return false;
    case InputCopyStatus::TooLarge:
        if (too_large_is_wrong_size)
            refuse(input.place, format::aes_key_size_reason(input.resolved, copy.size()).text());
        else
            refuse(input.place, input.resolved + " holds " + std::to_string(copy.size()) +
                                    " bytes, more than the " + std::to_string(limit.max) + " of " +
                                    limit.what);
        return false;
    case InputCopyStatus::OpenFailed:
    case InputCopyStatus::ReadFailed:
        break;
    }
    refuse_unreadable(input, what, copy.reason());
    return false;
}

void BuildInputs::check_program() {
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

// A key the chain signs or certifies with, opened as the steps will open
// it: a PEM RSA private key file (from its copy), or a key on a token, found
// without the PIN where a public key object answers (the steps check its
// numbers against the private key's when they open it). Either way held to
// the certificate's rules; the root key's numbers give its hash here.
void BuildInputs::check_key(const RecipePath& key, const InputCopy* copy) {
    const keys::OpenedKey opened =
        keys::open_key({key.resolved.c_str(), keys::TokenKeyUse::Presence, true, false,
                        keys::KeySize::Certificate},
                       copy != nullptr ? &copy->bytes() : nullptr);
    if (!opened.ok())
        return refuse(key.place, opened.reason.text());
    if (&key == &recipe_.root_key)
        check_root_key_hash(opened.key.key());
}

// The boards' key hash, read by the rules of verify --key-hash.
void BuildInputs::check_key_hash() {
    const RecipePath& input = recipe_.key_hash;
    if (!input.given() || !take_input(input, key_hash_, keys::kKeyHashFileLimit,
                                      "the key hash file", size_t(keys::kKeyHashFileLimit.max)))
        return;
    Bytes hash;
    InputFile file(key_hash_.path());
    switch (keys::read_key_hash_file(file, hash)) {
    case keys::KeyHashRead::Ok:
        boards_key_hash_ = std::move(hash);
        return;
    case keys::KeyHashRead::WrongSize:
        return refuse(input.place, input.resolved + " holds " + std::to_string(key_hash_.size()) +
                                       " bytes; a key hash file holds the 32 bytes of SHA-256 "
                                       "that genrotkpub writes");
    case keys::KeyHashRead::NoMemory:
    case keys::KeyHashRead::Unreadable:
        break;
    }
    refuse_unreadable(input, "the key hash file", file.reason());
}

void BuildInputs::check_root_key_hash(const EVP_PKEY* root_key) {
    uint8_t hash[format::kSha256Size];
    if (keys::root_key_hash(root_key, hash) != keys::KeyHashStatus::Ok)
        return refuse(recipe_.root_key.place,
                      key_shown(recipe_.root_key) + ": its key hash cannot be computed");
    root_key_hash_.assign(hash, hash + sizeof hash);
    if (!boards_key_hash_.empty() &&
        !std::equal(boards_key_hash_.begin(), boards_key_hash_.end(), hash))
        problems_->push_back(key_hash_refusal(hash));
}

RecipeProblem BuildInputs::key_hash_refusal(const uint8_t* made) const {
    return {recipe_.root_key.place,
            key_shown(recipe_.root_key) + " has the key hash " +
                hex_lower(made, format::kSha256Size) + ", but " + recipe_.key_hash.resolved +
                " (inputs.key_hash, the boards' fuses) holds " +
                hex_lower(boards_key_hash_.data(), boards_key_hash_.size()) +
                ": the boards would refuse every image of this release; give the boards' root "
                "key (on a token, check that the URI names the right token)"};
}

// The program is copied into the release in clear: it must not be one of
// the recipe's own secrets.
void BuildInputs::check_program_is_no_key() {
    if (!program_.taken())
        return;
    const RecipePath& program = recipe_.program;
    const std::pair<const RecipePath*, const InputCopy*> secrets[] = {
        {&recipe_.root_key, &root_key_},
        {&recipe_.image_key, &image_key_},
        {&recipe_.aes_key, &aes_key_},
        {&recipe_.iv, &iv_file_}};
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
void BuildInputs::check_burn_geometry() {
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

// AES-GCM with one key and one IV on two different images gives away the
// XOR of the two and the key that authenticates them. A fixed IV file is
// for rebuilding the same bytes; the folder being replaced tells from its
// manifest what that build encrypted.
bool BuildInputs::reuses_former_ivs() {
    if (!recipe_.encrypt || !iv_file_.taken() || !aes_key_.taken() ||
        iv_file_.bytes().size() < format::kIvFileMinSize)
        return false;
    if (!former_read_) {
        former_read_ = true;
        has_former_ =
            read_former_manifest(recipe_.output_dir.resolved + "/" + kManifestName, former_);
    }
    const uint8_t* iv = iv_file_.bytes().data();
    return has_former_ && former_.header_iv == hex_lower(iv, format::kIvSize) &&
           former_.code_iv == hex_lower(iv + format::kIvSize, format::kIvSize) &&
           (former_.aes_key_sha256.empty() || former_.aes_key_sha256 == aes_key_.sha256_hex());
}

void BuildInputs::refuse_iv_reuse(const std::string& what_differs,
                                  std::vector<RecipeProblem>& problems) {
    problems_ = &problems;
    refuse(recipe_.iv.place,
           recipe_.iv.resolved + " gives the IVs the build in " + recipe_.output_dir.resolved +
               " used with the same AES key (its " + kManifestName + " records them), and " +
               what_differs +
               ": AES-GCM with a repeated key and IV gives away the XOR of the two images "
               "and lets anyone forge their tags. Omit inputs.iv to draw fresh IVs for each "
               "build, or give a new IV file");
}

// What the steps will find on comparing the images they encrypted with the
// former build's, found here from what decides those images: the program,
// the pre-header image made of it and the boot configuration, the root key.
void BuildInputs::check_iv_reuse() {
    if (!program_.taken() || !reuses_former_ivs())
        return;
    if (former_.program_sha256 != program_.sha256_hex())
        return refuse_iv_reuse("the program differs from the one that build encrypted", *problems_);
    if (problems_->empty() && preheader_differs_from_former())
        return refuse_iv_reuse(std::string("the pre-header image (") + kPreheaderImageName +
                                   ") differs from the one that build encrypted: the boot "
                                   "configuration changed",
                               *problems_);
    if (!root_key_hash_.empty() && former_output_differs(kKeyHashName, root_key_hash_))
        refuse_iv_reuse("the root key differs from the one that build signed with", *problems_);
}

// The former build recorded an output of that name with other bytes.
bool BuildInputs::former_output_differs(const char* name, const Bytes& bytes) const {
    uint8_t digest[format::kSha256Size];
    if (format::sha256(bytes.data(), bytes.size(), digest) != 0)
        return false;
    const std::string sha256 = hex_lower(digest, sizeof digest);
    for (const auto& [former_name, former_sha256] : former_.outputs) {
        if (former_name == name)
            return former_sha256 != sha256;
    }
    return false;
}

// The pre-header image the first step will make, in memory: the program's
// copy and the boot configuration decide every byte of it.
bool BuildInputs::preheader_differs_from_former() {
    Bytes program;
    Bytes image;
    if (read_input(program_.path(), program, format::kProgramFileLimit).status != ReadStatus::Ok ||
        media::build_preheader_image(boot_config_, program.data(), program.size(), image) !=
            media::PreheaderStatus::Ok) {
        // The steps compare the images they make all the same: the reason
        // is of no use here.
        return false;
    }
    return former_output_differs(kPreheaderImageName, image);
}

// The boot configuration: config.ini's settings, then the recipe's own
// keys over them, read by the same rules as the window's fields.
void BuildInputs::check_boot_config() {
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

} // namespace varnolt::recipe
