/*
 * Writes a finished Manifest as JSON, measures and hashes files for its entries, and reads back
 * from an earlier manifest what was encrypted under which key and IVs. The writing and the reading
 * side share their member names only as string literals. A member renamed in manifest_text must be
 * renamed in read_former_manifest too, which passes over the sections it does not find instead of
 * failing. Nothing here keeps state between calls.
 */
#include "recipe/manifest.h"

#include "common/file_io.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/ossl.h"

#include <openssl/evp.h>

#include <ctime>
#include <sstream>

namespace varnolt::recipe {
namespace {

// A token entry carries neither path, size nor sha256, since its URI takes their place. An entry
// with an empty role, as the outputs have, gets no role member at all.
void write_file_entry(JsonWriter& json, const ManifestFile& file) {
    json.begin_object();
    if (!file.role.empty())
        json.string("role", file.role);
    if (!file.token.empty()) {
        json.string("token", file.token);
    } else {
        json.string("path", file.path);
        json.number("size", file.size);
        json.string("sha256", file.sha256);
    }
    json.end_object();
}

} // namespace

std::string manifest_text(const Manifest& m) {
    std::ostringstream text;
    {
        // The inner block ends the writer's life before the stream's text is taken below.
        JsonWriter json(text);
        json.begin_object();
        json.number("manifest_version", kManifestVersion);
        json.string("tool", "varnolt-cli");
        json.string("version", m.tool_version);
        json.string("built_at", m.built_at);
        json.begin_object("recipe");
        json.string("path", m.recipe.path);
        json.number("size", m.recipe.size);
        json.string("sha256", m.recipe.sha256);
        json.end_object();
        json.begin_array("inputs");
        for (const ManifestFile& input : m.inputs)
            write_file_entry(json, input);
        json.end_array();
        if (!m.fuses_key_hash.empty())
            json.string("fuses_key_hash", m.fuses_key_hash);
        json.begin_array("steps");
        for (const ManifestStep& step : m.steps) {
            json.begin_object();
            json.string("name", step.name);
            json.begin_array("outputs");
            for (const std::string& output : step.outputs)
                json.string(nullptr, output);
            json.end_array();
            // A ManifestStep holds no outcome of its own, so whatever the caller lists here is
            // recorded as ok; list a step only once it has succeeded.
            json.string("status", "ok");
            json.end_object();
        }
        json.end_array();
        if (m.encrypted) {
            json.begin_object("encryption");
            json.string("iv_source", m.iv_source);
            json.string("header_iv", m.header_iv);
            json.string("code_iv", m.code_iv);
            json.end_object();
        }
        json.begin_array("outputs");
        for (const ManifestFile& output : m.outputs)
            write_file_entry(json, output);
        json.end_array();
        json.begin_array("verification");
        for (const ManifestVerification& v : m.verification) {
            json.begin_object();
            json.string("file", v.file);
            // An explicit null tells a reader that no key hash was used for this check, where
            // fuses_key_hash and encryption are left out altogether when they do not apply.
            if (v.key_hash.empty())
                json.null("key_hash");
            else
                json.string("key_hash", v.key_hash);
            json.boolean("passed", v.passed);
            json.begin_array("checks");
            for (const ManifestCheck& check : v.checks) {
                json.begin_object();
                json.string("check", check.check);
                json.string("outcome", check.outcome);
                json.end_object();
            }
            json.end_array();
            json.end_object();
        }
        json.end_array();
        json.end_object();
    }
    return text.str();
}

// Sets only size and sha256, and only after the whole file is hashed, so a failure leaves `file`
// as it was. The caller fills role and path.
bool hash_file(const std::string& path, ManifestFile& file, Reason& why) {
    InputFile in(path);
    if (!in.open()) {
        // The first reason kept wins, so the reader's own, more exact one goes in before the
        // general one.
        why.keep(in.reason());
        why.keep(Reason("cannot open %1 to hash it", {path}));
        return false;
    }
    ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        why.keep(Reason("SHA-256 could not be set up"));
        return false;
    }
    Bytes chunk(kStreamChunkSize);
    uint64_t size = 0;
    for (;;) {
        size_t got = 0;
        if (in.read_next(chunk.data(), chunk.size(), got) != ReadStatus::Ok) {
            why.keep(in.reason());
            return false;
        }
        if (EVP_DigestUpdate(ctx.get(), chunk.data(), got) != 1) {
            why.keep(Reason("SHA-256 of %1 failed", {path}));
            return false;
        }
        // The size is counted from the bytes hashed, not asked of the file system, so both values
        // describe the same bytes.
        size += got;
        // A short read marks the end. With chunks of N bytes a file of 2N takes three passes,
        // reading N, N and 0; an empty file ends after one pass with size 0.
        if (got < chunk.size())
            break;
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        why.keep(Reason("SHA-256 of %1 failed", {path}));
        return false;
    }
    file.size = size;
    file.sha256 = hex_lower(digest, length);
    return true;
}

std::string utc_time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    // The stamp takes 20 characters and a terminator, which fits for four-digit years.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool read_former_manifest(const std::string& path, FormerBuild& out) {
    // Cleared first, so that a false return never leaves values of an earlier call behind.
    out = {};
    Bytes text;
    constexpr InputLimit kManifestLimit{16 * 1024 * 1024, "a manifest"};
    JsonValue root;
    // No manifest, or one that cannot be read as one: no former build, so
    // the read's reason is of no use here.
    if (read_input(path, text, kManifestLimit).status != ReadStatus::Ok ||
        !parse_json(std::string(text.begin(), text.end()), root) ||
        root.type != JsonValue::Type::Object) {
        return false;
    }
    if (const JsonValue* inputs = root.member("inputs")) {
        // Inputs with other roles are passed over. Should a role occur twice, the later entry
        // wins.
        for (const JsonValue& input : inputs->items) {
            const std::string role = input.string_member("role");
            if (role == "program")
                out.program_sha256 = input.string_member("sha256");
            else if (role == "aes_key")
                out.aes_key_sha256 = input.string_member("sha256");
        }
    }
    if (const JsonValue* encryption = root.member("encryption")) {
        out.header_iv = encryption->string_member("header_iv");
        out.code_iv = encryption->string_member("code_iv");
    }
    if (const JsonValue* outputs = root.member("outputs")) {
        for (const JsonValue& output : outputs->items)
            out.outputs.emplace_back(output.string_member("path"), output.string_member("sha256"));
    }
    return true;
}

} // namespace varnolt::recipe
