#pragma once

// What a release build checks before anything is written, and the inputs it
// leaves for the steps. Each input the steps use is read once into an
// in-memory copy (input_copy.h), checked as the steps would check it, and
// from then on only the copy is opened: by the steps, by the checks and for
// the manifest. A fixed IV file is also checked against what the former
// build in the output folder encrypted with it (its manifest.json). A key on
// a token is looked up as the steps will find it, and the root key's hash is
// held to the boards' (inputs.key_hash).
#include "common/file_io.h"
#include "format/boot_config.h"
#include "recipe/input_copy.h"
#include "recipe/manifest.h"
#include "recipe/recipe.h"

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnolt::recipe {

// Every occurrence of `from` in `text` replaced by `to`: messages name the
// inputs and the output folder, not the stand-ins the steps open.
[[nodiscard]] std::string replace_all(std::string text, const std::string& from,
                                      const std::string& to);

class BuildInputs {
  public:
    explicit BuildInputs(const Recipe& recipe) : recipe_(recipe) {}
    BuildInputs(const BuildInputs&) = delete;
    BuildInputs& operator=(const BuildInputs&) = delete;

    // Reads and checks every input the steps use; each refusal goes to
    // `problems`, naming the recipe's key.
    void check(std::vector<RecipeProblem>& problems);

    // The path a step opens for an input: its copy, or a token key's URI.
    [[nodiscard]] std::string path_of(const RecipePath& input) const;
    // The AES key's bytes, once checked.
    [[nodiscard]] const SecureBytes& aes_key() const { return aes_key_.bytes(); }
    // The 32 bytes of inputs.key_hash, the boards' key hash; empty when the
    // recipe names none.
    [[nodiscard]] const Bytes& boards_key_hash() const { return boards_key_hash_; }
    // The refusal of a root key whose key hash `made` is not the boards'.
    [[nodiscard]] RecipeProblem key_hash_refusal(const uint8_t* made) const;
    [[nodiscard]] const format::BootConfig& boot_config() const { return boot_config_; }
    // The text with each copy's path replaced by its input's.
    [[nodiscard]] std::string named(std::string text) const;
    // The manifest's record of each input given: role, path as written, size
    // and SHA-256 of the bytes read, or a token key's URI.
    [[nodiscard]] std::vector<ManifestFile> manifest_records() const;

    // The IV file gives the IVs the former build in the output folder used
    // with the same AES key.
    [[nodiscard]] bool reuses_former_ivs();
    // The former build's outputs, by name and SHA-256.
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& former_outputs() const {
        return former_.outputs;
    }
    // Refuses the IV file: `what_differs` says what that build encrypted
    // that this one would encrypt otherwise.
    void refuse_iv_reuse(const std::string& what_differs, std::vector<RecipeProblem>& problems);

  private:
    void refuse(const RecipePlace& place, std::string message);
    // "cannot read WHAT PATH", with `why` in brackets when there is one.
    void refuse_unreadable(const RecipePath& input, const char* what, const Reason& why);
    [[nodiscard]] const InputCopy* copy_of(const RecipePath& input) const;

    void check_inputs();
    [[nodiscard]] bool take_input(const RecipePath& input, InputCopy& copy, const InputLimit& limit,
                                  const char* what, size_t keep = 0,
                                  bool too_large_is_wrong_size = false);
    void check_aes_key();
    void check_program();
    // `copy` is the key file's copy, null for a key on a token.
    void check_key(const RecipePath& key, const InputCopy* copy);
    void check_key_hash();
    void check_root_key_hash(const EVP_PKEY* root_key);
    [[nodiscard]] bool preheader_differs_from_former();
    [[nodiscard]] bool former_output_differs(const char* name, const Bytes& bytes) const;
    void check_program_is_no_key();
    void check_burn_geometry();
    void check_iv_reuse();
    void check_boot_config();

    const Recipe& recipe_;
    std::vector<RecipeProblem>* problems_ = nullptr;
    InputCopy program_, root_key_, image_key_, aes_key_, iv_file_, config_, key_hash_;
    Bytes boards_key_hash_;
    Bytes root_key_hash_; // the root key's, as read before the steps; empty when unknown
    uint64_t planned_image_size_ = 0; // 0 until the program is read
    uint32_t planned_code_length_ = 0;
    bool former_read_ = false, has_former_ = false;
    FormerBuild former_;
    format::BootConfig boot_config_;
};

} // namespace varnolt::recipe
