#include "common/failure_reason.h"

#include "common/shown_text.h"

#include <cstring>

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
    // here, so the reason after it stays.
    note_failure(what + " " + token_uri_without_pin(path) + ": " + std::strerror(errno_value));
}

void clear_failure_reason() {
    g_reason.clear();
}

std::string take_failure_reason() {
    std::string reason;
    reason.swap(g_reason);
    return reason;
}

} // namespace varnolt
