// varnolt-cli build RECIPE run as a built program: its outputs byte for byte
// against the single commands run on the same inputs, manifest.json read by
// Qt's parser and checked against SHA-256 computed here with OpenSSL's EVP,
// the output folder replaced whole or not at all, and recipe refusals naming
// the file, the line and the key.
#include "support/image_fixture.h"
#include "support/softhsm_token.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "recipe/recipe.h"
#include "recipe/recipe_build.h"
#include "support/json_tree.h"
#include "support/cli_in_process.h"
#include "support/child_process.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#ifndef VARNOLT_PROJECT_VERSION
#error "the test target must define VARNOLT_PROJECT_VERSION"
#endif

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using test::JsonValue;
using test::ProgramResult;
using test::TempDir;

// names_place spells this name again inside a regular expression and one folder listing repeats
// it, so a change here has to be made there too.
constexpr char kRecipe[] = "release.toml";

using test::hex;

std::string upper(std::string s) {
    // The cast matters for bytes above 0x7F: toupper is undefined for a negative value other than
    // EOF.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

using test::sha256_hex;

using test::patterned;

// Where two files part, for failure messages.
std::string difference(const Bytes& a, const Bytes& b) {
    if (a == b)
        return "identical";
    // When one file is the beginning of the other, the loop stops at the shorter size: 3 and 5
    // bytes with the same start give "first difference at 3".
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at " + std::to_string(i);
}

// Every entry under `root`: its bytes (files) and permission bits, so that a
// folder can be compared before and after a build.
struct Entry {
    bool is_dir = false;
    std::string link; // a symbolic link's target, not followed
    Bytes bytes;
    unsigned mode = 0;
    // Times are not part of an entry, so a file rewritten with the same bytes and mode compares
    // equal.
    bool operator==(const Entry& o) const {
        return is_dir == o.is_dir && link == o.link && bytes == o.bytes && mode == o.mode;
    }
};
using Snapshot = std::map<std::string, Entry>;

// The map orders entries by name, so two snapshots compare equal whatever order the file system
// lists a folder in. Linked folders are not entered.
Snapshot snapshot(const std::string& root) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        Entry entry;
        // Links are sorted out first because is_directory follows them. A link entry holds just
        // its target, and its mode and bytes keep their defaults.
        if (e.is_symlink()) {
            entry.link = fs::read_symlink(e.path()).string();
        } else {
            entry.is_dir = e.is_directory();
            entry.mode = test::file_mode(e.path().string());
            if (!entry.is_dir)
                entry.bytes = test::read_file(e.path().string());
        }
        s[fs::relative(e.path(), root).string()] = entry;
    }
    return s;
}

// Used beside the full comparison: an entry that came or went is then named in the failure
// message, where comparing two snapshots gives no more than true or false.
std::string names_of(const Snapshot& s) {
    std::string out;
    for (const auto& [name, entry] : s)
        out += name + (entry.is_dir ? "/ " : " ");
    return out;
}

// One level deep, folders included. Sorted because a directory iterator promises no order and the
// callers compare with fixed lists.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The keys of a JSON object's top level, in the order the text has them
// (Qt's parser sorts them).
std::vector<std::string> top_level_keys(const std::string& text) {
    std::vector<std::string> keys;
    // The outer brace raises this to 1, so depth 1 means directly inside the top-level object.
    int depth = 0;
    bool in_string = false;
    std::string current;
    std::string last_string;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so that \" does not end the string. The escaped
            // character is left out of the collected text, which does no harm to plain key names.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
                last_string = current;
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ':' && depth == 1) {
            // The string read last before a colon is its key. In {"a": {"b": 1}} the colon after b
            // comes at depth 2, so only a is kept. Colons inside strings do not get this far.
            keys.push_back(last_string);
        }
    }
    return keys;
}

// A parse error is recorded, but the value is returned all the same, as the function cannot use
// ASSERT. `what` tells in the message which text was parsed.
JsonValue parse_object(const std::string& text, const std::string& what) {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(test::parse_json_object(text, v, error)) << what << ": " << error << "\n" << text;
    return v;
}

// An element of another type leaves a placeholder instead of being skipped, so the list keeps its
// length and the comparison shows the position.
std::vector<std::string> strings_of(const JsonValue& array) {
    std::vector<std::string> out;
    for (const JsonValue& v : array.array)
        out.push_back(v.type == JsonValue::Type::String ? v.string : "<not a string>");
    return out;
}

// ---------------------------------------------------------------------------
// The inputs of a build: a program, keys made with OpenSSL, an IV file longer
// than the 24 bytes used, a boot settings file.

enum class Steps { Neither, Sign, Encrypt, SignThenEncrypt, EncryptThenSign };
// Nor gives an erase granularity alone; Nand adds a page size and pages per block.
enum class Burn { None, Nor, Nand };

// Both combined orders count for this test and for encrypts, so code that asks the two separately
// covers them without naming an order.
bool signs(Steps s) {
    return s == Steps::Sign || s == Steps::SignThenEncrypt || s == Steps::EncryptThenSign;
}
bool encrypts(Steps s) {
    return s == Steps::Encrypt || s == Steps::SignThenEncrypt || s == Steps::EncryptThenSign;
}

// The names end up in the names of the parameterised tests, where GoogleTest takes letters, digits
// and underscores only, and must differ from one another.
const char* steps_name(Steps s) {
    switch (s) {
    case Steps::Neither:
        return "Neither";
    case Steps::Sign:
        return "Sign";
    case Steps::Encrypt:
        return "Encrypt";
    case Steps::SignThenEncrypt:
        return "SignThenEncrypt";
    case Steps::EncryptThenSign:
        return "EncryptThenSign";
    }
    return "?";
}
const char* burn_name(Burn b) {
    return b == Burn::None ? "NoBurn" : b == Burn::Nor ? "Nor" : "Nand";
}

// The boot settings a recipe gives, and the config.ini the single preheader
// command is given for the same image ("" : no --config).
struct PreheaderCase {
    const char* recipe_table; // "" : no [preheader] table
    const char* reference_ini;
    // Makes check_manifest expect boot.ini as one more input, after the keys and the IV.
    bool uses_config_file;
};
// BuildCase picks a row by index. In the second row 1114112 is 0x110000, which must win over the
// 0x108000 in boot.ini while crc still comes from the file; the reference settings state that
// merged result directly.
const PreheaderCase kPreheaderCases[] = {
    {"", "", false},
    // The file's loadaddr overridden inline by an integer, taken as decimal text.
    {"[preheader]\nconfig = \"boot.ini\"\nloadaddr = 1114112\n",
     "[Settings]\ncrc = true\nloadaddr = 1114112\n", true},
    // Inline only: a string and a check box.
    {"[preheader]\nloadaddr = \"0x10C000\"\ncrc = true\n",
     "[Settings]\nloadaddr = 0x10C000\ncrc = true\n", false},
};
// The address differs from the inline one in kPreheaderCases, so a lost override shows in the
// image bytes.
constexpr char kBootIni[] = "[Settings]\ncrc = true\nloadaddr = 0x108000\n";

// A temporary folder holding whatever a recipe may name, filled by the constructor and the same
// for each object with the same sizes. The recipe itself is not written until write_recipe is
// called. Tests change files in the folder through file(), which builds a path and creates
// nothing.
class Workspace {
  public:
    // `aes_size` 16 or 32.
    explicit Workspace(size_t aes_size = 16, size_t program_size = 1000) {
        fs::create_directories(dir_.file("keys"));
        // The root key is written as PKCS #8 and the image key as PKCS #1, so the builds read both
        // PEM forms.
        test::write_text(dir_.file("keys/root.pem"),
                         test::pem_pkcs8(test::test_rsa_key(2048, 65537, 0)));
        test::write_text(dir_.file("keys/image.pem"),
                         test::pem_pkcs1(test::test_rsa_key(2048, 65537, 1)));
        // A key that signing refuses for its size. It is used as the root key of builds that must
        // fail, and named without effect in recipes that neither sign nor encrypt.
        test::write_text(dir_.file("keys/root1024.pem"), test::pem_pkcs8(test::test_rsa_key(1024)));
        test::write_file(dir_.file("keys/aes.bin"), patterned(aes_size, 0x5A));
        // Five bytes, neither the 16 nor the 32 an AES key has here.
        test::write_file(dir_.file("keys/aes_bad.bin"), patterned(5, 1));
        test::write_file(dir_.file("keys/iv.bin"), patterned(32, 0x21));
        test::write_file(dir_.file("app.bin"), patterned(program_size, 3));
        test::write_text(dir_.file("boot.ini"), kBootIni);
        // chmod sets the mode outright, so the key files get 0600 even under the umask a test has
        // set before making the workspace.
        for (const char* name : {"keys/root.pem", "keys/image.pem", "keys/root1024.pem",
                                 "keys/aes.bin", "keys/aes_bad.bin", "keys/iv.bin"})
            ::chmod(dir_.file(name).c_str(), 0600);
    }

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // May be called again between builds: several tests make a good build first and then change
    // the recipe.
    void write_recipe(const std::string& text) const { test::write_text(file(kRecipe), text); }

    // The build run in-process, as the program would run it here.
    ProgramResult build(std::vector<std::string> extra = {}) const {
        // The working folder is the workspace, so the recipe goes by its bare name and messages
        // show it that way.
        std::vector<std::string> args = {"build", kRecipe};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::run_in_process(args, path());
    }
    // From another folder, naming the recipe by `recipe`.
    ProgramResult build_from(const std::string& cwd, const std::string& recipe) const {
        return test::run_cli({"build", recipe}, cwd);
    }

  private:
    TempDir dir_;
};

// Keys in recipes, as written.
constexpr char kRootKey[] = "keys/root.pem";
// These constants serve both as text in a recipe and as file names under the workspace, since a
// recipe's paths start from the recipe's folder.
constexpr char kImageKey[] = "keys/image.pem";
constexpr char kAesKey[] = "keys/aes.bin";
constexpr char kIv[] = "keys/iv.bin";
// Must be the same text recipe_text writes for the order. The atomicity test searches the recipe
// for it and replaces it, and a text not found would make that replace throw.
constexpr char kSignThenEncrypt[] = "sign-then-encrypt";

