#pragma once

// The token sessions of one operation: a tool run, a recipe build, one press
// of a window's button. While a TokenSessions lives, every key opened on a
// token on this thread shares that token's login: the PIN is asked once per
// token, and a PIN the token refused (or one nobody gave) is not tried
// again; each later key on that token is refused with the same reason. At
// its end the tokens are logged out, the sessions closed and the modules
// released, so nothing of one operation reaches the next.
//
// The operation owns it, on its stack. One made while another lives on the
// same thread joins the outer one (a build inside a window's operation asks
// once, not twice). Without one, each key logs in for itself, as a single
// key needs no more.
#include "common/reason.h"
#include "keys/pkcs11_handles.h"

#include <p11-kit/pkcs11.h>

#include <list>
#include <map>
#include <memory>
#include <string>

namespace varnolt::keys {

class TokenSessions {
  public:
    TokenSessions();
    ~TokenSessions();
    TokenSessions(const TokenSessions&) = delete;
    TokenSessions& operator=(const TokenSessions&) = delete;

    // The one that keys opened on this thread share now, or null.
    [[nodiscard]] static TokenSessions* current();

    // For the token code (token_login.cpp, token_key.cpp) only.

    // What one token's login came to in this operation.
    struct Login {
        CK_FUNCTION_LIST* module = nullptr;
        CK_SLOT_ID slot = 0;
        // The session the login was made on, kept open so the login lasts
        // the operation; empty before it.
        Pkcs11Session session;
        bool logged_in = false;
        // Why the login failed, once it has: every later key on this token
        // is refused for it.
        Reason refusal;
    };
    [[nodiscard]] Login& login(CK_FUNCTION_LIST* module, CK_SLOT_ID slot);
    // The loaded modules for a module-path ("" for p11-kit's configured
    // ones), kept for the operation so its sessions and logins stay; empty
    // until the token code stores them.
    [[nodiscard]] std::shared_ptr<void>& modules(const std::string& module_path);

  private:
    bool owner_ = false;
    std::list<Login> logins_; // stable: the token code holds references
    std::map<std::string, std::shared_ptr<void>> modules_;
};

} // namespace varnolt::keys
