#include "keys/genrandom.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "common/file_io.h"
#include "common/tool_output.h"
#include "keys/key_input.h"
#include "keys/os_random.h"

#include <climits>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace varnolt {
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
    char number[40];
    append(out, "static u32 ");
    append(out, name);
    std::snprintf(number, sizeof number, "[%zu] = {\n    ", words);
    append(out, number);
    for (size_t i = 0; i < words; ++i) {
        std::snprintf(number, sizeof number, "0x%08x", unsigned(read_le32(bytes + 4 * i)));
        append(out, number);
        if (i + 1 < words) {
            append(out, ", ");
            if ((i + 1) % 4 == 0)
                append(out, "\n    ");
        }
    }
    OPENSSL_cleanse(number, sizeof number);
    append(out, "\n};\n");
}

} // namespace

int genrandom(uint32_t count, const char* path, Existing existing) {
    if (path == nullptr)
        path = "";
    try {
        SecureBytes buffer;
        try {
            buffer.resize(count);
        } catch (const std::bad_alloc&) {
            console_log("Malloc fail.\n");
            return -1;
        } catch (const std::length_error&) {
            console_log("Malloc fail.\n");
            return -1;
        }
        console_log("Generating %d random bytes...\n", int(count));
        if (!keys::fill_os_random(buffer.data(), buffer.size())) {
            console_log("read random source fail.\n");
            return -1;
        }
        // A file another run put there first counts as not created.
        return write_tool_output(path, {{buffer.data(), buffer.size()}},
                                 {"create %s fail!\n", "write %s fail.\n"}, FileAccess::Secret,
                                 existing)
                   ? 0
                   : -1;
    } catch (const std::bad_alloc&) {
        console_log("Malloc fail.\n");
        return -1;
    }
}

std::string c_array_file_path(const std::string& path, const std::string& suffix) {
    std::string dir;
    if (!absolute_directory(path, dir))
        return {};
    return dir + "/" + complete_base_name(path) + suffix + ".c";
}

bool write_c_array_file(const std::string& path, int length, const std::string& suffix,
                        Existing existing) {
    if (length < 0)
        return false;
    try {
        SecureBytes source;
        // Only the words the array holds are read.
        if (read_file_prefix(path, source, size_t(length)) != ReadStatus::Ok ||
            source.size() < size_t(length))
            return false;
        const std::string output = c_array_file_path(path, suffix);
        // A key saved as "aeskey.c" would be replaced by its own array. The
        // window's helper logs nothing; the reason is still noted.
        if (output.empty() || keys::outputs_collide({output}, {{path, false}}, true))
            return false;
        SecureBytes text;
        format_u32_array(source.data(), size_t(length) / 4, complete_base_name(path) + suffix,
                         text);
        // The array may hold an AES key: owner-only, like the key file.
        return write_file(output, text.data(), text.size(), FileAccess::Secret, existing) ==
               WriteStatus::Ok;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace varnolt
