/*
 * Turns the leading bytes of a binary file into C source that defines them as an array of 32-bit
 * words, written beside the input. The output path is worked out from the input path before
 * anything is formatted, so a name that would overwrite the input is refused first. Bytes and text
 * are held in SecureBytes, since they may be a key. Failures come back as a status with the file
 * concerned, and the reason for a failed read or write is gathered separately and joined to the
 * outcome at the end.
 */
#include "keys/c_array.h"

#include "common/bytes.h"
#include "keys/key_tool_steps.h"
#include "keys/output_collision.h"

#include <climits>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace varnolt::keys {
namespace {

// Directory of `path` made absolute against the working directory; the path
// is not cleaned or resolved.
[[nodiscard]] bool absolute_directory(const std::string& path, std::string& dir) {
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return false;
        absolute = std::string(cwd) + "/" + path;
    }
    // A slash is certain to be found here, as a relative path has just had one put in front of it.
    // For "/key.bin" the directory becomes empty, so that the caller's added "/" gives "/key.c"
    // and not "//key.c".
    const size_t slash = absolute.find_last_of('/');
    dir = slash == 0 ? std::string() : absolute.substr(0, slash);
    return true;
}

// The file name without its last extension: "key.old.bin" gives "key.old".
std::string complete_base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void append(SecureBytes& out, const char* text) {
    while (*text != '\0')
        out.push_back(uint8_t(*text++));
}

void append(SecureBytes& out, const std::string& text) {
    append(out, text.c_str());
}

// "static u32 name[N] = {\n    " then the words, four a line, then "\n};\n".
void format_u32_array(const uint8_t* bytes, size_t words, const std::string& name,
                      SecureBytes& out) {
    // The longest text is the array header: 20 digits for a 64-bit count, 11 other characters and
    // the terminator make 32.
    char number[40];
    append(out, "static u32 ");
    append(out, name);
    std::snprintf(number, sizeof number, "[%zu] = {\n    ", words);
    append(out, number);
    for (size_t i = 0; i < words; ++i) {
        // Bytes 01 02 03 04 come out as 0x04030201.
        std::snprintf(number, sizeof number, "0x%08x", unsigned(read_le32(bytes + 4 * i)));
        append(out, number);
        // The last word gets neither comma nor line break: with 8 words the line breaks after the
        // fourth, not after the eighth.
        if (i + 1 < words) {
            append(out, ", ");
            if ((i + 1) % 4 == 0)
                append(out, "\n    ");
        }
    }
    // The buffer still holds the last word formatted, which may be part of a key.
    OPENSSL_cleanse(number, sizeof number);
    append(out, "\n};\n");
}

using S = CArrayStatus;
constexpr WriteStatuses<S> kWriteStatuses{S::Ok, S::CreateFailed, S::OutputExists, S::WriteFailed};

} // namespace

// Empty only when the working directory cannot be had. "/tmp/key.bin" with suffix "_arr" gives
// "/tmp/key_arr.c".
std::string c_array_file_path(const std::string& path, const std::string& suffix) {
    std::string dir;
    if (!absolute_directory(path, dir))
        return {};
    return dir + "/" + complete_base_name(path) + suffix + ".c";
}

namespace {

CArrayOutcome make_c_array(const std::string& path, int length, const std::string& suffix,
                           Existing existing, Reason& io_reason) {
    const auto about = [](CArrayStatus status, const std::string& file) {
        return CArrayOutcome{status, {file, 0}};
    };
    // Must come before the conversions to size_t, which would turn a negative length into a huge
    // one.
    if (length < 0)
        return about(CArrayStatus::NegativeLength, path);
    try {
        SecureBytes source;
        // Only the words the array holds are read.
        if (ReadResult read = read_input_prefix(path, source, size_t(length));
            read.status != ReadStatus::Ok) {
            io_reason.keep(read.reason);
            return about(CArrayStatus::SourceUnreadable, path);
        }
        // A read can succeed on a file shorter than asked; the outcome then carries the number of
        // bytes found.
        if (source.size() < size_t(length))
            return {CArrayStatus::SourceShort, {path, source.size()}};
        const std::string output = c_array_file_path(path, suffix);
        if (output.empty())
            return about(CArrayStatus::NoDirectory, path);
        // A key saved as "aeskey.c" would be replaced by its own array.
        if (OutputCollision collision = find_output_collision({output}, {{path, false}});
            collision.kind != Collision::None)
            return {CArrayStatus::OutputIsSource, {output, 0, std::move(collision.reason)}};
        SecureBytes text;
        // A length of 16 gives 4 words.
        format_u32_array(source.data(), size_t(length) / 4, complete_base_name(path) + suffix,
                         text);
        // The array may hold an AES key: owner-only, like the key file.
        return about(write_tool_file(output, text.data(), text.size(), kWriteStatuses, io_reason,
                                     FileAccess::Secret, existing),
                     output);
    } catch (const std::bad_alloc&) {
        return about(CArrayStatus::NoMemory, path);
    }
}

} // namespace

CArrayOutcome write_c_array(const std::string& path, int length, const std::string& suffix,
                            Existing existing) {
    Reason io_reason;
    CArrayOutcome outcome = make_c_array(path, length, suffix, existing, io_reason);
    finish_reason(outcome.status != CArrayStatus::Ok, outcome.detail, io_reason);
    return outcome;
}

bool write_c_array_file(const std::string& path, int length, const std::string& suffix,
                        Existing existing) {
    return write_c_array(path, length, suffix, existing).status == CArrayStatus::Ok;
}

} // namespace varnolt::keys
