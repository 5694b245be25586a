#include "recipe/recipe.h"

#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/settings_file.h"
#include "common/shown_text.h"
#include "format/burn_header.h"
#include "keys/token_key.h"
#include "media/boot_config_settings.h"
#include "media/default_settings.h"

#include <openssl/evp.h>

#include <algorithm>
#include <sys/stat.h>
#include <limits>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

namespace varnolt::recipe {
namespace {

// A recipe is a page of text.
constexpr InputLimit kRecipeLimit{1024 * 1024, "a recipe"};

// The highest cid read_inputs takes. The range in its message is written out as text, so the two
// must change together.
constexpr uint32_t kMaxCid = 4;

// Line and column are those where the region begins. The key is the dotted name shown to the user,
// such as "inputs.cid", and is empty for a syntax error, which belongs to no key.
RecipePlace place_of(const toml::source_region& where, std::string key) {
    return {uint32_t(where.begin.line), uint32_t(where.begin.column), std::move(key)};
}

// The words follow "expected ..., not " in wrong_type, so each brings its own article.
const char* type_name(toml::node_type type) {
    switch (type) {
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a floating-point number";
    case toml::node_type::boolean:
        return "a boolean";
    case toml::node_type::date:
        return "a date";
    case toml::node_type::time:
        return "a time";
    case toml::node_type::date_time:
        return "a date-time";
    case toml::node_type::none:
        break;
    }
    return "nothing";
}

// Joins the names with commas and adds no quotation marks: {"sign", "order"} gives "sign, order".
// An empty list gives an empty string.
std::string quoted_list(std::initializer_list<const char*> names) {
    std::string list;
    for (const char* name : names)
        list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

// Reads one recipe's tables into a Recipe, collecting every refusal.
class RecipeReader {
  public:
    // Holds references only, so both objects must outlive the reader. The recipe's folder must
    // already be set, because read_path builds on it.
    RecipeReader(Recipe& recipe, std::vector<RecipeProblem>& problems)
        : recipe_(recipe), problems_(problems) {}

    // A known name that is not a table gets a type message instead of "unknown": `burn = true` is
    // answered with "expected a table, not a boolean". Each entry is handled on its own, so one
    // bad table does not hide the problems of the others.
    void read(const toml::table& root) {
        for (auto&& [key, node] : root) {
            const std::string name(key.str());
            const toml::table* table = node.as_table();
            if (name == "inputs" && table != nullptr)
                read_inputs(*table);
            else if (name == "preheader" && table != nullptr)
                read_preheader(*table);
            else if (name == "steps" && table != nullptr)
                read_steps(*table);
            else if (name == "burn" && table != nullptr)
                read_burn(*table, place_of(key.source(), name));
            else if (name == "outputs" && table != nullptr)
                read_outputs(*table);
            else if (name == "inputs" || name == "preheader" || name == "steps" ||
                     name == "burn" || name == "outputs")
                wrong_type(node, name, "a table");
            else if (table != nullptr)
                refuse(place_of(key.source(), name),
                       "unknown table; a recipe has the tables inputs, preheader, steps, burn "
                       "and outputs");
            else
                refuse(place_of(key.source(), name),
                       "unknown key; a recipe's keys stand in its tables inputs, preheader, "
                       "steps, burn and outputs");
        }
        // Runs after the loop because the tables may come in any order: whether an input is needed
        // or unused is known only once both inputs and steps have been read.
        check_steps();
    }

  private:
    void refuse(RecipePlace place, std::string message) {
        problems_.push_back({std::move(place), std::move(message)});
    }

    // Points at the key, since it is the name that is wrong; wrong_type points at the value.
    void unknown_key(const toml::key& key, const std::string& table,
                     std::initializer_list<const char*> known) {
        refuse(place_of(key.source(), table + "." + std::string(key.str())),
               "unknown key; [" + table + "] has " + quoted_list(known));
    }

    void wrong_type(const toml::node& node, const std::string& name, const char* wanted) {
        refuse(place_of(node.source(), name),
               std::string("expected ") + wanted + ", not " + type_name(node.type()));
    }

    // A path relative to the recipe's folder; `token` lets it be a key's
    // pkcs11: URI.
    void read_path(const toml::node& node, const std::string& name, RecipePath& out,
                   bool token = false) {
        // Recorded before the value is checked. A refused path then still has a line, and
        // check_steps does not report it a second time as missing.
        out.place = place_of(node.source(), name);
        const toml::value<std::string>* text = node.as_string();
        if (text == nullptr)
            return wrong_type(node, name, token ? "a path or a pkcs11: URI (a string)"
                                                : "a path (a string)");
        const std::string& value = text->get();
        if (value.empty())
            return refuse(out.place, "an empty path");
        // A TOML string can hold a NUL through an escape, but a C string ends there, so a
        // different file than the one written would be opened.
        if (value.find('\0') != std::string::npos)
            return refuse(out.place, "a path holding a NUL character");
        // Keeps the path as written beside the resolved one. With the folder "/srv/r",
        // "keys/a.pem" resolves to "/srv/r/keys/a.pem", while an absolute path and an accepted
        // token URI stay as they are.
        out.text = value;
        if (token && keys::is_token_uri(value.c_str()))
            out.resolved = value;
        else if (value.front() == '/')
            out.resolved = value;
        else
            out.resolved = recipe_.folder + "/" + value;
    }

    // Returns nothing after a refusal, so the caller leaves the field at its default and goes on
    // reading.
    std::optional<bool> read_bool(const toml::node& node, const std::string& name) {
        if (const auto* value = node.as_boolean())
            return value->get();
        wrong_type(node, name, "true or false");
        return std::nullopt;
    }

    // An integer of `min` to `max`.
    std::optional<uint32_t> read_number(const toml::node& node, const std::string& name,
                                        int64_t min, int64_t max, const char* rule) {
        const auto* value = node.as_integer();
        if (value == nullptr) {
            wrong_type(node, name, "an integer");
            return std::nullopt;
        }
        const int64_t number = value->get();
        // Compared in 64 bits before narrowing, so -1 is refused instead of becoming 4294967295.
        // Callers must keep `min` and `max` within the range of uint32_t for the cast below to
        // hold.
        if (number < min || number > max) {
            refuse(place_of(node.source(), name),
                   std::to_string(number) + " is out of range: it must be " + rule);
            return std::nullopt;
        }
        return uint32_t(number);
    }

    void read_inputs(const toml::table& table) {
        for (auto&& [key, node] : table) {
            const std::string_view k = key.str();
            const std::string name = "inputs." + std::string(k);
            if (k == "program")
                read_path(node, name, recipe_.program);
            else if (k == "root_key")
                read_path(node, name, recipe_.root_key, true);
            else if (k == "image_key")
                read_path(node, name, recipe_.image_key, true);
            else if (k == "aes_key")
                read_path(node, name, recipe_.aes_key);
            else if (k == "iv")
                read_path(node, name, recipe_.iv);
            else if (k == "key_hash")
                read_path(node, name, recipe_.key_hash);
            else if (k == "cid") {
                // The place is kept even when the number is refused, so later messages about the
                // cid can point at the line.
                recipe_.cid_place = place_of(node.source(), name);
                if (auto cid = read_number(node, name, 0, kMaxCid, "0 to 4"))
                    recipe_.cid = *cid;
            } else
                unknown_key(
                    key, "inputs",
                    {"program", "root_key", "image_key", "key_hash", "cid", "aes_key", "iv"});
        }
    }

    // Collects single settings that stand beside the optional config path. Names are looked up
    // first among the boot configuration's keys, then among those of the window's other pages,
    // which are accepted with a warning; a name found in neither is refused.
    void read_preheader(const toml::table& table) {
        const std::vector<std::string> known = media::boot_settings_keys();
        std::vector<std::string> window_keys;
        for (const auto& entry : media::default_settings_entries())
            window_keys.push_back(entry.first);
        const SettingsKeyLess less;
        // Two keys are equal when neither sorts before the other. Using the settings' own ordering
        // keeps one rule for matching names here and wherever that ordering is used.
        const auto same = [&](std::string_view a, std::string_view b) {
            return !less(a, b) && !less(b, a);
        };
        for (auto&& [key, node] : table) {
            const std::string k(key.str());
            const std::string name = "preheader." + k;
            if (k == "config") {
                read_path(node, name, recipe_.preheader_config);
                continue;
            }
            auto it = std::find_if(known.begin(), known.end(),
                                   [&](const std::string& s) { return same(s, k); });
            if (it == known.end()) {
                // config.ini also keeps the window's other pages' fields: taken
                // as the file takes them, though the boot configuration reads
                // none of them.
                it = std::find_if(window_keys.begin(), window_keys.end(),
                                  [&](const std::string& s) { return same(s, k); });
                if (it == window_keys.end()) {
                    refuse(place_of(key.source(), name),
                           "unknown key; [preheader] has config and the keys of config.ini's "
                           "[Settings]");
                    continue;
                }
                recipe_.warnings.push_back(
                    {place_of(key.source(), name),
                     "this key is not used: it keeps a field of the window's other pages, not "
                     "the boot configuration"});
            }
            // TOML tells keys apart by letter case but settings do not, so two spellings of one
            // key pass the parser and have to be caught here.
            const auto twice = std::find_if(
                recipe_.preheader_settings.begin(), recipe_.preheader_settings.end(),
                [&](const PreheaderSetting& s) { return same(s.key, k); });
            if (twice != recipe_.preheader_settings.end()) {
                refuse(place_of(key.source(), name),
                       "given twice (as " + twice->place.key + " too); settings keys are "
                       "matched without regard to letter case");
                continue;
            }
            // Stores the spelling of the known list, not the recipe's, so later code meets one
            // form of each key. The recipe's spelling survives in the place, for messages.
            PreheaderSetting setting{*it, {}, place_of(node.source(), name)};
            // Values are held as text whatever their TOML type: 16 becomes "16" and true becomes
            // "true". Floats, dates, arrays and tables have no such form here and are refused.
            if (const auto* text = node.as_string())
                setting.value = text->get();
            else if (const auto* number = node.as_integer())
                setting.value = std::to_string(number->get());
            else if (const auto* flag = node.as_boolean())
                setting.value = flag->get() ? "true" : "false";
            else {
                wrong_type(node, name, "a string, an integer or a boolean");
                continue;
            }
            recipe_.preheader_settings.push_back(std::move(setting));
        }
    }

    void read_steps(const toml::table& table) {
        for (auto&& [key, node] : table) {
            const std::string_view k = key.str();
            const std::string name = "steps." + std::string(k);
            if (k == "sign") {
                // Remembered for check_steps, which reports a missing key at the step that needs
                // it.
                sign_place_ = place_of(node.source(), name);
                if (auto v = read_bool(node, name))
                    recipe_.sign = *v;
            } else if (k == "encrypt") {
                encrypt_place_ = place_of(node.source(), name);
                if (auto v = read_bool(node, name))
                    recipe_.encrypt = *v;
            } else if (k == "order") {
                // Matched exactly, letter case included. After a refusal the order keeps its
                // former value, which does no harm because the recipe is refused as a whole.
                const auto* text = node.as_string();
                if (text == nullptr) {
                    wrong_type(node, name, "\"sign-then-encrypt\" or \"encrypt-then-sign\"");
                } else if (text->get() == kSignThenEncrypt) {
                    recipe_.order = Order::SignThenEncrypt;
                } else if (text->get() == kEncryptThenSign) {
                    recipe_.order = Order::EncryptThenSign;
                } else {
                    refuse(place_of(node.source(), name),
                           "\"" + text->get() + "\" is neither \"" + kSignThenEncrypt +
                               "\" nor \"" + kEncryptThenSign + "\"");
                }
            } else
                unknown_key(key, "steps", {"sign", "encrypt", "order"});
        }
    }

    void read_burn(const toml::table& table, const RecipePlace& table_place) {
        // The table's presence alone asks for a burn image, so an empty [burn] is refused below
        // for lack of an erase unit.
        recipe_.burn = true;
        // Set when a key is written, even with a bad value, so the check that both belong together
        // does not add a second complaint to one already made.
        std::optional<RecipePlace> page_place, block_place;
        // Held in 64 bits to match read_number's comparison; the page keys stop one below it.
        constexpr int64_t kMax32 = std::numeric_limits<uint32_t>::max();
        for (auto&& [key, node] : table) {
            const std::string_view k = key.str();
            const std::string name = "burn." + std::string(k);
            if (k == "erase_granularity") {
                recipe_.erase_place = place_of(node.source(), name);
                const std::string rule = "at least " + std::to_string(format::kMinEraseGran) +
                                         " (a burn header) and below 2^32";
                if (auto v = read_number(node, name, format::kMinEraseGran, kMax32, rule.c_str()))
                    recipe_.erase_granularity = *v;
            } else if (k == "nand_page_size" || k == "nand_pages_per_block") {
                // Both geometry keys share one range, so one branch serves them and this flag
                // picks the place and the field to set.
                const bool page = k == "nand_page_size";
                (page ? page_place : block_place) = place_of(node.source(), name);
                // 0xFFFFFFFF is the header's "no NAND geometry".
                if (auto v = read_number(node, name, 1, kMax32 - 1, "1 to 4294967294"))
                    (page ? recipe_.nand_page_size : recipe_.nand_pages_per_block) = *v;
            } else
                unknown_key(key, "burn",
                            {"erase_granularity", "nand_page_size", "nand_pages_per_block"});
        }
        if (recipe_.erase_place.line == 0) {
            RecipePlace place = table_place;
            place.key = "burn.erase_granularity";
            refuse(place, "missing: a burn image needs the erase unit of its storage");
        }
        if (page_place && !block_place)
            refuse(*page_place, "given without burn.nand_pages_per_block: SPI NAND needs both");
        if (block_place && !page_place)
            refuse(*block_place, "given without burn.nand_page_size: SPI NAND needs both");
    }

    void read_outputs(const toml::table& table) {
        for (auto&& [key, node] : table) {
            if (key.str() == "dir") {
                RecipePath& dir = recipe_.output_dir;
                // A refused path leaves `resolved` empty, and the loop below then does nothing.
                // Its size test also keeps "/" from being stripped to an empty path.
                read_path(node, "outputs.dir", dir);
                // "out/" names the folder "out".
                while (dir.resolved.size() > 1 && dir.resolved.back() == '/')
                    dir.resolved.pop_back();
            }
            else
                unknown_key(key, "outputs", {"dir"});
        }
    }

    // What the steps need, and inputs given that they leave unused.
    void check_steps() {
        // Missing means neither a value nor a line. A program path that was written but refused
        // has a line and is not reported again.
        if (!recipe_.program.given() && recipe_.program.place.line == 0)
            refuse({0, 0, "inputs.program"}, "missing: the program to boot is required");
        // Complains at the step, not at the input, because an input that is not there has no line
        // to show. An input refused earlier is passed over.
        const auto needs = [&](const RecipePlace& step, const RecipePath& input,
                               const char* input_name, const char* why) {
            if (input.given() || input.place.line != 0)
                return;
            RecipePlace place = step;
            refuse(place, std::string("needs inputs.") + input_name + " (" + why + ")");
        };
        if (recipe_.sign) {
            needs(sign_place_, recipe_.root_key, "root_key", "the key that signs the certificate");
            needs(sign_place_, recipe_.image_key, "image_key", "the key that signs the image");
            // A root key that is not the boards' passes every check against
            // the hash the build makes from it.
            if (!recipe_.key_hash.given() && recipe_.key_hash.place.line == 0)
                recipe_.warnings.push_back(
                    {sign_place_,
                     "the release is checked only against the key hash this build makes from "
                     "inputs.root_key itself; give inputs.key_hash (the rotkpub.hash burnt into "
                     "the boards' fuses) to check it against the boards' own"});
        } else {
            unused(recipe_.root_key, "steps.sign is not true");
            unused(recipe_.image_key, "steps.sign is not true");
            unused(recipe_.key_hash, "steps.sign is not true");
        }
        if (recipe_.encrypt) {
            needs(encrypt_place_, recipe_.aes_key, "aes_key", "the key that encrypts the image");
        } else {
            unused(recipe_.aes_key, "steps.encrypt is not true");
            unused(recipe_.iv, "steps.encrypt is not true");
        }
        // Only a recipe without the key gets the default. With the folder "/srv/r" the output goes
        // to "/srv/r/out"; the line stays 0, which marks the value as not written by the user.
        if (!recipe_.output_dir.given() && recipe_.output_dir.place.line == 0) {
            recipe_.output_dir.text = "out";
            recipe_.output_dir.resolved = recipe_.folder + "/out";
            recipe_.output_dir.place.key = "outputs.dir";
        }
    }

    void unused(RecipePath& input, const char* why) {
        if (!input.given())
            return;
        recipe_.warnings.push_back({input.place, std::string("this input is not used: ") + why});
        // Cleared after the warning has copied its place. Later code then sees the input as not
        // given and cannot pick up a key that no step asked for.
        input = RecipePath{};
    }

    Recipe& recipe_;
    std::vector<RecipeProblem>& problems_;
    // The key names are set beforehand so that a message can name the step even if the recipe does
    // not write it.
    RecipePlace sign_place_{0, 0, "steps.sign"};
    RecipePlace encrypt_place_{0, 0, "steps.encrypt"};
};

} // namespace

// Gives "r.toml:4:8: steps.sign: ..." for a full place. Without a line the column is dropped too,
// and without a key its part is left out.
std::string describe(const std::string& recipe_path, const RecipeProblem& problem) {
    std::string text = recipe_path;
    if (problem.place.line != 0) {
        text += ":" + std::to_string(problem.place.line);
        if (problem.place.column != 0)
            text += ":" + std::to_string(problem.place.column);
    }
    text += ": ";
    if (!problem.place.key.empty())
        text += problem.place.key + ": ";
    // Keys, paths and values come from the recipe as written.
    return shown_text(text + problem.message);
}

namespace {

// Relative paths start from the recipe's folder. A recipe that is no file in
// a folder (a pipe, /dev/stdin) has none: they start from the working folder.
// A recipe reached through /dev/fd or /proc has the folder of the file itself.
std::string recipe_folder(const std::string& path) {
    // A failed stat counts as no regular file, so the working folder is used and the error is left
    // to whoever reads the recipe.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return ".";
    const std::string folder = directory_of(path);
    // The folder is made canonical for this test only; an ordinary recipe gets its folder back as
    // the path spells it.
    if (!in_system_folder(canonical_path(folder)))
        return folder;
    // For /dev/fd/3 opened on /srv/r/a.toml this finds the real file, and the folder becomes
    // /srv/r. If no real path can be found, or it still lies in a system folder, the working
    // folder is used.
    const std::string real = canonical_path(path);
    return real.empty() || in_system_folder(real) ? "." : directory_of(real);
}

RecipeLoad parse_recipe_in(const std::string& text, const std::string& path,
                           const std::string& folder) {
    // Path and folder go in before the parse, since the reader resolves paths against the folder.
    RecipeLoad load;
    load.recipe.path = path;
    load.recipe.folder = folder;
    // Size and hash are taken from the same text that is parsed below, so they describe the recipe
    // as it was understood, even if the file changes later.
    load.recipe.size = text.size();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) == 1)
        load.recipe.sha256 = hex_lower(digest, length);
    // A syntax error throws before the reader starts, so it stands as the only problem; checks of
    // keys and values begin once the whole text is valid TOML.
    try {
        const toml::table root = toml::parse(text, path);
        RecipeReader(load.recipe, load.problems).read(root);
    } catch (const toml::parse_error& error) {
        load.problems.push_back(
            {place_of(error.source(), {}), "not TOML: " + std::string(error.description())});
    } catch (const std::exception& error) {
        load.problems.push_back({{}, std::string("cannot be read: ") + error.what()});
    }
    const auto by_line = [](const RecipeProblem& a, const RecipeProblem& b) {
        return a.place.line < b.place.line;
    };
    std::stable_sort(load.problems.begin(), load.problems.end(), by_line);
    std::stable_sort(load.recipe.warnings.begin(), load.recipe.warnings.end(), by_line);
    if (!load.problems.empty())
        load.status = RecipeStatus::Refused;
    return load;
}

} // namespace

