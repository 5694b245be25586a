#include "cli/report_words.h"

namespace varnolt::cli {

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

std::string file_size_text(uint64_t size, bool lower_bound) {
    return (lower_bound ? "at least " : "") + std::to_string(size) + " bytes";
}

std::string padded(const std::string& s, size_t width) {
    return s.size() >= width ? s + ' ' : s + std::string(width - s.size(), ' ');
}

} // namespace varnolt::cli
