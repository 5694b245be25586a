#pragma once

// A release recipe: one TOML file naming a product's inputs, its boot
// configuration, the steps (signing, encryption and their order), the burn
// geometry and the output folder. Reading it checks the file's shape and its
// values; recipe_build.h checks the inputs and runs it.
#include <cstdint>
#include <string>
#include <vector>

namespace varnolt::recipe {

// Where a value stands in the recipe, for messages.
struct RecipePlace {
    uint32_t line = 0; // 0: the recipe as a whole
    uint32_t column = 0;
    std::string key; // "table.key", a table's name, or empty
};

struct RecipeProblem {
    RecipePlace place;
    std::string message;
};

// "FILE:LINE:COLUMN: KEY: message", leaving out what is not known, safe to
// show (shown_text: no token PIN, no terminal controls).
[[nodiscard]] std::string describe(const std::string& recipe_path, const RecipeProblem& problem);

enum class Order { SignThenEncrypt, EncryptThenSign };

inline constexpr char kSignThenEncrypt[] = "sign-then-encrypt";
inline constexpr char kEncryptThenSign[] = "encrypt-then-sign";

// A file (or a key's pkcs11: URI) the recipe names.
struct RecipePath {
    std::string text;     // as written; empty when not given
    std::string resolved; // against the recipe's folder; a URI as written
    RecipePlace place;
    [[nodiscard]] bool given() const { return !text.empty(); }
};

// One boot configuration key written in the recipe's [preheader] table.
struct PreheaderSetting {
    std::string key;
    std::string value; // as config.ini would hold it
    RecipePlace place;
};

// "no NAND geometry" in the burn header.
inline constexpr uint32_t kNoPageGeometry = 0xFFFFFFFFu;

struct Recipe {
    std::string path;   // as given
    std::string folder; // the folder its relative paths start from
    uint64_t size = 0;  // of the text as it was read
    std::string sha256; // of that text, lowercase hex

    RecipePath program, root_key, image_key, aes_key, iv;
    // The key hash burnt into the boards' fuses (a 32-byte rotkpub.hash): the
    // root key must have it, and the images are checked against it.
    RecipePath key_hash;
    uint32_t cid = 0;
    RecipePlace cid_place;

    RecipePath preheader_config;
    std::vector<PreheaderSetting> preheader_settings; // in the recipe's order

    bool sign = false;
    bool encrypt = false;
    Order order = Order::SignThenEncrypt;

    bool burn = false;
    uint32_t erase_granularity = 0;
    RecipePlace erase_place;
    uint32_t nand_page_size = kNoPageGeometry;
    uint32_t nand_pages_per_block = kNoPageGeometry;

    RecipePath output_dir;

    // Inputs named but not used by the steps; said, not refused.
    std::vector<RecipeProblem> warnings;
};

enum class RecipeStatus {
    Ok,
    Unreadable, // the recipe file cannot be read (problems[0] says why)
    Refused,    // not TOML, or a table, key or value is refused
};

struct RecipeLoad {
    RecipeStatus status = RecipeStatus::Ok;
    std::vector<RecipeProblem> problems; // every refusal, in the recipe's line order
    Recipe recipe;
};

// Reads and checks the recipe at `path`. The inputs it names are not opened.
[[nodiscard]] RecipeLoad load_recipe(const std::string& path);

// The same over recipe text; `path` names it in messages and gives the folder.
[[nodiscard]] RecipeLoad parse_recipe(const std::string& text, const std::string& path);

} // namespace varnolt::recipe
