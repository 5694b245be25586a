/*
 * Settles which PIN a token login uses and holds the process-wide prompt that can ask for one.
 * find_pin takes the first source present and fills the caller's buffer, turning to the installed
 * prompt last, or straight away for a token that was not named. can_ask_pin and pin_given answer
 * beforehand whether a source exists, without fetching a PIN.
 */
#include "keys/token_pin_source.h"

#include "common/shown_text.h"

#include <p11-kit/pin.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace varnolt::keys {
namespace {

// Guards both callbacks below, so that a prompt is never paired with another prompt's readiness
// check.
std::mutex g_prompt_mutex;
PinPrompt g_prompt;
PinPromptReady g_ready;

struct PinUnref {
    void operator()(P11KitPin* pin) const noexcept { p11_kit_pin_unref(pin); }
};

// The PIN from the installed prompt; false when there is none or it gives none.
bool ask_pin(const std::string& token, SecureBytes& pin) {
    // Called on a copy with the mutex released: a prompt may wait long for its user, and one that
    // called set_pin_prompt under the lock would deadlock.
    PinPrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_prompt_mutex);
        prompt = g_prompt;
    }
    return prompt && prompt(token, pin);
}

} // namespace

void set_pin_prompt(PinPrompt prompt, PinPromptReady ready) {
    std::lock_guard<std::mutex> lock(g_prompt_mutex);
    g_prompt = std::move(prompt);
    g_ready = std::move(ready);
}

bool can_ask_pin() {
    PinPromptReady ready;
    {
        std::lock_guard<std::mutex> lock(g_prompt_mutex);
        if (!g_prompt)
            return false;
        ready = g_ready;
    }
    return !ready || ready();
}

// Tests presence only: a pin-source that cannot be read still counts, as does a variable set to
// nothing.
bool pin_given(P11KitUri* uri) {
    return p11_kit_uri_get_pin_value(uri) != nullptr ||
           p11_kit_uri_get_pin_source(uri) != nullptr ||
           std::getenv(kTokenPinVariable) != nullptr;
}

Reason find_pin(P11KitUri* uri, const std::string& token, const std::string& shown,
                SecureBytes& pin, bool named) {
    if (!named) {
        if (ask_pin(token, pin))
            return {};
        return Reason("%1: the token %2 needs its PIN, and there is no terminal to ask it on; a "
                      "PIN in the URI or in VARNOLT_PKCS11_PIN goes only to the one token named",
                      {shown, quoted_owner_text(token)});
    }
    if (const char* value = p11_kit_uri_get_pin_value(uri)) {
        pin.assign(value, value + std::strlen(value));
        return {};
    }
    // Once a pin-source is present, failing to read it ends the search; neither the environment
    // nor the prompt is tried.
    if (const char* source = p11_kit_uri_get_pin_source(uri)) {
        std::string path = source;
        // "file:/run/pin" becomes "/run/pin", since the callback opens a plain path.
        if (path.compare(0, 5, "file:") == 0)
            path.erase(0, 5);
        std::unique_ptr<P11KitPin, PinUnref> read(p11_kit_pin_file_callback(
            path.c_str(), uri, token.c_str(), P11_KIT_PIN_FLAGS_USER_LOGIN, nullptr));
        if (!read)
            return Reason("%1: cannot read the PIN from pin-source %2", {shown, path});
        size_t length = 0;
        const unsigned char* value = p11_kit_pin_get_value(read.get(), &length);
        // The bytes belong to `read`, so they are copied before it is released.
        pin.assign(value, value + length);
        // A PIN file's line end is not part of the PIN.
        while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r'))
            pin.pop_back();
        return {};
    }
    if (const char* value = std::getenv(kTokenPinVariable)) {
        pin.assign(value, value + std::strlen(value));
        return {};
    }
    if (ask_pin(token, pin))
        return {};
    return Reason("%1: the token %2 needs its PIN: give pin-value or pin-source in the URI, set "
                  "VARNOLT_PKCS11_PIN, or run on a terminal to be asked",
                  {shown, quoted_owner_text(token)});
}

} // namespace varnolt::keys