// What a build is expected to do, worked out from its settings without asking the program. The
// checks of the manifest, the output folder, the progress lines and the dry run take their lists
// from it.
struct Plan {
    std::vector<std::pair<std::string, std::vector<std::string>>> steps; // name, outputs
    std::string final_image;
    // Joined in step order, the order the manifest has to list them in. manifest.json is not among
    // them, so callers that compare the whole folder add it.
    std::vector<std::string> outputs() const {
        std::vector<std::string> all;
        for (const auto& [name, outs] : steps)
            all.insert(all.end(), outs.begin(), outs.end());
        return all;
    }
};

Plan plan_for(Steps steps, Burn burn) {
    // SignThenEncrypt with Nand, for example, gives seven steps: gencert, genrotkpub, preheader,
    // signimage, encimage, genburnimage, verify. Their outputs are eight files, and the final
    // image is image_sign_enc.bin.
    Plan p;
    // The certificate comes before the images because signimage reads cert.bin.
    if (signs(steps)) {
        p.steps.push_back({"gencert", {"cert.bin"}});
        p.steps.push_back({"genrotkpub", {"rotkpub.pem", "rotkpub.hash", "rotkpub_hash.c"}});
    }
    p.steps.push_back({"preheader", {"image.bin"}});
    // Stands when neither step is asked for. The cases below move it on to the last image made,
    // which is the one put into the burn image and verified.
    p.final_image = "image.bin";
    switch (steps) {
    case Steps::Neither:
        break;
    case Steps::Sign:
        p.steps.push_back({"signimage", {"image_sign.bin"}});
        p.final_image = "image_sign.bin";
        break;
    case Steps::Encrypt:
        p.steps.push_back({"encimage", {"image_enc.bin"}});
        p.final_image = "image_enc.bin";
        break;
    case Steps::SignThenEncrypt:
        p.steps.push_back({"signimage", {"image_sign.bin"}});
        p.steps.push_back({"encimage", {"image_sign_enc.bin"}});
        p.final_image = "image_sign_enc.bin";
        break;
    case Steps::EncryptThenSign:
        p.steps.push_back({"encimage", {"image_enc.bin"}});
        p.steps.push_back({"signimage", {"image_enc_sign.bin"}});
        p.final_image = "image_enc_sign.bin";
        break;
    }
    if (burn != Burn::None)
        p.steps.push_back({"genburnimage", {"burnimage.bin"}});
    // Comes last in each plan and writes no file, so its list of outputs is empty.
    p.steps.push_back({"verify", {}});
    return p;
}

// Filled by position in several places, so a new member belongs at the end and needs a default, as
// program_size has.
struct BuildCase {
    Steps steps;
    Burn burn;
    int preheader; // index into kPreheaderCases
    unsigned cid;
    size_t aes_size;
    const char* dir; // "" : the default, "out"
    mode_t umask;
    bool iv_file;
    size_t program_size = 1000;
};

void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << steps_name(c.steps) << " " << burn_name(c.burn) << " preheader " << c.preheader
        << " cid " << c.cid << " aes " << c.aes_size << " program " << c.program_size << " dir \""
        << c.dir << "\" umask 0" << std::oct << c.umask << std::dec;
}

std::string recipe_text(const BuildCase& c) {
    std::ostringstream r;
    // In TOML a key belongs to the table header before it, so the lines for [inputs] have to be
    // finished before the [preheader] table is added.
    r << "[inputs]\nprogram = \"app.bin\"\n";
    if (signs(c.steps))
        r << "root_key = \"" << kRootKey << "\"\nimage_key = \"" << kImageKey
          << "\"\ncid = " << c.cid << "\n";
    if (encrypts(c.steps)) {
        r << "aes_key = \"" << kAesKey << "\"\n";
        // Without this line the build makes fresh IVs, and two builds no longer give the same
        // bytes.
        if (c.iv_file)
            r << "iv = \"" << kIv << "\"\n";
    }
    if (c.steps == Steps::Neither) // named, but neither read nor used: unusable or missing
        r << "root_key = \"keys/root1024.pem\"\nimage_key = \"keys/missing.pem\"\naes_key = "
             "\"keys/aes_bad.bin\"\n"
             "iv = \"keys/missing_iv.bin\"\n";
    r << kPreheaderCases[c.preheader].recipe_table;
    r << "[steps]\nsign = " << (signs(c.steps) ? "true" : "false")
      << "\nencrypt = " << (encrypts(c.steps) ? "true" : "false") << "\n";
    // The order is written when both steps are on and left out otherwise.
    if (c.steps == Steps::EncryptThenSign)
        r << "order = \"encrypt-then-sign\"\n";
    else if (c.steps == Steps::SignThenEncrypt)
        r << "order = \"sign-then-encrypt\"\n";
    // The two NAND keys are added together, as a recipe with just one of them is refused. The
    // numbers are the ones run_single_commands passes to genburnimage, and both places have to
    // agree.
    if (c.burn != Burn::None) {
        r << "[burn]\nerase_granularity = 4096\n";
        if (c.burn == Burn::Nand)
            r << "nand_page_size = 2048\nnand_pages_per_block = 64\n";
    }
    // An empty name leaves the whole table out, which tests the default folder, out.
    if (*c.dir)
        r << "[outputs]\ndir = \"" << c.dir << "\"\n";
    return r.str();
}

std::string out_name(const BuildCase& c) {
    return *c.dir ? c.dir : "out";
}

// The same outputs made by the single commands in `ref`, from the inputs in
// `ws`.
void run_single_commands(const BuildCase& c, const Workspace& ws, const TempDir& ref) {
    const auto in = [&](const std::string& n) { return ws.file(n); };
    const auto out = [&](const std::string& n) { return ref.file(n); };
    // Collected first and run in order at the end. Each command reads what earlier ones left in
    // ref, such as cert.bin for signimage, so the order of the pushes matters.
    std::vector<std::vector<std::string>> commands;
    if (signs(c.steps)) {
        commands.push_back(
            {"gencert", in(kRootKey), in(kImageKey), std::to_string(c.cid), out("cert.bin")});
        // Two output paths are given, but the caller compares rotkpub_hash.c as well, so the
        // command has to leave that third file in ref too.
        commands.push_back({"genrotkpub", in(kRootKey), out("rotkpub.pem"), out("rotkpub.hash")});
    }
    const PreheaderCase& pre = kPreheaderCases[c.preheader];
    if (*pre.reference_ini) {
        // The temporary settings file lives in ref and is removed once the commands have run,
        // which leaves the outputs alone there.
        test::write_text(ref.file("ref.ini.tmp"), pre.reference_ini);
        commands.push_back(
            {"preheader", "--config", ref.file("ref.ini.tmp"), in("app.bin"), out("image.bin")});
    } else {
        commands.push_back({"preheader", in("app.bin"), out("image.bin")});
    }
    // "-" takes the place of the IV file's name when there is none. The byte comparison needs a
    // file, since fresh IVs would differ between the build and the single command.
    const std::string iv = c.iv_file ? in(kIv) : "-";
    switch (c.steps) {
    case Steps::Neither:
        break;
    case Steps::Sign:
        commands.push_back(
            {"signimage", out("cert.bin"), in(kImageKey), out("image.bin"), out("image_sign.bin")});
        break;
    case Steps::Encrypt:
        commands.push_back({"encimage", in(kAesKey), iv, out("image.bin"), out("image_enc.bin")});
        break;
    case Steps::SignThenEncrypt:
        commands.push_back(
            {"signimage", out("cert.bin"), in(kImageKey), out("image.bin"), out("image_sign.bin")});
        // A signed image is encrypted with the image key as an extra last argument. In the other
        // order signimage is given the AES key in the same way.
        commands.push_back({"encimage", in(kAesKey), iv, out("image_sign.bin"),
                            out("image_sign_enc.bin"), in(kImageKey)});
        break;
    case Steps::EncryptThenSign:
        commands.push_back({"encimage", in(kAesKey), iv, out("image.bin"), out("image_enc.bin")});
        commands.push_back({"signimage", out("cert.bin"), in(kImageKey), out("image_enc.bin"),
                            out("image_enc_sign.bin"), in(kAesKey)});
        break;
    }
    // The burn image is made from the last image of the chain, so the name comes from the plan and
    // not from another switch.
    const std::string final_image = plan_for(c.steps, c.burn).final_image;
    if (c.burn == Burn::Nor)
        commands.push_back({"genburnimage", out(final_image), "4096", out("burnimage.bin")});
    else if (c.burn == Burn::Nand)
        commands.push_back(
            {"genburnimage", out(final_image), "4096", out("burnimage.bin"), "2048", "64"});
    for (const auto& args : commands) {
        const ProgramResult r = test::run_in_process(args, ref.path());
        // A failure ends this function only. The caller goes on, and its comparisons then fail for
        // the files that were not made.
        ASSERT_EQ(r.status, 0) << test::bracketed(args) << r.err;
    }
    fs::remove(ref.file("ref.ini.tmp"));
}

// `varnolt-cli verify --json` on `file` in `dir`: its checks as (check, outcome).
std::vector<std::pair<std::string, std::string>> verify_checks(const std::string& dir,
                                                               const std::string& file,
                                                               bool signed_image,
                                                               const std::string& aes_key) {
    // Runs in the output folder, so the file and rotkpub.hash go by their bare names. The AES key
    // lies outside that folder and is passed by its full path; an empty string means the image is
    // not encrypted.
    std::vector<std::string> args = {"verify", file, "--json"};
    if (signed_image)
        args.insert(args.end(), {"--key-hash", "rotkpub.hash"});
    if (!aes_key.empty())
        args.insert(args.end(), {"--aes-key", aes_key});
    const ProgramResult r = test::run_in_process(args, dir);
    EXPECT_EQ(r.status, 0) << test::bracketed(args) << r.out << r.err;
    const JsonValue report = parse_object(r.out, "verify --json " + file);
    EXPECT_TRUE(report["passed"].boolean) << r.out;
    std::vector<std::pair<std::string, std::string>> checks;
    for (const JsonValue& check : report["checks"].array)
        checks.push_back({check["check"].string, check["outcome"].string});
    // The caller compares this list with the manifest's, and two empty lists would be equal
    // without a single check having run.
    EXPECT_FALSE(checks.empty()) << r.out;
    return checks;
}

void expect_file_entry(const JsonValue& entry, const std::string& path, const Bytes& bytes,
                       const std::string& what) {
    EXPECT_EQ(entry["path"].string, path) << what;
    // The type is checked apart from the value, so a size written as text is not accepted. The
    // number is compared as a double, exact for whole numbers up to 2^53.
    EXPECT_EQ(entry["size"].type, JsonValue::Type::Number) << what;
    EXPECT_EQ(entry["size"].number, double(bytes.size())) << what << " " << path;
    EXPECT_EQ(entry["sha256"].string, sha256_hex(bytes)) << what << " " << path;
}

