#include "common/reason.h"

#include "common/link_loop.h"
#include "common/shown_text.h"

#include <cerrno>
#include <cstring>

namespace varnolt {

std::string Reason::text() const {
    if (words == nullptr)
        return {};
    std::string out;
    for (const char* p = words; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
            const size_t index = size_t(p[1] - '1');
            if (index < values.size()) {
                out += values[index];
                ++p;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string system_words(const std::string& path, int errno_value) {
    // ELOOP is also what O_NOFOLLOW gives for any link: only a real loop is
    // called one.
    if (errno_value == ELOOP && is_link_loop(path))
        return kLinkLoopWords;
    return std::strerror(errno_value);
}

Reason os_reason(const char* sentence, const std::string& path, int errno_value) {
    // A path may be a token URI typed where a file was meant: its PIN goes
    // here, so the words after it stay.
    return Reason(sentence, {token_uri_without_pin(path), system_words(path, errno_value)});
}

} // namespace varnolt
