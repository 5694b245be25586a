#pragma once

// Where a token's PIN comes from: the URI's pin-value or pin-source, else the
// environment variable VARNOLT_PKCS11_PIN, else the PIN prompt a front-end
// installs (the command line's on its terminal, the window's dialog), else
// none. The back-end itself never asks anybody.
#include "common/bytes.h"
#include "common/reason.h"

#include <p11-kit/uri.h>

#include <functional>
#include <string>

namespace varnolt::keys {

inline constexpr char kTokenPinVariable[] = "VARNOLT_PKCS11_PIN";

// Asks for the PIN of the token labelled `token`; false when none is given.
using PinPrompt = std::function<bool(const std::string& token, SecureBytes& pin)>;
// Whether the prompt can ask at all now (a terminal is there).
using PinPromptReady = std::function<bool()>;
// Installs the front-end's PIN prompt, for the whole process; `ready`, when
// given, tells whether it can ask (without it, it always can). An empty
// prompt removes it: then no PIN is asked.
void set_pin_prompt(PinPrompt prompt, PinPromptReady ready = {});
// Whether a PIN can be asked: a prompt is installed and ready.
[[nodiscard]] bool can_ask_pin();

// The PIN for the token labelled `token`, in the order the URI, the
// environment and the prompt give it; for a token nobody named (`named`
// false) only the prompt, as a PIN given for one token must never reach
// another. Empty, or why there is none (naming `shown`).
[[nodiscard]] Reason find_pin(P11KitUri* uri, const std::string& token, const std::string& shown,
                              SecureBytes& pin, bool named);
// Whether the URI or the environment gives a PIN for the named token.
[[nodiscard]] bool pin_given(P11KitUri* uri);

} // namespace varnolt::keys
