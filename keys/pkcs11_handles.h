#pragma once

// PKCS #11 handles held as common/ossl.h holds OpenSSL's objects: a session
// has one owner, which closes it on every way out (an error, an exception
// while keys are listed), and objects are found by one search.
#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace varnolt::keys {

// An open session with a token; closed when its owner goes.
class Pkcs11Session {
  public:
    Pkcs11Session() = default;
    // Opens a session on `slot` with `flags` (CKF_SERIAL_SESSION is always
    // added); empty when the token refuses, with its answer in `rv`.
    Pkcs11Session(CK_FUNCTION_LIST* module, CK_SLOT_ID slot, CK_FLAGS flags, CK_RV& rv);
    ~Pkcs11Session() { close(); }
    Pkcs11Session(Pkcs11Session&& other) noexcept { *this = std::move(other); }
    Pkcs11Session& operator=(Pkcs11Session&& other) noexcept;
    Pkcs11Session(const Pkcs11Session&) = delete;
    Pkcs11Session& operator=(const Pkcs11Session&) = delete;

    explicit operator bool() const { return module_ != nullptr; }
    [[nodiscard]] CK_FUNCTION_LIST* module() const { return module_; }
    [[nodiscard]] CK_SESSION_HANDLE get() const { return handle_; }
    // Logs the user out of the session (the token's login of every session
    // of this process with it), then closes it.
    void log_out_and_close();
    void close();

  private:
    CK_FUNCTION_LIST* module_ = nullptr;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

// What a search found: up to the number asked for; `rv` the token's answer
// when it failed (then `objects` holds what came before the failure).
struct FoundObjects {
    std::vector<CK_OBJECT_HANDLE> objects;
    CK_RV rv = CKR_OK;
};

// The objects the session sees that hold every attribute of `search`, up to
// `most`; the search is always ended (C_FindObjectsFinal), whatever happened.
[[nodiscard]] FoundObjects find_objects(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                        const std::vector<CK_ATTRIBUTE>& search,
                                        size_t most = std::numeric_limits<size_t>::max());

} // namespace varnolt::keys
