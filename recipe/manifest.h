#pragma once

// manifest.json: what went into a release and what came out, so that a
// rebuild can be compared with it. Files are named by path, size and
// SHA-256 only: a secret's bytes never appear, only its hash.
#include "common/reason.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnolt::recipe {

inline constexpr int kManifestVersion = 1;

struct ManifestFile {
    std::string role;  // an input's role ("program", "root_key"); empty for outputs
    std::string path;  // as the recipe writes it, or a name in the output folder
    std::string token; // a key on a token: its URI without the query; path is then empty
    uint64_t size = 0;
    std::string sha256; // lowercase hex
};

struct ManifestStep {
    std::string name;
    std::vector<std::string> outputs;
};

struct ManifestCheck {
    std::string check;   // as verify --json names it
    std::string outcome; // "pass", "skipped", ...
};

struct ManifestVerification {
    std::string file;
    std::string key_hash; // the key hash file it was checked against; empty for none
    bool passed = false;
    std::vector<ManifestCheck> checks;
};

struct Manifest {
    std::string tool_version;
    std::string built_at; // UTC, "2026-12-16T02:03:04Z": the one field two builds differ in
    ManifestFile recipe;
    std::vector<ManifestFile> inputs;
    // The boards' key hash (inputs.key_hash) the images were checked against,
    // lowercase hex; empty when the recipe names none.
    std::string fuses_key_hash;
    std::vector<ManifestStep> steps;
    bool encrypted = false;
    std::string iv_source; // "file" or "fresh"
    std::string header_iv, code_iv;
    std::vector<ManifestFile> outputs;
    std::vector<ManifestVerification> verification;
};

// The manifest's JSON text, members in a fixed order.
[[nodiscard]] std::string manifest_text(const Manifest& manifest);

// Size and SHA-256 of the file at `path`, read in chunks; false, with the
// reason in `why` (unless it holds one already), when it cannot be read.
[[nodiscard]] bool hash_file(const std::string& path, ManifestFile& file, Reason& why);

// What a former build's manifest.json records of the bytes it encrypted, for
// refusing to use the same AES key and IVs on other bytes.
struct FormerBuild {
    std::string program_sha256, aes_key_sha256; // empty when not recorded
    std::string header_iv, code_iv;             // empty when it did not encrypt
    std::vector<std::pair<std::string, std::string>> outputs; // name, sha256
};

// Reads the manifest at `path`; false when there is none or it cannot be
// read as one.
[[nodiscard]] bool read_former_manifest(const std::string& path, FormerBuild& out);

// The time now as the manifest records it.
[[nodiscard]] std::string utc_time_stamp();

} // namespace varnolt::recipe