// Listed in the order the manifest's text must have, which is why top_level_keys reads the text
// itself. "encryption" is taken out for builds that do not encrypt.
const std::vector<std::string> kTopLevelKeys = {
    "manifest_version", "tool",  "version",    "built_at", "recipe",
    "inputs",           "steps", "encryption", "outputs",  "verification"};

// manifest.json of a build of `c` in `ws`, against the files themselves.
void check_manifest(const BuildCase& c, const Workspace& ws) {
    // The files read here are those the build left in place, so the workspace must not have
    // changed since the build: the recipe and the inputs are hashed again and compared with the
    // record.
    const std::string out = ws.file(out_name(c));
    const std::string text = test::read_text(out + "/manifest.json");
    const JsonValue m = parse_object(text, "manifest.json");
    const Plan plan = plan_for(c.steps, c.burn);

    std::vector<std::string> keys = kTopLevelKeys;
    // The key has to be absent, not null, when nothing is encrypted. It is present in
    // kTopLevelKeys, so find cannot give end() here.
    if (!encrypts(c.steps))
        keys.erase(std::find(keys.begin(), keys.end(), "encryption"));
    EXPECT_EQ(top_level_keys(text), keys);
    EXPECT_EQ(m.has("encryption"), encrypts(c.steps));

    EXPECT_EQ(m["manifest_version"].number, 1);
    EXPECT_EQ(m["tool"].string, "varnolt-cli");
    EXPECT_EQ(m["version"].string, VARNOLT_PROJECT_VERSION);
    // regex_match needs the whole text to fit: date, T, time to the second and the Z for UTC. The
    // value itself is not compared with the clock.
    EXPECT_TRUE(std::regex_match(
        m["built_at"].string, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
        << m["built_at"].string;
    expect_file_entry(m["recipe"], kRecipe, test::read_file(ws.file(kRecipe)), "recipe");

    // Inputs: the used ones only, in role order, paths as written.
    std::vector<std::pair<std::string, std::string>> inputs = {{"program", "app.bin"}};
    // The order of these insertions is the order the entries are compared in. For a recipe that
    // neither signs nor encrypts the list leaves out the keys it names, since unused inputs must
    // not be recorded.
    if (signs(c.steps))
        inputs.insert(inputs.end(), {{"root_key", kRootKey}, {"image_key", kImageKey}});
    if (encrypts(c.steps)) {
        inputs.push_back({"aes_key", kAesKey});
        if (c.iv_file)
            inputs.push_back({"iv", kIv});
    }
    if (kPreheaderCases[c.preheader].uses_config_file)
        inputs.push_back({"preheader_config", "boot.ini"});
    // An ASSERT, because the loop below indexes the array by the expected list's length; the same
    // holds for the sizes of steps, outputs and verification.
    ASSERT_EQ(m["inputs"].array.size(), inputs.size()) << text;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const JsonValue& entry = m["inputs"].array[i];
        EXPECT_EQ(entry["role"].string, inputs[i].first) << i;
        expect_file_entry(entry, inputs[i].second, test::read_file(ws.file(inputs[i].second)),
                          "input");
    }

    ASSERT_EQ(m["steps"].array.size(), plan.steps.size()) << text;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const JsonValue& step = m["steps"].array[i];
        EXPECT_EQ(step["name"].string, plan.steps[i].first) << i;
        EXPECT_EQ(step["status"].string, "ok") << plan.steps[i].first;
        // verify has an empty list of outputs, so the type is checked on its own: a null or a text
        // must not pass for that empty list.
        EXPECT_EQ(step["outputs"].type, JsonValue::Type::Array) << plan.steps[i].first;
        EXPECT_EQ(strings_of(step["outputs"]), plan.steps[i].second) << plan.steps[i].first;
    }

    if (encrypts(c.steps)) {
        const JsonValue& e = m["encryption"];
        EXPECT_EQ(e["iv_source"].string, c.iv_file ? "file" : "fresh");
        // The first kIvSize bytes of the file are the header's IV and the next kIvSize the code's,
        // together the 24 bytes used of the file's 32. Fresh IVs cannot be foretold here; the
        // determinism test reads them from the image instead.
        if (c.iv_file) {
            const Bytes iv = test::read_file(ws.file(kIv));
            EXPECT_EQ(e["header_iv"].string, hex(iv.data(), format::kIvSize));
            EXPECT_EQ(e["code_iv"].string, hex(iv.data() + format::kIvSize, format::kIvSize));
        }
    }

    const std::vector<std::string> outputs = plan.outputs();
    ASSERT_EQ(m["outputs"].array.size(), outputs.size()) << text;
    for (size_t i = 0; i < outputs.size(); ++i)
        expect_file_entry(m["outputs"].array[i], outputs[i],
                          test::read_file(out + "/" + outputs[i]), "output");

    // The final image is verified, and after it the burn image if there is one. The images made on
    // the way, such as image.bin in a signed build, have no entry.
    std::vector<std::string> verified = {plan.final_image};
    if (c.burn != Burn::None)
        verified.push_back("burnimage.bin");
    ASSERT_EQ(m["verification"].array.size(), verified.size()) << text;
    for (size_t i = 0; i < verified.size(); ++i) {
        const JsonValue& v = m["verification"].array[i];
        EXPECT_EQ(v["file"].string, verified[i]);
        if (signs(c.steps)) {
            EXPECT_EQ(v["key_hash"].string, "rotkpub.hash");
        } else {
            // An unsigned image has no key to compare, and the manifest says so with null instead
            // of leaving the key out.
            EXPECT_EQ(v["key_hash"].type, JsonValue::Type::Null) << verified[i];
        }
        EXPECT_EQ(v["passed"].type, JsonValue::Type::Bool);
        EXPECT_TRUE(v["passed"].boolean) << verified[i];
        std::vector<std::pair<std::string, std::string>> checks;
        for (const JsonValue& check : v["checks"].array)
            checks.push_back({check["check"].string, check["outcome"].string});
        // Verifies the file again with the single command and wants the same checks with the same
        // outcomes in the same order, so the recorded verification can be repeated from the output
        // folder and the AES key.
        EXPECT_EQ(checks, verify_checks(out, verified[i], signs(c.steps),
                                        encrypts(c.steps) ? ws.file(kAesKey) : ""))
            << verified[i];
    }

    // Secrets: sizes and hashes only, never the keys' contents.
    for (const char* pem : {kRootKey, kImageKey}) {
        std::istringstream lines(test::read_text(ws.file(pem)));
        for (std::string line; std::getline(lines, line);) {
            // The BEGIN and END lines are no secret, and a last line of 16 characters or fewer
            // could turn up in the text by chance. What remains are the long base64 lines of the
            // key.
            if (line.rfind("-----", 0) != 0 && line.size() > 16) {
                EXPECT_EQ(text.find(line), std::string::npos) << pem << " line " << line;
            }
        }
    }
    // Looked for in both letter cases, because hex can be written either way.
    const std::string aes_hex = hex(test::read_file(ws.file(kAesKey)));
    EXPECT_EQ(text.find(aes_hex), std::string::npos);
    EXPECT_EQ(text.find(upper(aes_hex)), std::string::npos);
}

// ---------------------------------------------------------------------------
// Every step set, without burn image, for NOR and for SPI NAND: outputs equal
// to the single commands', in the same modes, verified again here.

class RecipeBuild : public ::testing::TestWithParam<BuildCase> {};

// Padded to 16 bytes, longer than an erase unit, a single byte.
const size_t kProgramSizes[] = {1000, 5000, 1};

std::vector<BuildCase> build_cases() {
    // Fifteen cases, one for each pair of Steps and Burn. The counter i spreads the other
    // settings: case 11, SignThenEncrypt with Nand, gets preheader case 2, cid 1, a 32-byte AES
    // key, the folder release, umask 027 and 1000 program bytes. Burn also comes round every three
    // cases, so the preheader case and program size go with it: Nor has preheader case 1 and a
    // single program byte.
    std::vector<BuildCase> cases;
    unsigned i = 0;
    for (Steps s : {Steps::Neither, Steps::Sign, Steps::Encrypt, Steps::SignThenEncrypt,
                    Steps::EncryptThenSign})
        for (Burn b : {Burn::None, Burn::Nor, Burn::Nand}) {
            cases.push_back({s, b, int(i % 3), i % 5, i % 2 ? 32u : 16u,
                             i % 4 == 3 ? "release" : "", mode_t(i % 2 ? 027 : 022), true,
                             kProgramSizes[(i + 1) % 3]});
            ++i;
        }
    return cases;
}

// The umask for one test: outputs' modes depend on it.
class UmaskScope {
  public:
    // The umask belongs to the whole process, so the former one is kept and put back when the test
    // ends, also after a failed ASSERT.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST_P(RecipeBuild, EqualsTheSingleCommandsAndRecordsEveryFile) {
    const BuildCase& c = GetParam();
    // Stands until the end of the test, so the build and the single commands, both run in this
    // process, create their files under the same mask and the modes can be compared.
    UmaskScope mask(c.umask);
    Workspace ws(c.aes_size, c.program_size);
    const std::string recipe = recipe_text(c);
    ws.write_recipe(recipe);

    const ProgramResult r = ws.build();
    ASSERT_EQ(r.status, 0) << recipe << r.err;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;

