/*
 * Keeps a PKCS #11 session tied to one owner and runs object searches from start to end. A
 * non-null module pointer is the sign of an open session, so closing, moving and logging out all
 * test or clear it.
 */
#include "keys/pkcs11_handles.h"

#include <algorithm>
#include <utility>

namespace varnolt::keys {

Pkcs11Session::Pkcs11Session(CK_FUNCTION_LIST* module, CK_SLOT_ID slot, CK_FLAGS flags,
                             CK_RV& rv) {
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    // PKCS #11 requires the serial flag on every session, so callers need not pass it.
    rv = module->C_OpenSession(slot, flags | CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
    if (rv == CKR_OK) {
        module_ = module;
        handle_ = handle;
    }
}

Pkcs11Session& Pkcs11Session::operator=(Pkcs11Session&& other) noexcept {
    if (this != &other) {
        close();
        // Emptying the source keeps its destructor from closing the handle that now belongs here.
        module_ = std::exchange(other.module_, nullptr);
        handle_ = std::exchange(other.handle_, CK_INVALID_HANDLE);
    }
    return *this;
}

void Pkcs11Session::log_out_and_close() {
    // The logout needs a live session handle, so it must come before close().
    if (module_ != nullptr)
        module_->C_Logout(handle_);
    close();
}

void Pkcs11Session::close() {
    if (module_ != nullptr)
        module_->C_CloseSession(handle_);
    module_ = nullptr;
    handle_ = CK_INVALID_HANDLE;
}

FoundObjects find_objects(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                          const std::vector<CK_ATTRIBUTE>& search, size_t most) {
    FoundObjects found;
    found.rv = module->C_FindObjectsInit(session, const_cast<CK_ATTRIBUTE*>(search.data()),
                                         CK_ULONG(search.size()));
    // No search was started, so there is none to end.
    if (found.rv != CKR_OK)
        return found;
    CK_OBJECT_HANDLE batch[64];
    while (found.objects.size() < most) {
        // With `most` at 100, the first round asks for 64 handles and the second for 36.
        const CK_ULONG wanted = CK_ULONG(std::min(sizeof batch / sizeof batch[0],
                                                  most - found.objects.size()));
        CK_ULONG count = 0;
        found.rv = module->C_FindObjects(session, batch, wanted, &count);
        if (found.rv != CKR_OK || count == 0)
            break;
        // Guards against a module that reports more handles than it was asked for, which would
        // read past the batch.
        found.objects.insert(found.objects.end(), batch, batch + std::min(count, wanted));
    }
    module->C_FindObjectsFinal(session);
    return found;
}

} // namespace varnolt::keys
