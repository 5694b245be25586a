#include "keys/token_list.h"

#include "common/failure_reason.h"
#include "keys/token_modules.h"

#include <cstring>

namespace varnolt::keys {
namespace {

bool flag_attribute(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    CK_ATTRIBUTE_TYPE type, bool& value) {
    Bytes bytes;
    if (!read_attribute(module, session, object, type, bytes) || bytes.size() != sizeof(CK_BBOOL))
        return false;
    value = bytes[0] != CK_FALSE;
    return true;
}

// The modulus's size in bits: from the modulus itself, else CKA_MODULUS_BITS.
uint32_t modulus_bits(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                      CK_OBJECT_HANDLE object) {
    Bytes bytes;
    if (read_attribute(module, session, object, CKA_MODULUS, bytes)) {
        size_t first = 0;
        while (first < bytes.size() && bytes[first] == 0)
            ++first;
        if (first == bytes.size())
            return 0;
        uint32_t bits = uint32_t(bytes.size() - first - 1) * 8;
        for (uint8_t top = bytes[first]; top != 0; top >>= 1)
            ++bits;
        return bits;
    }
    if (read_attribute(module, session, object, CKA_MODULUS_BITS, bytes) &&
        bytes.size() == sizeof(CK_ULONG)) {
        CK_ULONG bits = 0;
        std::memcpy(&bits, bytes.data(), sizeof bits);
        return uint32_t(bits);
    }
    return 0;
}

// The RSA key objects of `object_class` the session sees.
std::vector<CK_OBJECT_HANDLE> rsa_objects(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                          CK_OBJECT_CLASS object_class) {
    CK_KEY_TYPE type = CKK_RSA;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &object_class, sizeof object_class},
                             {CKA_KEY_TYPE, &type, sizeof type}};
    std::vector<CK_OBJECT_HANDLE> found;
    if (module->C_FindObjectsInit(session, search, 2) != CKR_OK)
        return found;
    CK_OBJECT_HANDLE batch[64];
    CK_ULONG count = 0;
    while (module->C_FindObjects(session, batch, 64, &count) == CKR_OK && count > 0)
        found.insert(found.end(), batch, batch + count);
    module->C_FindObjectsFinal(session);
    return found;
}

void list_keys(const Token& token, CK_SESSION_HANDLE session, CK_OBJECT_CLASS object_class,
               ListedToken& listed) {
    CK_FUNCTION_LIST* module = token.module;
    for (CK_OBJECT_HANDLE object : rsa_objects(module, session, object_class)) {
        ListedKey key{};
        key.private_key = object_class == CKO_PRIVATE_KEY;
        Bytes label;
        Bytes id;
        if (read_attribute(module, session, object, CKA_LABEL, label))
            key.label.assign(label.begin(), label.end());
        (void)read_attribute(module, session, object, CKA_ID, id);
        key.uri = object_uri(token.info, key.label, id);
        key.bits = modulus_bits(module, session, object);
        if (key.private_key) {
            (void)flag_attribute(module, session, object, CKA_SIGN, key.sign);
            key.extractable_known =
                flag_attribute(module, session, object, CKA_EXTRACTABLE, key.extractable);
        }
        listed.keys.push_back(std::move(key));
    }
}

ListedToken list_token(const Token& token, bool log_in) {
    const CK_TOKEN_INFO& info = token.info;
    ListedToken listed{};
    listed.label = label_of(info);
    listed.manufacturer = padded_text(info.manufacturerID, sizeof info.manufacturerID);
    listed.model = padded_text(info.model, sizeof info.model);
    listed.serial = padded_text(info.serialNumber, sizeof info.serialNumber);
    listed.initialized = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    listed.login_required = (info.flags & CKF_LOGIN_REQUIRED) != 0;
    listed.pin_locked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
    if (!listed.initialized)
        return listed;
    CK_SESSION_HANDLE session = 0;
    if (const CK_RV rv =
            token.module->C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        rv != CKR_OK) {
        listed.problem = "cannot open a session: " + rv_text(rv);
        return listed;
    }
    listed.private_keys_listed = !listed.login_required;
    if (listed.login_required && log_in) {
        UriPtr uri(p11_kit_uri_new());
        if (uri) {
            *p11_kit_uri_get_token_info(uri.get()) = info;
            const std::string shown = object_uri(info, {}, {});
            clear_failure_reason();
            listed.private_keys_listed = log_in_to_token(token, session, uri.get(), shown);
            if (!listed.private_keys_listed)
                listed.problem = take_failure_reason();
        }
    }
    list_keys(token, session, CKO_PUBLIC_KEY, listed);
    if (listed.private_keys_listed)
        list_keys(token, session, CKO_PRIVATE_KEY, listed);
    token.module->C_CloseSession(session);
    return listed;
}

// A started module's tokens, or what it said when it reaches none.
void list_module(CK_FUNCTION_LIST* module, bool log_in, ListedModule& listed) {
    const ModuleSlots slots = token_slots(module);
    if (slots.present.empty())
        listed.no_token = slots.none;
    for (CK_SLOT_ID slot : slots.present) {
        Token token{module, slot, {}};
        if (module->C_GetTokenInfo(slot, &token.info) == CKR_OK)
            listed.tokens.push_back(list_token(token, log_in));
    }
}

} // namespace

TokenListing list_tokens(const char* module_path, bool log_in) {
    TokenListing listing;
    listing.logged_in = log_in;
    if (module_path != nullptr) {
        ListedModule listed{};
        listed.name = module_path;
        std::string problem;
        CK_FUNCTION_LIST* module = load_module_file(module_path, problem);
        if (module == nullptr) {
            listed.problem = "cannot be loaded: " + problem;
        } else if (const CK_RV rv = p11_kit_module_initialize(module); rv != CKR_OK) {
            listed.problem = "did not start: " + rv_text(rv);
            p11_kit_module_release(module);
        } else {
            listed.usable = true;
            list_module(module, log_in, listed);
            p11_kit_module_finalize(module);
            p11_kit_module_release(module);
        }
        listing.modules.push_back(std::move(listed));
        return listing;
    }
    // Each configured module started on its own, so one that fails is named
    // with its reason and the others are still listed.
    CK_FUNCTION_LIST** modules = p11_kit_modules_load(nullptr, 0);
    for (CK_FUNCTION_LIST** m = modules; m != nullptr && *m != nullptr; ++m) {
        ListedModule listed{};
        if (char* name = p11_kit_module_get_name(*m)) {
            listed.name = name;
            std::free(name);
        }
        if (char* file = p11_kit_module_get_filename(*m)) {
            listed.name += listed.name.empty() ? file : std::string(" (") + file + ")";
            std::free(file);
        }
        if (const CK_RV rv = p11_kit_module_initialize(*m); rv != CKR_OK) {
            listed.problem = "did not start: " + rv_text(rv);
        } else {
            listed.usable = true;
            list_module(*m, log_in, listed);
            p11_kit_module_finalize(*m);
        }
        listing.modules.push_back(std::move(listed));
    }
    if (modules != nullptr)
        p11_kit_modules_release(modules);
    return listing;
}

} // namespace varnolt::keys