    // Standard error, not a terminal: warnings for the unused inputs, or that
    // a signed release is checked only against its own key hash, then one
    // closing line.
    const std::string out = ws.file(out_name(c));
    const Plan plan = plan_for(c.steps, c.burn);
    std::vector<std::string> lines;
    {
        std::istringstream s(r.err);
        for (std::string line; std::getline(s, line);)
            lines.push_back(line);
    }
    // In the order the warnings have to come in. These four are named by the recipe of a Neither
    // case, which uses none of them.
    const std::vector<std::string> unused =
        c.steps == Steps::Neither ? std::vector<std::string>{"inputs.root_key", "inputs.image_key",
                                                             "inputs.aes_key", "inputs.iv"}
                                  : std::vector<std::string>{};
    const size_t own_hash = signs(c.steps) ? 1 : 0;
    // Five lines for Neither, two for a signed build, one for a build that only encrypts. An
    // ASSERT, since the lines are indexed below and back() needs at least one.
    ASSERT_EQ(lines.size(), unused.size() + own_hash + 1) << r.err;
    for (size_t i = 0; i < unused.size(); ++i) {
        EXPECT_NE(lines[i].find("is not used"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(unused[i]), std::string::npos) << lines[i];
    }
    // A signed build has no unused inputs, so this warning is the first line.
    if (own_hash != 0) {
        EXPECT_NE(lines[0].find("checked only against the key hash this build makes"),
                  std::string::npos)
            << lines[0];
    }
    const std::regex closing(
        "varnolt-cli: build: built ([0-9]+) files in (.*) \\(manifest\\.json\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines.back(), m, closing)) << lines.back();
    const size_t built = std::stoul(m[1]);
    // The count is accepted with or without the manifest itself.
    EXPECT_TRUE(built == plan.outputs().size() || built == plan.outputs().size() + 1)
        << lines.back();
    EXPECT_NE(m[2].str().find(out_name(c)), std::string::npos) << lines.back();

    std::vector<std::string> expected = plan.outputs();
    expected.push_back("manifest.json");
    std::sort(expected.begin(), expected.end());
    // Exact equality, so a leftover file in the output folder fails the test as much as an absent
    // one. Both lists are sorted.
    ASSERT_EQ(files_in(out), expected);

    TempDir ref;
    run_single_commands(c, ws, ref);
    for (const std::string& name : plan.outputs()) {
        const Bytes built = test::read_file(out + "/" + name),
                    single = test::read_file(ref.file(name));
        EXPECT_TRUE(built == single) << name << ": " << difference(built, single);
        // The mode matters as much as the bytes: a build must not leave a file open to more
        // readers than the single command would.
        EXPECT_EQ(test::file_mode(out + "/" + name), test::file_mode(ref.file(name))) << name;
    }
    // No single command writes a manifest, so its mode is worked out: 0644 under umask 022, and
    // 0640 under 027.
    EXPECT_EQ(test::file_mode(out + "/manifest.json"), 0644u & ~unsigned(c.umask));

    // No temporary left beside the output folder.
    for (const std::string& name : files_in(ws.path()))
        EXPECT_EQ(name.find(".varnolt-"), std::string::npos) << name;

    check_manifest(c, ws);
}

INSTANTIATE_TEST_SUITE_P(StepsAndBurn, RecipeBuild, ::testing::ValuesIn(build_cases()),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                             // Each pair of steps and burn occurs once in build_cases, which keeps
                             // the test names distinct.
                             return std::string(steps_name(info.param.steps)) +
                                    burn_name(info.param.burn);
                         });

// Names JSON must escape, and non-ASCII ones, recorded exactly as written.
TEST(RecipeManifest, NamesThatJsonEscapesAreRecordedExactly) {
    Workspace ws;
    // The bytes \xC3\xBC are one letter in UTF-8. The recipe below writes the quote, the backslash
    // and the tab as TOML escapes, so the name passes through TOML's escaping on the way in and
    // JSON's on the way out.
    const std::string program = "a\"b\\c \xC3\xBC\tt.bin"; // a"b\c ü<tab>t.bin
    const std::string recipe_name = "r\xC3\xA9lease \"1\".toml";
    test::write_file(ws.file(program), patterned(100, 9));
    test::write_text(ws.file(recipe_name),
                     "[inputs]\nprogram = \"a\\\"b\\\\c \xC3\xBC\\tt.bin\"\n");
    // build() uses the fixed name release.toml, so a recipe with another name goes through
    // build_from.
    const ProgramResult r = ws.build_from(ws.path(), recipe_name);
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue m =
        parse_object(test::read_text(ws.file("out/manifest.json")), "manifest.json");
    expect_file_entry(m["recipe"], recipe_name, test::read_file(ws.file(recipe_name)), "recipe");
    // No [steps] table, so nothing is signed or encrypted and the program is the one input.
    ASSERT_EQ(m["inputs"].array.size(), 1u);
    expect_file_entry(m["inputs"].array[0], program, test::read_file(ws.file(program)), "program");
}

// ---------------------------------------------------------------------------
// Same recipe twice: the same bytes with an IV file, fresh IVs without one.

const BuildCase kSignedEncryptedNand = {
    Steps::SignThenEncrypt, Burn::Nand, 2, 1, 16, "", 022, true};

TEST(RecipeDeterminism, AnIvFileGivesTheSameBytesEveryBuild) {
    Workspace ws;
    ws.write_recipe(recipe_text(kSignedEncryptedNand));
    std::vector<Snapshot> builds;
    std::vector<std::string> manifests;
    // An empty working folder for the second build. A path wrongly taken from the working folder
    // would not be found, or would leave something here.
    TempDir elsewhere;
    for (int i = 0; i < 2; ++i) {
        // The second build, from another folder, replaces the first one's
        // folder: the recipe's paths start from the recipe's folder.
        const ProgramResult r =
            i == 0 ? ws.build() : ws.build_from(elsewhere.path(), ws.file(kRecipe));
        ASSERT_EQ(r.status, 0) << r.err;
        Snapshot s = snapshot(ws.file("out"));
        JsonValue manifest =
            parse_object(test::read_text(ws.file("out/manifest.json")), "manifest.json");
        EXPECT_EQ(manifest["built_at"].type, JsonValue::Type::String);
        std::string text = test::read_text(ws.file("out/manifest.json"));
        const std::regex built_at("\"built_at\": *\"[^\"]*\"");
        // The time has to be there to be cut out; a manifest without it would pass the comparison
        // unnoticed.
        ASSERT_TRUE(std::regex_search(text, built_at)) << text;
        manifests.push_back(std::regex_replace(text, built_at, ""));
        // The manifest differs by its time, so it leaves the snapshot and is compared as text with
        // that field removed.
        s.erase("manifest.json");
        builds.push_back(s);
    }
    EXPECT_EQ(names_of(builds[0]), names_of(builds[1]));
    EXPECT_TRUE(builds[0] == builds[1]);
    // Covers the recipe's own entry too, so the recipe is recorded alike although the two builds
    // named it by different paths.
    EXPECT_EQ(manifests[0], manifests[1]);
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << names_of(snapshot(elsewhere.path()));
}

TEST(RecipeDeterminism, WithoutAnIvFileEachBuildRecordsItsOwnFreshIvs) {
    BuildCase c = kSignedEncryptedNand;
    c.iv_file = false;
    std::vector<Bytes> images;
    std::vector<std::pair<std::string, std::string>> ivs;
    for (int i = 0; i < 2; ++i) {
        // A new workspace for each build, filled the same way and with the same recipe.
        Workspace ws;
        ws.write_recipe(recipe_text(c));
        const ProgramResult r = ws.build();
        ASSERT_EQ(r.status, 0) << r.err;
        check_manifest(c, ws);
        const Bytes image = test::read_file(ws.file("out/image_sign_enc.bin"));
        // The IVs are read at fixed offsets in the header, so the image must hold a whole header
        // first.
        ASSERT_GE(image.size(), format::kHeaderSize);
        const JsonValue m =
            parse_object(test::read_text(ws.file("out/manifest.json")), "manifest.json");
        // The IVs are taken from the finished image, not from the manifest, so the record is
        // checked against what the image really carries.
        const std::string header_iv = hex(image.data() + format::kHeaderIvOffset, format::kIvSize);
        const std::string code_iv = hex(image.data() + format::kCodeIvOffset, format::kIvSize);
        EXPECT_EQ(m["encryption"]["header_iv"].string, header_iv);
        EXPECT_EQ(m["encryption"]["code_iv"].string, code_iv);
        images.push_back(image);
        ivs.push_back({header_iv, code_iv});
    }
    EXPECT_FALSE(images[0] == images[1]);
    // Header and code IV are compared apart, because one fresh IV would be enough to make the
    // images differ.
    EXPECT_NE(ivs[0].first, ivs[1].first);
    EXPECT_NE(ivs[0].second, ivs[1].second);
}

// ---------------------------------------------------------------------------
// A build that fails or is refused leaves the recipe's folder as it was: no
// output folder made, a former build's folder untouched, no temporary.

enum class Before {
    // No output folder is there at all, so none may exist after the failure either.
    Nothing,
    FormerBuild,
    FormerBuildAndForeignFile,
    FormerBuildAndHiddenFile,
    // The folder out holds entries with names a build uses, but cert.bin is itself a folder.
    FolderNamedAsAnOutput,
    SymlinkNamedAsAnOutput,
    OutIsAFile,
    OutIsASymlinkToAFolder,
    FrozenFormerBuild,
    FormerBuildWithReadOnlyFile,
    // Folders whose files no manifest proves a former build's.
    UsersImageOnly,
    // There is a manifest.json, but another tool's, which must not count as proof of a former
    // build.
    UsersImageBesideAnotherManifest,
    FormerBuildWithAFileEdited,
    FormerBuildWithAFileCut,
    FormerBuildAndAnUnlistedOutputName,
    FormerBuildWhoseManifestRecordsNoHashes,
};

struct AtomicCase {
    const char* name;
    Before before;
    const char* order;    // replaces "sign-then-encrypt" in the recipe
    const char* root_key; // replaces the root key's path
    // 65 when the build is refused before a step runs, 1 when a step fails while running.
    int status;
    const char* says;                  // in standard error
    unsigned long file_size_limit = 0; // a disk that fills up at this size; 0: none
};

// Each row changes at most one thing from a build that works: the state of the folder, the order,
// the root key or the space on the disk. So the expected text can come from that one cause. The
// rows for a former build repeat some failures to show that the older outputs survive them.
const AtomicCase kAtomicCases[] = {
    // A key gencert would refuse is refused before the first step.
    {"KeyRefused", Before::Nothing, kSignThenEncrypt, "keys/root1024.pem", 65, "inputs.root_key"},
    {"RecipeRefused", Before::Nothing, "sideways", kRootKey, 65, "steps.order"},
    {"KeyRefusedOverFormerBuild", Before::FormerBuild, kSignThenEncrypt, "keys/root1024.pem", 65,
     "inputs.root_key"},
    {"RecipeRefusedOverFormerBuild", Before::FormerBuild, "sideways", kRootKey, 65, "steps.order"},
    {"ForeignFileInOutputFolder", Before::FormerBuildAndForeignFile, kSignThenEncrypt, kRootKey, 65,
     "out"},
    {"HiddenFileInOutputFolder", Before::FormerBuildAndHiddenFile, kSignThenEncrypt, kRootKey, 65,
     "out"},
    {"FolderNamedAsAnOutput", Before::FolderNamedAsAnOutput, kSignThenEncrypt, kRootKey, 65, "out"},
    {"SymlinkNamedAsAnOutput", Before::SymlinkNamedAsAnOutput, kSignThenEncrypt, kRootKey, 65,
     "out"},
    {"OutputFolderIsAFile", Before::OutIsAFile, kSignThenEncrypt, kRootKey, 65, "out"},
    {"OutputFolderIsASymlink", Before::OutIsASymlinkToAFolder, kSignThenEncrypt, kRootKey, 65,
     "out"},
    {"FrozenOutputFolder", Before::FrozenFormerBuild, kSignThenEncrypt, kRootKey, 65,
     "outputs.dir: cannot replace the folder"},
    {"ReadOnlyFileInOutputFolder", Before::FormerBuildWithReadOnlyFile, kSignThenEncrypt, kRootKey,
     65, "outputs.dir: cannot replace the folder"},
    {"UsersImageOnly", Before::UsersImageOnly, kSignThenEncrypt, kRootKey, 65,
     "outputs.dir: ./out holds image.bin but no manifest.json, so nothing shows it is a former "
     "build's; a build replaces the whole folder"},
    {"UsersImageBesideAnotherManifest", Before::UsersImageBesideAnotherManifest, kSignThenEncrypt,
     kRootKey, 65,
     "outputs.dir: ./out/manifest.json is not a manifest a build writes (it names no "
     "manifest_version of varnolt-cli)"},
    {"FormerBuildWithAFileEdited", Before::FormerBuildWithAFileEdited, kSignThenEncrypt, kRootKey,
     65,
     "outputs.dir: ./out/cert.bin is not the file its manifest.json records (its SHA-256 differs)"},
    {"FormerBuildWithAFileCut", Before::FormerBuildWithAFileCut, kSignThenEncrypt, kRootKey, 65,
     "outputs.dir: ./out/burnimage.bin is 100 bytes, not the"},
    {"FormerBuildAndAnUnlistedOutputName", Before::FormerBuildAndAnUnlistedOutputName,
     kSignThenEncrypt, kRootKey, 65,
     "outputs.dir: ./out holds image_enc.bin, which its manifest.json does not list"},
    {"FormerBuildWhoseManifestRecordsNoHashes", Before::FormerBuildWhoseManifestRecordsNoHashes,
     kSignThenEncrypt, kRootKey, 65,
     "outputs.dir: ./out/manifest.json records no size and SHA-256 for burnimage.bin"},
    // The disk fills up once a few outputs are made: at the signed image
    // (2300 bytes), at the burn image (two 4096-byte erase units and more).
    {"DiskFillsAtSigning", Before::Nothing, kSignThenEncrypt, kRootKey, 1, "signimage", 2048},
    {"DiskFillsAtBurnImageOverFormerBuild", Before::FormerBuild, kSignThenEncrypt, kRootKey, 1,
     "genburnimage", 8192},
};

TEST(RecipeAtomicity, AFailedBuildLeavesTheFolderAsItWas) {
    for (const AtomicCase& c : kAtomicCases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        const BuildCase base = {Steps::SignThenEncrypt, Burn::Nor, 0, 0, 16, "", 022, true};
        // These states start from a real build with the unchanged recipe. A new value of Before
        // that alters a former build has to be added here, or the switch below finds no folder to
        // alter.
        if (c.before == Before::FormerBuild || c.before == Before::FormerBuildAndForeignFile ||
            c.before == Before::FormerBuildAndHiddenFile || c.before == Before::FrozenFormerBuild ||
            c.before == Before::FormerBuildWithReadOnlyFile ||
            c.before == Before::FormerBuildWithAFileEdited ||
            c.before == Before::FormerBuildWithAFileCut ||
            c.before == Before::FormerBuildAndAnUnlistedOutputName ||
            c.before == Before::FormerBuildWhoseManifestRecordsNoHashes) {
            ws.write_recipe(recipe_text(base));
            const ProgramResult r = ws.build();
            ASSERT_EQ(r.status, 0) << r.err;
        }
        // The links made below point into this folder, so it has to exist first.
        if (c.before == Before::SymlinkNamedAsAnOutput ||
            c.before == Before::OutIsASymlinkToAFolder)
            fs::create_directory(ws.file("older"));
        switch (c.before) {
        case Before::FormerBuildAndForeignFile:
            test::write_text(ws.file("out/notes.txt"), "kept\n");
            break;
        case Before::FormerBuildAndHiddenFile:
            test::write_text(ws.file("out/.hidden"), "kept\n");
            break;
        case Before::FolderNamedAsAnOutput:
            fs::create_directories(ws.file("out/cert.bin"));
            test::write_text(ws.file("out/image.bin"), "older\n");
            break;
        case Before::SymlinkNamedAsAnOutput:
            fs::create_directory(ws.file("out"));
            test::write_text(ws.file("older/cert.bin"), "older\n");
            fs::create_symlink(ws.file("older/cert.bin"), ws.file("out/cert.bin"));
            break;
        case Before::OutIsAFile:
            test::write_text(ws.file("out"), "a file\n");
            break;
        case Before::OutIsASymlinkToAFolder:
            test::write_text(ws.file("older/image.bin"), "older\n");
            fs::create_directory_symlink(ws.file("older"), ws.file("out"));
            break;
        case Before::FrozenFormerBuild:
            // Every file loses its write permission and so does the folder, whose entries can then
            // neither be removed nor added by an ordinary user.
            for (const std::string& name : files_in(ws.file("out")))
                fs::permissions(ws.file("out/" + name), fs::perms(0444));
            fs::permissions(ws.file("out"), fs::perms(0555));
            break;
        case Before::FormerBuildWithReadOnlyFile:
            fs::permissions(ws.file("out/cert.bin"), fs::perms(0444));
            break;
        case Before::UsersImageOnly:
            fs::create_directory(ws.file("out"));
            test::write_text(ws.file("out/image.bin"), "my own image\n");
            break;
        case Before::UsersImageBesideAnotherManifest:
            fs::create_directory(ws.file("out"));
            test::write_text(ws.file("out/image.bin"), "my own image\n");
            test::write_text(ws.file("out/manifest.json"), "{\"name\": \"my app\"}\n");
            break;
        case Before::FormerBuildWithAFileEdited: {
            std::string cert = test::read_text(ws.file("out/cert.bin"));
            cert[100] = char(cert[100] ^ 1); // same size, other bytes
            test::write_text(ws.file("out/cert.bin"), cert);
            break;
        }
        case Before::FormerBuildWithAFileCut:
            fs::resize_file(ws.file("out/burnimage.bin"), 100);
            break;
        case Before::FormerBuildAndAnUnlistedOutputName:
            test::write_text(ws.file("out/image_enc.bin"), "mine\n");
            break;
        case Before::FormerBuildWhoseManifestRecordsNoHashes: {
            // A manifest a build writes in every other way, its outputs by
            // name only.
            std::string outputs;
            for (const std::string& name : files_in(ws.file("out"))) {
                // The manifest does not list itself, so it is left out here too; listed, it would
                // make this a different fault from the absent hashes.
                if (name != "manifest.json")
                    outputs +=
                        std::string(outputs.empty() ? "" : ",") + "{\"path\": \"" + name + "\"}";
            }
            test::write_text(ws.file("out/manifest.json"),
                             "{\"manifest_version\": 1, \"tool\": \"varnolt-cli\", \"version\": "
                             "\"0.9\", \"built_at\": \"2026-01-01T00:00:00Z\", \"recipe\": {}, "
                             "\"inputs\": [], \"steps\": [], \"outputs\": [" +
                                 outputs + "], \"verification\": []}\n");
            break;
        }
        default:
            break;
        }

        // The recipe is written again for the build under test. In rows that change neither the
        // order nor the root key, both replacements put the same text back.
        std::string recipe = recipe_text(base);
        const size_t order = recipe.find(kSignThenEncrypt);
        recipe.replace(order, std::string(kSignThenEncrypt).size(), c.order);
        const size_t root = recipe.find(kRootKey);
        recipe.replace(root, std::string(kRootKey).size(), c.root_key);
        ws.write_recipe(recipe);

        // Taken after the folder is prepared and the recipe is written, so any difference later
        // comes from the build.
        const Snapshot before = snapshot(ws.path());
        ProgramResult r;
        if (c.file_size_limit != 0) {
            // The limit lives in this block alone, so it does not touch the snapshots or the next
            // row.
            test::FileSizeLimit limit(c.file_size_limit);
            r = ws.build();
        } else {
            r = ws.build();
        }
        EXPECT_EQ(r.status, c.status) << recipe << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        const Snapshot after = snapshot(ws.path());
        // The names are compared first because that failure shows which entry was left over or
        // lost; the full comparison then covers bytes and modes.
        EXPECT_EQ(names_of(after), names_of(before));
        EXPECT_TRUE(after == before);
        // The two rows with a full disk have status 1 and are left out, as a dry run writes
        // nothing that could fill it.
        if (c.status == 65) { // a refusal is found before a dry run's plan too
            const ProgramResult dry = ws.build({"--dry-run"});
            EXPECT_EQ(dry.status, 65) << dry.err;
            EXPECT_TRUE(snapshot(ws.path()) == before);
        }
    }
}

// A former build's folder goes whole: none of its files stay beside the new
// build's.
TEST(RecipeAtomicity, AFormerBuildIsReplacedWhole) {
    Workspace ws;
    ws.write_recipe(recipe_text(kSignedEncryptedNand));
    ASSERT_EQ(ws.build().status, 0);
    // The new recipe neither signs nor encrypts, so of the former build's nine files just
    // image.bin and manifest.json have a successor.
    ws.write_recipe("[inputs]\nprogram = \"app.bin\"\n");
    const ProgramResult r = ws.build();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_in(ws.file("out")), (std::vector<std::string>{"image.bin", "manifest.json"}));
    for (const std::string& name : files_in(ws.path()))
        EXPECT_EQ(name.find(".varnolt-"), std::string::npos) << name;
}

