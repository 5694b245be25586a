#include "keys/genimgkpriv.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "common/file_io.h"
#include "common/tool_output.h"
#include "keys/key_file.h"
#include "keys/key_input.h"

#include <cstdio>
#include <new>

namespace varnolt {
namespace {

constexpr size_t kDSize = 256;
constexpr size_t kEntriesPerLine = 16;
constexpr char kHeaderLine[] = "static uint8_t imgk_d1[] = {\n";
constexpr char kClosingLine[] = "};\n";
// Header, 256 entries of "0x%.2x, ", a line break after every 16th, closing.
constexpr size_t kDkeySize =
    sizeof kHeaderLine - 1 + kDSize * 6 + kDSize / kEntriesPerLine + sizeof kClosingLine - 1;
static_assert(kDkeySize == 1584);

void append(SecureBytes& out, const char* text) {
    while (*text != '\0')
        out.push_back(uint8_t(*text++));
}

// d as the boot ROM's C array, least significant byte first, LF line ends.
void format_dkey(const uint8_t d_le[kDSize], SecureBytes& out) {
    out.reserve(kDkeySize);
    append(out, kHeaderLine);
    char entry[8];
    for (size_t i = 0; i < kDSize; ++i) {
        std::snprintf(entry, sizeof entry, "0x%.2x, ", unsigned(d_le[i]));
        append(out, entry);
        if ((i + 1) % kEntriesPerLine == 0)
            append(out, "\n");
    }
    OPENSSL_cleanse(entry, sizeof entry);
    append(out, kClosingLine);
}

} // namespace

int genimgkpriv(const char* key_path, const char* output_path) {
    if (key_path == nullptr || output_path == nullptr)
        return -1;
    try {
        SecureBytes key_file;
        if (!keys::read_key_input(key_path, key_file) ||
            keys::outputs_collide({output_path}, {{key_path, true}}))
            return -1;
        ossl::PkeyPtr key = keys::import_key_file(key_file, key_path);
        if (!key)
            return -1;
        if (!keys::modulus_in_2048_class(key.get()) || !keys::exponent_fits_32(key.get())) {
            console_log("error: invalid image key file\n");
            keys::note_key_size_failure(key.get(), key_path);
            return -1;
        }
        SecureBytes d(kDSize);
        if (!keys::rsa_number_le(key.get(), keys::RsaNumber::D, d.data(), d.size()))
            return -1;
        key.reset();
        SecureBytes text;
        format_dkey(d.data(), text);

        return write_tool_output(output_path, {{text.data(), text.size()}},
                                 {"craete %s fail.\n", "write %s fail.\n"}, FileAccess::Secret)
                   ? 0
                   : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // namespace varnolt
