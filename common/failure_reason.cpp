#include "common/failure_reason.h"

#include "common/shown_text.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace varnolt {
namespace {

thread_local std::string g_reason;

} // namespace

void note_failure(std::string reason) {
    if (g_reason.empty())
        g_reason = std::move(reason);
}

void note_os_failure(const std::string& what, const std::string& path, int errno_value) {
    // A path may be a token URI typed where a file was meant: its PIN goes
    // here, so the reason after it stays. ELOOP is also what O_NOFOLLOW
    // gives for any link: only a real loop is called one.
    const bool loop = errno_value == ELOOP && is_link_loop(path);
    note_failure(what + " " + token_uri_without_pin(path) + ": " +
                 (loop ? kLinkLoopWords : std::strerror(errno_value)));
}

void note_stopgap(const Reason& reason) {
    if (!reason.empty())
        note_failure(reason.text());
}

bool is_link_loop(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) != 0 && errno == ELOOP;
}

std::string cannot_open_text(const std::string& path) {
    return "cannot open " + path + (is_link_loop(path) ? std::string(": ") + kLinkLoopWords : "");
}

void clear_failure_reason() {
    g_reason.clear();
}

std::string take_failure_reason() {
    std::string reason;
    reason.swap(g_reason);
    return reason;
}

Reason bridged_reason() {
    std::string text = take_failure_reason();
    if (text.empty())
        return {};
    return Reason("%1", {std::move(text)});
}

} // namespace varnolt