// A build killed outright (the OOM killer, a power cut) cannot remove its
// temporary folder, which holds outputs in the clear: the next build of the
// folder removes it and says so; a dry run leaves it.
TEST(RecipeAtomicity, TheNextBuildRemovesAKilledBuildsTemporaryFolder) {
    Workspace ws;
    ws.write_recipe(recipe_text(kSignedEncryptedNand));
    ASSERT_EQ(ws.build().status, 0);
    // The folder's names after a good build, out among them. They serve twice: to find the
    // temporary folder by its new name, and at the end to show that nothing else is left.
    const std::vector<std::string> before = files_in(ws.path());
    // The child calls build_recipe itself, because its on_step hook gives a place to stop in the
    // middle of a build. At the first call the child reports ready and waits, with cert.bin
    // already written.
    test::ChildProcess killed([&](const test::ChildProcess::Child& me) {
        const recipe::RecipeLoad load = recipe::load_recipe(ws.file(kRecipe));
        recipe::BuildOptions options;
        options.tool_version = "test";
        options.on_step = [&](const recipe::StepTime&) { me.ready_then_wait(); };
        (void)recipe::build_recipe(load.recipe, options);
        // Reached only if the build came to an end instead of being killed, and the check for a
        // signal below then fails.
        return 1;
    });
    ASSERT_TRUE(killed.started());
    // The signal must not go out before the child is ready, or it could die before the temporary
    // folder holds anything.
    ASSERT_TRUE(killed.wait_ready()) << killed.reap();
    ASSERT_TRUE(killed.signal(SIGKILL));
    // Waits for the child's end, so the next build meets the folder of a process that is gone.
    ASSERT_TRUE(killed.reap().signaled());
    std::string temporary;
    // The name is not foretold: whatever was not in the folder before is taken as the temporary
    // one. If there is none, the name stays empty and the ASSERT below fails.
    for (const std::string& name : files_in(ws.path())) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            temporary = name;
    }
    ASSERT_TRUE(fs::exists(ws.file(temporary + "/cert.bin"))) << temporary;

    const ProgramResult dry = ws.build({"--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(fs::exists(ws.file(temporary + "/cert.bin")));
    const ProgramResult r = ws.build();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("varnolt-cli: build: removed ./" + temporary +
                         ", the temporary folder of a build that was killed\n"),
              std::string::npos)
        << r.err;
    // Both halves at once: the temporary folder is gone and the output folder is there again.
    EXPECT_EQ(files_in(ws.path()), before);
}

