#pragma once

// Logging in to a token: by the PIN rules of token_pin_source.h, once per
// token in an operation (token_session.h). Each function gives an empty
// Reason when the session acts for the user, else why not.
#include "common/reason.h"
#include "keys/token_modules.h"

#include <string>

namespace varnolt::keys {

// Whether the session already acts for the user: another session of this
// process logged in to the same token, and the PIN is not asked again.
[[nodiscard]] bool logged_in(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session);

// Logs the session in when the token requires a login and the session does
// not act for the user yet. A token the user did not name (`named` false:
// one of several a listing reaches) is only asked on the prompt: the URI's
// PIN and the environment's were given for another.
[[nodiscard]] Reason log_in_to_token(const Token& token, CK_SESSION_HANDLE session,
                                     P11KitUri* uri, const std::string& shown,
                                     bool named = true);

// The login of a key in an operation: once per token while a TokenSessions
// lives, on a session of its own that keeps the login for the operation's
// later keys; a refused login is not tried again, its reason given anew
// with `shown`. Without a TokenSessions, logs `session` in.
[[nodiscard]] Reason log_in_for_operation(const Token& token, CK_SESSION_HANDLE session,
                                          P11KitUri* uri, const std::string& shown);

} // namespace varnolt::keys
