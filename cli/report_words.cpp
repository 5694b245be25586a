#include "cli/report_words.h"

#include <cstdio>

namespace varnolt::cli {

std::string hex32(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

std::string hex_width(uint32_t v, unsigned width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", int(2 * width), unsigned(v));
    return buf;
}

const char* state_name(image::ImageState s) {
    switch (s) {
    case image::ImageState::NoHeader:
        return "no image header";
    case image::ImageState::Plain:
        return "plain";
    case image::ImageState::Encrypted:
        return "encrypted";
    case image::ImageState::Signed:
        return "signed";
    case image::ImageState::SignedEncrypted:
        break;
    }
    return "signed and encrypted";
}

const char* order_name(image::ProtectionOrder o) {
    switch (o) {
    case image::ProtectionOrder::None:
        return nullptr;
    case image::ProtectionOrder::SignedThenEncrypted:
        return "signed, then encrypted";
    case image::ProtectionOrder::EncryptedThenSigned:
        return "encrypted, then signed";
    case image::ProtectionOrder::Unknown:
        break;
    }
    return "unknown";
}

std::string erase_units_note(const format::LocatedImage& w) {
    return w.is_burn_image ? " behind " + std::to_string(w.offset) + " bytes of erase units"
                           : std::string();
}

std::string beyond_boot_rom_note() {
    return ", more than the boot ROM's 32-bit sizes hold (" + std::to_string(UINT32_MAX) + ")";
}

std::string file_size_text(uint64_t size, bool lower_bound) {
    return (lower_bound ? "at least " : "") + std::to_string(size) + " bytes";
}

std::string padded(const std::string& s, size_t width) {
    return s.size() >= width ? s + ' ' : s + std::string(width - s.size(), ' ');
}

} // namespace varnolt::cli