// Inputs taken from a former build's folder would be gone once the build
// replaced it: refused, the folder untouched.
TEST(RecipeAtomicity, InputsInsideTheOutputFolderAreRefused) {
    struct Row {
        const char* key;
        const char* from; // the path as the recipe names it
        const char* to;   // a former build's file, usable as that input
    };
    // Each replacement would do as an input by its content, so the refusal must come from where
    // the file lies. rotkpub.hash has the 32 bytes of an AES-256 key, and image.bin is longer than
    // the 24 bytes an IV file needs.
    const Row rows[] = {
        {"inputs.program", "\"app.bin\"", "\"out/image.bin\""},
        {"inputs.aes_key", kAesKey, "out/rotkpub.hash"}, // 32 bytes, as an AES-256 key
        {"inputs.iv", kIv, "out/image.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        Workspace ws;
        std::string recipe = recipe_text(kSignedEncryptedNand);
        ws.write_recipe(recipe);
        // A first build with the original recipe makes the files that the changed recipe then
        // names.
        ASSERT_EQ(ws.build().status, 0);
        const size_t at = recipe.find(row.from);
        ASSERT_NE(at, std::string::npos);
        recipe.replace(at, std::string(row.from).size(), row.to);
        ws.write_recipe(recipe);
        const Snapshot before = snapshot(ws.path());
        const ProgramResult r = ws.build();
        EXPECT_EQ(r.status, 65) << recipe << r.err;
        EXPECT_NE(r.err.find(row.key), std::string::npos) << r.err;
        EXPECT_TRUE(snapshot(ws.path()) == before);
    }
}

// The output folder as people write a folder's path: all name out/.
TEST(RecipeOutputFolder, WrittenWithOrWithoutATrailingSlash) {
    for (const char* dir : {"./out", "out/", "./out/"}) {
        SCOPED_TRACE(dir);
        Workspace ws;
        ws.write_recipe(std::string("[inputs]\nprogram = \"app.bin\"\n[outputs]\ndir = \"") + dir +
                        "\"\n");
        const ProgramResult r = ws.build();
        EXPECT_EQ(r.status, 0) << r.err;
        // files_in would throw on a folder that is not there and end the test; this way the
        // remaining spellings are still tried.
        if (!fs::is_directory(ws.file("out"))) {
            ADD_FAILURE() << "no folder out";
            continue;
        }
        EXPECT_EQ(files_in(ws.file("out")),
                  (std::vector<std::string>{"image.bin", "manifest.json"}));
        // The listing of the whole workspace shows that no second folder was made under another
        // spelling.
        EXPECT_EQ(files_in(ws.path()),
                  (std::vector<std::string>{"app.bin", "boot.ini", "keys", "out", "release.toml"}));
    }
}

// ---------------------------------------------------------------------------
// Refusals of the recipe: exit 65, naming the recipe, the line and the key;
// nothing written, with or without --dry-run.

struct Place {
    // Counted from 1 in the recipe's text. The column is not part of a case, as names_place
    // accepts any number there.
    unsigned line; // 0: the recipe alone
    // The dotted path of table and key. Empty when the message needs no key, as for a syntax
    // error.
    const char* key;
};

struct RefusalCase {
    const char* name;
    const char* recipe;
    std::vector<Place> places; // any one of them
};

const std::vector<RefusalCase> kRefusals = {
    {"UnknownKey", "[inputs]\nprogram = \"app.bin\"\ncolour = \"red\"\n", {{3, "inputs.colour"}}},
    {"UnknownTable",
     "[inputs]\nprogram = \"app.bin\"\n[extras]\nx = 1\n",
     {{3, "extras"}, {4, "extras.x"}}},
    {"WrongType",
     "[inputs]\nprogram = \"app.bin\"\n[steps]\nsign = \"yes\"\n",
     {{4, "steps.sign"}}},
    {"CidAsText", "[inputs]\nprogram = \"app.bin\"\ncid = \"2\"\n", {{3, "inputs.cid"}}},
    {"MissingProgram", "[inputs]\nprogram = \"missing.bin\"\n", {{2, "inputs.program"}}},
    {"EmptyProgram", "[inputs]\nprogram = \"empty.bin\"\n", {{2, "inputs.program"}}},
    {"PageSizeAlone",
     "[inputs]\nprogram = \"app.bin\"\n[burn]\nerase_granularity = 4096\nnand_page_size = 2048\n",
     {{5, "burn.nand_page_size"}}},
    {"PagesPerBlockAlone",
     "[inputs]\nprogram = \"app.bin\"\n[burn]\nerase_granularity = 4096\nnand_pages_per_block = "
     "64\n",
     {{5, "burn.nand_pages_per_block"}}},
    {"EraseGranularityTooSmall",
     "[inputs]\nprogram = \"app.bin\"\n[burn]\nerase_granularity = 16\n",
     {{4, "burn.erase_granularity"}}},
    {"UnknownOrder",
     "[inputs]\nprogram = \"app.bin\"\n[steps]\norder = \"sideways\"\n",
     {{4, "steps.order"}}},
    {"EncryptWithoutAesKey",
     "[inputs]\nprogram = \"app.bin\"\n[steps]\nencrypt = true\n",
     {{4, "steps.encrypt"}, {1, "inputs.aes_key"}, {0, "inputs.aes_key"}}},
    {"SignWithoutImageKey",
     "[inputs]\nprogram = \"app.bin\"\nroot_key = \"keys/root.pem\"\n[steps]\nsign = true\n",
     {{5, "steps.sign"}, {1, "inputs.image_key"}, {0, "inputs.image_key"}}},
    {"SignWithoutRootKey",
     "[inputs]\nprogram = \"app.bin\"\nimage_key = \"keys/image.pem\"\n[steps]\nsign = true\n",
     {{5, "steps.sign"}, {1, "inputs.root_key"}, {0, "inputs.root_key"}}},
    {"CidAboveFour", "[inputs]\nprogram = \"app.bin\"\ncid = 5\n", {{3, "inputs.cid"}}},
    {"AesKeyOfFiveBytes",
     "[inputs]\nprogram = \"app.bin\"\naes_key = \"keys/aes_bad.bin\"\n[steps]\nencrypt = true\n",
     {{3, "inputs.aes_key"}}},
    {"ShortIvFile",
     "[inputs]\nprogram = \"app.bin\"\naes_key = \"keys/aes.bin\"\niv = "
     "\"short_iv.bin\"\n[steps]\nencrypt = "
     "true\n",
     {{4, "inputs.iv"}}},
    {"PreheaderValueRefused",
     "[inputs]\nprogram = \"app.bin\"\n[preheader]\nloadaddr = \"0x10Z\"\n",
     {{4, "preheader.loadaddr"}}},
    {"PreheaderUnknownSetting",
     "[inputs]\nprogram = \"app.bin\"\n[preheader]\nloadadress = \"0x1000\"\n",
     {{4, "preheader.loadadress"}}},
    {"TomlSyntax", "[inputs]\nprogram = \n", {{2, ""}}},
    {"BurnWithoutEraseGranularity",
     "[inputs]\nprogram = \"app.bin\"\n[burn]\nnand_page_size = 2048\nnand_pages_per_block = 64\n",
     {{3, "burn.erase_granularity"}, {0, "burn.erase_granularity"}, {3, "burn"}}},
    {"MissingRootKeyFile",
     "[inputs]\nprogram = \"app.bin\"\nroot_key = \"keys/none.pem\"\nimage_key = "
     "\"keys/image.pem\"\n"
     "[steps]\nsign = true\n",
     {{3, "inputs.root_key"}}},
    {"MissingIvFile",
     "[inputs]\nprogram = \"app.bin\"\naes_key = \"keys/aes.bin\"\niv = "
     "\"keys/none.bin\"\n[steps]\nencrypt = "
     "true\n",
     {{4, "inputs.iv"}}},
    {"MissingPreheaderConfig",
     "[inputs]\nprogram = \"app.bin\"\n[preheader]\nconfig = \"none.ini\"\n",
     {{4, "preheader.config"}}},
    {"OutputDirNotAString",
     "[inputs]\nprogram = \"app.bin\"\n[outputs]\ndir = 3\n",
     {{4, "outputs.dir"}}},
};

bool names_place(const std::string& err, const Place& p) {
    std::string pattern = std::string("release\\.toml");
    if (p.line != 0)
        pattern += ":" + std::to_string(p.line) + ":[0-9]+";
    pattern += ": ";
    std::string key = p.key;
    // Dots are the one character escaped, so a key added to kRefusals must not hold another that
    // means something in a regular expression.
    for (char ch : key)
        pattern += ch == '.' ? std::string("\\.") : std::string(1, ch);
    return std::regex_search(err, std::regex(pattern));
}

TEST(RecipeRefusals, NameTheRecipeTheLineAndTheKey) {
    // One workspace serves all the cases, which works because each refusal is checked to leave it
    // as it was.
    Workspace ws;
    test::write_file(ws.file("empty.bin"), {});
    // Four bytes short of the 24 that the two IVs take.
    test::write_file(ws.file("short_iv.bin"), patterned(20, 2));
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        ws.write_recipe(c.recipe);
        const Snapshot before = snapshot(ws.path());
        // The same refusal is wanted with and without --dry-run, so a dry run can be trusted to
        // find these errors before a real build.
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--dry-run"}}) {
            const ProgramResult r = ws.build(extra);
            EXPECT_EQ(r.status, 65) << test::bracketed(extra) << r.err;
            EXPECT_TRUE(std::any_of(c.places.begin(), c.places.end(),
                                    [&](const Place& p) { return names_place(r.err, p); }))
                << test::bracketed(extra) << r.err;
            EXPECT_NE(r.err.find("varnolt-cli: build: "), std::string::npos) << r.err;
            EXPECT_TRUE(snapshot(ws.path()) == before);
        }
    }
}

