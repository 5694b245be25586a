/*
 * Decides whether the files found in an output folder are what a former build left there, by
 * holding each one against the folder's own manifest. prove_former_build() starts from a listing
 * taken earlier, opens the folder and its files again and makes sure that they are still the ones
 * listed. It then reads the manifest into a map of records and compares the size and SHA-256 of
 * every other file with its record. The first file that does not fit ends the work with its name
 * and a reason, so a folder counts as ours only when no test fails.
 */
#include "recipe/former_folder.h"

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/ossl.h"
#include "recipe/build_plan.h"
#include "recipe/manifest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnolt::recipe {
namespace {

// 16 MiB, or 16,777,216 bytes. It is applied to the size in the listing and again while reading,
// since the file may have grown in between.
constexpr off_t kManifestLimit = 16 * 1024 * 1024;

// What a manifest records of one output; empty when it does not record it.
struct Record {
    // Kept apart from size because 0 is a valid size: an empty output has has_size true and size
    // 0.
    bool has_size = false;
    uint64_t size = 0;
    std::string sha256;
};

// Upper-case digits are refused because the digest is later compared as text with the lower-case
// output of hex_lower(); a digest in another form counts as not recorded.
bool is_sha256_hex(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// At most 19 digits are taken: the largest such number, 9999999999999999999, is below the 64-bit
// limit of 18446744073709551615, so the sum cannot overflow. A sign, a point or an exponent fails
// the digit test. On failure size may hold a part: "12.5" leaves 12 and returns false, so callers
// must go by the result.
bool read_size(const JsonValue* value, uint64_t& size) {
    if (value == nullptr || value->type != JsonValue::Type::Number || value->text.empty() ||
        value->text.size() > 19)
        return false;
    size = 0;
    for (const char c : value->text) {
        if (c < '0' || c > '9')
            return false;
        size = size * 10 + uint64_t(c - '0');
    }
    return true;
}

bool is(const JsonValue* value, JsonValue::Type type) {
    return value != nullptr && value->type == type;
}

// The outputs a manifest lists, when the text of the manifest at `path` is
// one a build writes (every member a build always writes, of its type);
// otherwise why not.
Reason read_records(const std::string& path, const std::string& text,
                    std::map<std::string, Record>& records) {
    JsonValue root;
    if (!parse_json(text, root) || root.type != JsonValue::Type::Object)
        return Reason("%1 is not a manifest a build writes (it is not a JSON object)", {path});
    const JsonValue* version = root.member("manifest_version");
    uint64_t number = 0;
    // Versions from 1 up to the one this program writes are accepted, so folders of older builds
    // can still be proved; a higher version is refused.
    if (root.string_member("tool") != "varnolt-cli" || !read_size(version, number) || number < 1 ||
        number > uint64_t(kManifestVersion))
        return Reason("%1 is not a manifest a build writes (it names no manifest_version of "
                      "varnolt-cli)",
                      {path});
    if (!is(root.member("built_at"), JsonValue::Type::String) ||
        !is(root.member("recipe"), JsonValue::Type::Object) ||
        !is(root.member("inputs"), JsonValue::Type::Array) ||
        !is(root.member("steps"), JsonValue::Type::Array) ||
        !is(root.member("outputs"), JsonValue::Type::Array) ||
        !is(root.member("verification"), JsonValue::Type::Array))
        return Reason("%1 is not a manifest a build writes (it lacks the members a build "
                      "writes)",
                      {path});
    // The type tests above have ruled out a null member here.
    for (const JsonValue& output : root.member("outputs")->items) {
        const JsonValue* output_path = output.member("path");
        if (output.type != JsonValue::Type::Object || !is(output_path, JsonValue::Type::String) ||
            output_path->text.empty())
            return Reason("%1 is not a manifest a build writes (an output has no path)", {path});
        Record record;
        // A missing size or an odd digest is no error yet. The record stays incomplete, and that
        // matters only if the folder really holds the file.
        record.has_size = read_size(output.member("size"), record.size);
        const std::string sha256 = output.string_member("sha256");
        if (is_sha256_hex(sha256))
            record.sha256 = sha256;
        // emplace() does not overwrite, so a repeated path shows as false. Two records for one
        // name would leave open which of them the file has to match.
        if (!records.emplace(output_path->text, record).second)
            return Reason("%1 is not a manifest a build writes (it lists %2 twice)",
                          {path, output_path->text});
    }
    return {};
}

// The file `name` in the folder `dir_fd`, which must still be the regular
// file check() saw as `entry`; -1 otherwise.
int open_seen(int dir_fd, const StagedFolder::Entry& entry, dev_t dev) {
    // O_NOFOLLOW refuses a symbolic link put in the file's place, and O_NONBLOCK keeps the open
    // from waiting if it is now a FIFO. The inode and device are then compared on the open
    // descriptor, so the test is about the very file that will be read.
    const int fd =
        ::openat(dir_fd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == entry.ino &&
        st.st_dev == dev)
        return fd;
    // A descriptor that fails the comparison is closed here; one that is returned belongs to the
    // caller.
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Reads `fd` to its end, each chunk to `take`; false on a read error.
template <class Take> bool read_all(int fd, Take take) {
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        // A signal may interrupt the read before it got any data; that is no error, and the read
        // is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // When take refuses a chunk the result is false too, so the caller cannot tell this from a
        // read error.
        if (!take(chunk.data(), size_t(got)))
            return false;
    }
}

// SHA-256 of what `fd` holds, lowercase hex; empty when it cannot be read.
std::string sha256_of(int fd) {
    // Reads from the descriptor's current position, so it needs one that was just opened to cover
    // the whole file.
    ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    if (!read_all(fd, [&](const uint8_t* data, size_t size) {
            return EVP_DigestUpdate(ctx.get(), data, size) == 1;
        }))
        return {};
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    // SHA-256 gives 32 bytes and so 64 hex digits, the length is_sha256_hex() asks of the
    // manifest's side.
    return hex_lower(digest, length);
}

class Closer {
  public:
    // Takes over the descriptor. A negative one is allowed, so the result of an open can be
    // wrapped before it is tested.
    explicit Closer(int fd) : fd_(fd) {}
    ~Closer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Not copyable, because two copies would close the same descriptor number twice.
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;

  private:
    int fd_;
};

FormerFolder not_ours(std::string file, Reason reason) {
    return {false, std::move(file), std::move(reason)};
}

} // namespace

FormerFolder prove_former_build(const std::string& dir, const StagedFolder::State& seen) {
    // An empty folder needs no manifest: the default result has ours set to true.
    if (seen.entries.empty())
        return {};
    const StagedFolder::Entry* manifest = nullptr;
    // Keeps a pointer into seen.entries, which the loop below compares by address to skip the
    // manifest itself.
    for (const StagedFolder::Entry& entry : seen.entries) {
        if (entry.name == kManifestName)
            manifest = &entry;
    }
    if (manifest == nullptr)
        return not_ours(seen.entries.front().name,
                        Reason("%1 holds %2 but no %3, so nothing shows it is a former build's",
                               {dir, seen.entries.front().name, kManifestName}));

    const std::string manifest_path = dir + "/" + kManifestName;
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const Closer dir_closer(dir_fd);
    struct stat st {};
    // Compares the opened folder with the one in the listing. From here on files are opened
    // relative to dir_fd, so renaming the folder or putting another in its place does not change
    // which files are read.
    if (dir_fd < 0 || ::fstat(dir_fd, &st) != 0 || st.st_dev != seen.dev || st.st_ino != seen.ino)
        return not_ours({}, Reason("%1 changed while it was looked at", {dir}));
    const int manifest_fd = open_seen(dir_fd, *manifest, seen.dev);
    const Closer manifest_closer(manifest_fd);
    if (manifest_fd < 0)
        return not_ours(kManifestName, Reason("%1 changed while it was looked at", {manifest_path}));
    if (manifest->size > kManifestLimit)
        return not_ours(kManifestName,
                        Reason("%1 is not a manifest a build writes (it is too large)",
                               {manifest_path}));
    std::string text;
    if (!read_all(manifest_fd, [&](const uint8_t* data, size_t size) {
            text.append(reinterpret_cast<const char*>(data), size);
            // Stops the read as soon as the text exceeds the limit, so memory use stays bounded
            // whatever size the listing gave.
            return text.size() <= size_t(kManifestLimit);
        }))
        return not_ours(kManifestName, Reason("cannot read %1", {manifest_path}));
    std::map<std::string, Record> records;
    Reason why = read_records(manifest_path, text, records);
    if (!why.empty())
        return not_ours(kManifestName, std::move(why));

    // Goes over the files in the folder, not over the records: an output that the manifest lists
    // but the folder lacks does not count against it. The tests that need no reading come first,
    // and hashing is last.
    for (const StagedFolder::Entry& entry : seen.entries) {
        if (&entry == manifest)
            continue;
        const auto record = records.find(entry.name);
        if (record == records.end())
            return not_ours(entry.name, Reason("%1 holds %2, which its %3 does not list",
                                               {dir, entry.name, kManifestName}));
        if (!record->second.has_size || record->second.sha256.empty())
            return not_ours(entry.name, Reason("%1 records no size and SHA-256 for %2, so "
                                               "nothing shows it is a former build's",
                                               {manifest_path, entry.name}));
        const std::string path = dir + "/" + entry.name;
        // The size comes from the listing. If the file has changed its content since then, the
        // digest below is what shows it.
        if (uint64_t(entry.size) != record->second.size)
            return not_ours(entry.name,
                            Reason("%1 is %2 bytes, not the %3 its %4 records",
                                   {path, std::to_string(entry.size),
                                    std::to_string(record->second.size), kManifestName}));
        const int fd = open_seen(dir_fd, entry, seen.dev);
        // Lives for one turn of the loop, so at most one output is open at a time.
        const Closer closer(fd);
        if (fd < 0)
            return not_ours(entry.name, Reason("%1 changed while it was looked at", {path}));
        const std::string sha256 = sha256_of(fd);
        if (sha256.empty())
            return not_ours(entry.name, Reason("cannot read %1", {path}));
        if (sha256 != record->second.sha256)
            return not_ours(entry.name, Reason("%1 is not the file its %2 records (its SHA-256 "
                                               "differs)",
                                               {path, kManifestName}));
    }
    return {};
}

} // namespace varnolt::recipe
