#include "keys/token_session.h"

namespace varnolt::keys {
namespace {

thread_local TokenSessions* t_current = nullptr;

} // namespace

TokenSessions::TokenSessions() {
    if (t_current == nullptr) {
        t_current = this;
        owner_ = true;
    }
}

TokenSessions::~TokenSessions() {
    if (!owner_)
        return;
    t_current = nullptr;
    // Logged out and closed before the modules go: a key still held past
    // the operation (its module kept by the key) can no longer sign.
    for (Login& login : logins_)
        if (login.logged_in)
            login.session.log_out_and_close();
    logins_.clear();
    modules_.clear();
}

TokenSessions* TokenSessions::current() {
    return t_current;
}

TokenSessions::Login& TokenSessions::login(CK_FUNCTION_LIST* module, CK_SLOT_ID slot) {
    for (Login& login : logins_)
        if (login.module == module && login.slot == slot)
            return login;
    Login& added = logins_.emplace_back();
    added.module = module;
    added.slot = slot;
    return added;
}

std::shared_ptr<void>& TokenSessions::modules(const std::string& module_path) {
    return modules_[module_path];
}

} // namespace varnolt::keys