// A boot setting the window would refuse, inline or in the settings file:
// refused with the message `varnolt-cli preheader` gives for it.
struct SettingCase {
    const char* key;
    // Written as the recipe has it, with its quotes when it is a string; ini_value is the same
    // value bare, as the settings file takes it.
    const char* toml_value;
    const char* ini_value;
};
const SettingCase kRefusedSettings[] = {
    {"loadaddr", "\"0x10Z\"", "0x10Z"},
    {"emmclk", "\"abc\"", "abc"},
    {"storage", "\"Tape\"", "Tape"},
    {"emmcbus", "9", "9"}, // an integer, taken as its decimal text
    {"busreg", "\"0x1FFFFFFFF\"", "0x1FFFFFFFF"},
};

// The expected words are not written down here but taken from the preheader command, so a change
// of wording there needs no change in this test, while a build that words it differently fails.
TEST(RecipeRefusals, BootSettingsWithThePreheaderCommandsMessage) {
    Workspace ws;
    for (const SettingCase& c : kRefusedSettings) {
        SCOPED_TRACE(c.key);
        test::write_text(ws.file("bad.ini"),
                         std::string("[Settings]\n") + c.key + " = " + c.ini_value + "\n");
        const ProgramResult single =
            test::run_cli({"preheader", "--config", "bad.ini", "app.bin", "x.bin"}, ws.path());
        ASSERT_EQ(single.status, 65) << single.err;
        // The single command names the setting this way. What follows, up to the end of the line,
        // is the reason, and that part alone must come back from the build, which names the place
        // in its own manner.
        const std::string marker = std::string("settings key ") + c.key + ": ";
        const size_t at = single.err.find(marker);
        ASSERT_NE(at, std::string::npos) << single.err;
        std::string reason = single.err.substr(at + marker.size());
        reason = reason.substr(0, reason.find('\n'));
        // An empty reason would be found in any text and make the comparison below worthless.
        ASSERT_FALSE(reason.empty());

        const std::string inline_recipe =
            std::string("[inputs]\nprogram = \"app.bin\"\n[preheader]\n") + c.key + " = " +
            c.toml_value + "\n";
        const std::string file_recipe =
            "[inputs]\nprogram = \"app.bin\"\n[preheader]\nconfig = \"bad.ini\"\n";
        for (const std::string& recipe : {inline_recipe, file_recipe}) {
            ws.write_recipe(recipe);
            const Snapshot before = snapshot(ws.path());
            const ProgramResult r = ws.build();
            EXPECT_EQ(r.status, 65) << recipe << r.err;
            EXPECT_NE(r.err.find(reason), std::string::npos)
                << recipe << "\nwanted: " << reason << "\n"
                << r.err;
            // An inline value is blamed on its own key, a value from the file on the key that
            // names the file.
            EXPECT_NE(r.err.find(recipe == inline_recipe ? std::string("preheader.") + c.key
                                                         : "preheader.config"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(snapshot(ws.path()) == before);
        }
    }
}

// Keys config.ini's [Settings] holds for the window's other pages: taken as
// the settings file takes them, making the image `preheader --config` makes.
TEST(RecipePreheader, AnySettingsKeyIsTakenAsTheSettingsFileTakesIt) {
    const std::pair<const char*, const char*> kOtherPageKeys[] = {{"rootkey", "keys/root.pem"},
                                                                  {"imagefile", "image.bin"}};
    for (const auto& [key, value] : kOtherPageKeys) {
        SCOPED_TRACE(key);
        Workspace ws;
        // The load address is set as well and differs from the default, so a [preheader] table
        // dropped as a whole would show in the image.
        ws.write_recipe(std::string("[inputs]\nprogram = \"app.bin\"\n[preheader]\n") + key +
                        " = \"" + value + "\"\nloadaddr = \"0x10C000\"\n");
        const ProgramResult r = ws.build();
        ASSERT_EQ(r.status, 0) << r.err;
        test::write_text(ws.file("same.ini"), std::string("[Settings]\n") + key + " = " + value +
                                                  "\nloadaddr = 0x10C000\n");
        const ProgramResult single = test::run_cli(
            {"preheader", "--config", "same.ini", "app.bin", "single.bin"}, ws.path());
        ASSERT_EQ(single.status, 0) << single.err;
        const Bytes built = test::read_file(ws.file("out/image.bin")),
                    expected = test::read_file(ws.file("single.bin"));
        EXPECT_TRUE(built == expected) << difference(built, expected);
    }
}

TEST(RecipeRefusals, AMissingRecipeIsRefused) {
    // Nothing writes release.toml here, so the build is asked for a recipe that does not exist.
    Workspace ws;
    const ProgramResult r = ws.build();
    EXPECT_EQ(r.status, 65) << r.err;
    EXPECT_NE(r.err.find(kRecipe), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Keys on a PKCS #11 token: the same bytes as their PEM files make; the
// manifest names the token object, never the URI's query (module, PIN).

TEST(RecipeTokenKeys, SignWithTokenKeysAndRecordTheUriWithoutItsQuery) {
    REQUIRE_SOFTHSM_TOKEN(token);
    Workspace ws;
    // The token's own keys are written out as PEM files for the single commands, so both ways sign
    // with the same keys and their bytes can be compared.
    test::write_text(ws.file("keys/token_root.pem"), test::pem_pkcs8(token->root_key));
    test::write_text(ws.file("keys/token_image.pem"), test::pem_pkcs8(token->image_key));
    for (const char* name : {"keys/token_root.pem", "keys/token_image.pem"})
        ::chmod(ws.file(name).c_str(), 0600);
    const std::string query = std::string("pin-value=") + test::SoftHsmToken::kPin;
    // The image key's PIN stands in the URI's path, where p11-kit takes it too.
    ws.write_recipe("[inputs]\nprogram = \"app.bin\"\nroot_key = \"" +
                    token->uri("object=root", query) + "\"\nimage_key = \"" +
                    token->uri("object=image;" + query) + "\"\ncid = 3\n[steps]\nsign = true\n");
    const ProgramResult r = ws.build();
    ASSERT_EQ(r.status, 0) << r.err;

    TempDir ref;
    const std::string root = ws.file("keys/token_root.pem");
    const std::string image = ws.file("keys/token_image.pem");
    // Run in this order, as signimage reads the cert.bin and image.bin made before it. The cid is
    // the 3 given in the recipe.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"gencert", root, image, "3", ref.file("cert.bin")},
          {"genrotkpub", root, ref.file("rotkpub.pem"), ref.file("rotkpub.hash")},
          {"preheader", ws.file("app.bin"), ref.file("image.bin")},
          {"signimage", ref.file("cert.bin"), image, ref.file("image.bin"),
           ref.file("image_sign.bin")}}) {
        const ProgramResult single = test::run_cli(args, ref.path());
        ASSERT_EQ(single.status, 0) << test::bracketed(args) << single.err;
    }
    for (const std::string& name : plan_for(Steps::Sign, Burn::None).outputs())
        EXPECT_TRUE(test::read_file(ws.file("out/" + name)) == test::read_file(ref.file(name)))
            << name;

    const std::string text = test::read_text(ws.file("out/manifest.json"));
    const JsonValue m = parse_object(text, "manifest.json");
    // The program, then the two keys; entry 0 is the program, hence i + 1 in the loop below.
    ASSERT_EQ(m["inputs"].array.size(), 3u) << text;
    const std::pair<const char*, const char*> tokens[] = {{"root_key", "object=root"},
                                                          {"image_key", "object=image"}};
    for (size_t i = 0; i < 2; ++i) {
        const JsonValue& entry = m["inputs"].array[i + 1];
        EXPECT_EQ(entry["role"].string, tokens[i].first);
        EXPECT_EQ(entry["token"].string, std::string("pkcs11:token=") + test::SoftHsmToken::kToken +
                                             ";" + tokens[i].second);
        // A token key has no file to measure or hash, so these are absent, not empty.
        for (const char* absent : {"path", "size", "sha256"})
            EXPECT_FALSE(entry.has(absent)) << tokens[i].first << " " << absent;
    }
    // The whole text is searched, not just the inputs. A question mark would begin a URI's query,
    // so none may occur anywhere.
    for (const char* secret : {"pin-value", "module-path", "?"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// A wrong PIN in the URI fails the build without the PIN on standard error
// and without an output folder.
TEST(RecipeTokenKeys, AWrongPinIsNeverShown) {
    REQUIRE_SOFTHSM_TOKEN(token);
    Workspace ws;
    const std::string wrong_pin = "pin-value=97315";
    ws.write_recipe("[inputs]\nprogram = \"app.bin\"\nroot_key = \"" +
                    token->uri("object=root", wrong_pin) + "\"\nimage_key = \"" +
                    token->uri("object=image", wrong_pin) + "\"\n[steps]\nsign = true\n");
    const Snapshot before = snapshot(ws.path());
    const ProgramResult r = ws.build();
    // The exact status is left open, as this test is about what is shown and what is left behind.
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("97315"), std::string::npos) << r.err;
    // Snapshots are compared after the message check, so a build that failed late but left an
    // output folder or a temporary one is caught as well.
    EXPECT_TRUE(snapshot(ws.path()) == before) << names_of(snapshot(ws.path()));
}

// ---------------------------------------------------------------------------
// Standard error on a terminal: one line per step, with its time.

ProgramResult run_on_terminal(const std::vector<std::string>& args, const std::string& cwd) {
    ProgramResult result;
    int terminal = -1;
    // forkpty gives the child the terminal as standard input, output and error together. So
    // result.err collects both output streams, in the order they were written, and result.out
    // stays empty.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return result;
    }
    if (pid == 0) {
        // execv takes pointers to char that are not const but does not write through them, hence
        // the casts. The strings belong to args, which outlives the call.
        std::vector<char*> argv = {const_cast<char*>(VARNOLT_CLI_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Both a failed chdir and a failed execv end at the _exit below. It skips the exit
        // handlers and buffers the child has inherited from the test program.
        if (::chdir(cwd.c_str()) == 0)
            ::execv(VARNOLT_CLI_PATH, argv.data());
        ::_exit(127);
    }
    char buffer[4096];
    ssize_t n;
    // The terminal reads EIO once the program has closed its side.
    while ((n = ::read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            result.err.append(buffer, size_t(n));
    // The child is waited for after the reading, not before it: a child whose output fills the
    // terminal's buffer would block and never end.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    // -1 stands for an end by a signal, which no exit status can be mistaken for.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(RecipeProgress, OnATerminalEachStepPrintsOneLineWithItsTime) {
    Workspace ws;
    ws.write_recipe(recipe_text(kSignedEncryptedNand));
    const ProgramResult r = run_on_terminal({"build", kRecipe}, ws.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream s(r.err);
    for (std::string line; std::getline(s, line);) {
        // A terminal turns each newline into carriage return and newline, so the return is left at
        // the end of the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    const Plan plan = plan_for(kSignedEncryptedNand.steps, kSignedEncryptedNand.burn);
    // First the warning that the release is checked only against its own key hash.
    ASSERT_EQ(lines.size(), 1 + plan.steps.size() + 1) << r.err;
    EXPECT_NE(lines[0].find("warning: "), std::string::npos) << lines[0];
    // Each step's line must hold its name and then a time such as "0.12 s"; the order of the lines
    // is that of the plan. The leading 1 skips the warning, so with seven steps the closing line
    // is the ninth.
    for (size_t i = 0; i < plan.steps.size(); ++i)
        EXPECT_TRUE(std::regex_search(
            lines[1 + i], std::regex("\\b" + plan.steps[i].first + "\\s+[0-9]+(\\.[0-9]+)? ?s\\b")))
            << lines[1 + i];
    EXPECT_EQ(lines.back().rfind("varnolt-cli: build: built ", 0), 0u) << lines.back();
}

// ---------------------------------------------------------------------------
// --dry-run: the plan on standard output, nothing written.

TEST(RecipeDryRun, PrintsThePlanAndWritesNothing) {
    Workspace ws;
    ws.write_recipe(recipe_text(kSignedEncryptedNand));
    const Snapshot before = snapshot(ws.path());
    const ProgramResult r = ws.build({"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Plan plan = plan_for(kSignedEncryptedNand.steps, kSignedEncryptedNand.burn);
    // Each name is looked for anywhere in the output, so neither the layout nor the order of the
    // plan is fixed here.
    for (const auto& [step, outputs] : plan.steps) {
        EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
        for (const std::string& name : outputs)
            EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    }
    for (const char* input : {"app.bin", kRootKey, kImageKey, kAesKey, kIv})
        EXPECT_NE(r.out.find(input), std::string::npos) << input << "\n" << r.out;
    EXPECT_TRUE(snapshot(ws.path()) == before) << names_of(snapshot(ws.path()));
}

// The plan names a token key by its URI without the PIN, wherever the URI
// holds it; the rest of the URI (module-path) stays, as the recipe has it.
// The dry run looks the key up on the token (a public key object, no login);
// a URI the steps would refuse, it refuses, naming it without the PIN too.
TEST(RecipeDryRun, ThePlanNeverShowsAPin) {
    REQUIRE_SOFTHSM_TOKEN(token);
    // Stands in both the given and the expected text, because this part of the query has to stay
    // when the PIN is taken out.
    const std::string module = "module-path=" + token->module_path;
    const struct {
        const char* what;
        std::string key;   // as the recipe gives it
        std::string shown; // as the plan shows it
        int status;
    } cases[] = {
        {"pin-value in the path", "pkcs11:token=varnolt;object=root;pin-value=24680?" + module,
         "pkcs11:token=varnolt;object=root?" + module, 0},
        {"pin-value in the query",
         "pkcs11:token=varnolt;object=root?" + module + "&pin-value=24680",
         "pkcs11:token=varnolt;object=root?" + module, 0},
        {"pin-source, in capitals", "pkcs11:token=varnolt;PIN-SOURCE=/run/24680;object=root",
         "pkcs11:token=varnolt;object=root", 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.write_recipe("[inputs]\nprogram = \"app.bin\"\nroot_key = \"" + c.key +
                        "\"\nimage_key = \"" + c.key + "\"\n[steps]\nsign = true\n");
        const ProgramResult r = ws.build({"--dry-run"});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            // The newline at the end of the searched text matters: it shows that nothing follows
            // the shortened URI on its line.
            EXPECT_NE(r.out.find("root_key                " + c.shown + "\n"), std::string::npos)
                << r.out;
        } else {
            EXPECT_NE(r.err.find("inputs.root_key: " + c.shown + ": "), std::string::npos) << r.err;
        }
        // Looked for on both streams whatever the status, as a plan and a refusal go to different
        // ones. The number is also part of the third row's file name.
        EXPECT_EQ(r.out.find("24680"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("24680"), std::string::npos) << r.err;
    }
}

// p11-kit reads a PIN to the next separator of its part, through quotes,
// brackets, white space and controls: the plan hides all of it, and the
// lines after the key stay. The keys are the test token's, which the dry run
// finds by their public objects without the (wrong) PIN.
TEST(RecipeDryRun, ThePlanHidesAPinWhateverBytesItHolds) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const std::string module = "module-path=" + token->module_path;
    // As TOML writes them: \" is a quote, \\ a backslash, \u0001 a control.
    const char* const bytes[] = {"\\\"", " ", "<", ">", "\\\\", "|", "{", "}", "^", "`",
                                 "\\u0001", "\\u001b", "\\t", "\\n"};
    for (const char* b : bytes) {
        SCOPED_TRACE(b);
        // The odd byte stands in the middle, so a PIN cut off at that byte would leave Wk9 in the
        // output, which is searched for below.
        const std::string pin = std::string("Qz7") + b + "Wk9";
        const std::string root = "pkcs11:token=varnolt;object=root;pin-value=" + pin + "?" + module;
        // The root key carries its PIN in the URI's path and the image key in the query, after the
        // module path, so one run covers both places.
        const std::string image = "pkcs11:token=varnolt;object=image?" + module + "&pin-value=" + pin;
        Workspace ws;
        ws.write_recipe("[inputs]\nprogram = \"app.bin\"\nroot_key = \"" + root +
                        "\"\nimage_key = \"" + image + "\"\n[steps]\nsign = true\n");
        const ProgramResult r = ws.build({"--dry-run"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("root_key                pkcs11:token=varnolt;object=root?" + module +
                             "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("image_key               pkcs11:token=varnolt;object=image?" + module +
                             "\n"),
                  std::string::npos)
            << r.out;
        // The plan's closing line shows that hiding the PIN did not swallow the lines after the
        // keys, even when the PIN holds a newline.
        EXPECT_NE(r.out.find("nothing written (--dry-run)"), std::string::npos) << r.out;
        for (const char* part : {"Qz7", "Wk9", "pin-"}) {
            EXPECT_EQ(r.out.find(part), std::string::npos) << part << "\n" << r.out;
            EXPECT_EQ(r.err.find(part), std::string::npos) << part << "\n" << r.err;
        }
    }
}

// A recipe's texts reach the terminal with their control characters as
// escapes: in the plan and in refusals.
TEST(RecipeMessages, ControlCharactersFromTheRecipeAreEscaped) {
    const struct {
        const char* what;
        // The escapes are decoded by the TOML parser, so the program works with the real control
        // characters, while the expected text has them written out again.
        std::string recipe; // TOML: \u001b is ESC, \u0007 BEL, \u009b CSI
        int status;
        const char* escaped; // on standard output or standard error
    } cases[] = {
        {"a program name in the plan", "[inputs]\nprogram = \"app\\u001b[2J.bin\"\n", 0,
         "app\\x1b[2J.bin"},
        {"an unreadable AES key",
         "[inputs]\nprogram = \"app.bin\"\naes_key = \"k\\u001b]0;owned\\u0007.bin\"\n"
         "[steps]\nencrypt = true\n",
         65, "k\\x1b]0;owned\\x07.bin"},
        {"an unknown key", "[inputs]\nprogram = \"app.bin\"\n\"x\\u009by\" = 1\n", 65,
         "inputs.x\\u009by: unknown key"},
        {"an unknown table", "[\"t\\u0007\"]\nx = 1\n", 65, "t\\x07: unknown table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        // The first case needs a program whose name really holds an ESC. The file is made for the
        // other cases too, where it plays no part.
        test::write_file(ws.file("app\x1b[2J.bin"), patterned(100, 7));
        ws.write_recipe(c.recipe);
        const ProgramResult r = ws.build({"--dry-run"});
        EXPECT_EQ(r.status, c.status) << r.err;
        // The plan goes to standard output and a refusal to standard error; joined, one search
        // serves both kinds of case.
        const std::string both = r.out + r.err;
        EXPECT_NE(both.find(c.escaped), std::string::npos) << both;
        for (const char control : {'\x1b', '\x07'})
            EXPECT_EQ(both.find(control), std::string::npos) << both;
        // U+009B takes the two bytes C2 9B in UTF-8, so it is searched for as a pair and not in
        // the loop over single characters.
        EXPECT_EQ(both.find("\xc2\x9b"), std::string::npos) << both;
    }
}

} // namespace
} // namespace varnolt
