#include "common/failure_reason.h"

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
    note_failure(what + " " + path + ": " + std::strerror(errno_value));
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