// Takes the folder from the path's text alone, with no look at what kind of file it names, unlike
// load_recipe.
RecipeLoad parse_recipe(const std::string& text, const std::string& path) {
    return parse_recipe_in(text, path, directory_of(path));
}

// Unreadable means no text was obtained, Refused that the text was read but is not a valid recipe.
// Both carry a problem, so the caller can print them alike through describe.
RecipeLoad load_recipe(const std::string& path) {
    Bytes text;
    const ReadResult read = read_input(path, text, kRecipeLimit);
    switch (read.status) {
    case ReadStatus::Ok:
        return parse_recipe_in(std::string(text.begin(), text.end()), path, recipe_folder(path));
    case ReadStatus::TooLarge:
        // The problem has an empty place, so describe shows only the recipe's path before the
        // message.
        return {RecipeStatus::Unreadable,
                {{{}, "larger than " + std::to_string(kRecipeLimit.max) + " bytes, not a recipe"}},
                {}};
    case ReadStatus::OpenFailed:
    case ReadStatus::NoMemory:
    case ReadStatus::ReadFailed:
        break;
    }
    // The reason may be empty, and then the message ends without a colon.
    const std::string reason = read.reason.text();
    return {RecipeStatus::Unreadable,
            {{{}, reason.empty() ? "cannot be read" : "cannot be read: " + reason}},
            {}};
}

} // namespace varnolt::recipe
