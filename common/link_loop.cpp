/*
 * Recognises a symbolic link loop by a stat call failing with ELOOP, and adds that cause to the
 * "cannot open" message.
 */
#include "common/link_loop.h"

#include <cerrno>
#include <sys/stat.h>

namespace varnolt {

bool is_link_loop(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) != 0 && errno == ELOOP;
}

std::string cannot_open_text(const std::string& path) {
    return "cannot open " + path + (is_link_loop(path) ? std::string(": ") + kLinkLoopWords : "");
}

} // namespace varnolt
