/*
 * Builds a listing of PKCS #11 modules, the tokens each one reaches and the RSA keys on them.
 * list_tokens checks the optional URI, starts either one module or the configured ones, and has
 * find_tokens collect the matching tokens into entries that run parallel to listing.modules. Once
 * those are all known, list_token visits each token, logs in where asked and reads its keys
 * through list_keys. The order matters because where a PIN may go depends on how many tokens need
 * a login. Failures to start a module, open a session or log in are noted beside the module or
 * token concerned, and the rest is still listed.
 */
#include "keys/token_list.h"

#include "keys/pkcs11_handles.h"
#include "keys/token_key.h"
#include "keys/token_login.h"
#include "keys/token_modules.h"

#include <cstring>

namespace varnolt::keys {
namespace {

// Reads a one-byte CK_BBOOL, taking any nonzero byte as true. On a false return, for an unreadable
// attribute or one of another size, `value` keeps what the caller had in it, so initialise it
// first.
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
        // An empty or all-zero modulus has no top byte to measure, and the subtraction below would
        // wrap around.
        if (first == bytes.size())
            return 0;
        // Whole bytes below the top one count 8 bits each, then the loop adds the top byte's own.
        // For 257 bytes starting 00 C0, first is 1, so 255 * 8 = 2040, and C0 adds 8 to give 2048;
        // a top byte of 01 would give 2041.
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
    // The search template points at this local and at the by-value parameter, so both must outlive
    // the find_objects call.
    CK_KEY_TYPE type = CKK_RSA;
    return find_objects(module, session,
                        {{CKA_CLASS, &object_class, sizeof object_class},
                         {CKA_KEY_TYPE, &type, sizeof type}})
        .objects;
}

// Appends one ListedKey for each RSA object of the class. An attribute that cannot be read leaves
// its field at the default instead of dropping the key from the list.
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
            // Tells a token that answered "not extractable" from one that gave no usable answer;
            // key.extractable is false in both cases.
            key.extractable_known =
                flag_attribute(module, session, object, CKA_EXTRACTABLE, key.extractable);
        }
        listed.keys.push_back(std::move(key));
    }
}

// `named` marks the one token that a PIN from the URI or the environment may go to, and `given` is
// null when no URI limits the listing. The fields taken from token.info are filled first, so the
// early returns still describe the token.
ListedToken list_token(const Token& token, bool log_in, bool named, P11KitUri* given) {
    const CK_TOKEN_INFO& info = token.info;
    ListedToken listed{};
    listed.uri = object_uri(info, {}, {});
    listed.label = label_of(info);
    listed.manufacturer = padded_text(info.manufacturerID, sizeof info.manufacturerID);
    listed.model = padded_text(info.model, sizeof info.model);
    listed.serial = padded_text(info.serialNumber, sizeof info.serialNumber);
    listed.initialized = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    listed.login_required = (info.flags & CKF_LOGIN_REQUIRED) != 0;
    listed.pin_locked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
    // An uninitialised token is listed by its description alone, with no session, no keys and no
    // problem noted.
    if (!listed.initialized)
        return listed;
    CK_RV rv = CKR_OK;
    // Closed on every way out, an exception while the keys are read too.
    const Pkcs11Session owned(token.module, token.slot, 0, rv);
    if (!owned) {
        listed.problem = Reason("cannot open a session: %1", {rv_text(rv)});
        return listed;
    }
    const CK_SESSION_HANDLE session = owned.get();
    // True at once for a token that needs no login; otherwise it turns true only after a login
    // that succeeded.
    listed.private_keys_listed = !listed.login_required;
    if (listed.login_required && log_in) {
        if (!named && !can_ask_pin()) {
            // Nothing may be sent to it, and nobody can be asked.
            listed.pin_withheld = true;
            listed.problem = Reason("not logged in: a PIN in the URI or in VARNOLT_PKCS11_PIN "
                                    "goes only to the one token named, and there is no terminal "
                                    "to ask this token's PIN on");
        } else {
            // Without a query URI the login gets one made here, holding just this token's info and
            // therefore no PIN attribute.
            UriPtr own(p11_kit_uri_new());
            if (own) {
                *p11_kit_uri_get_token_info(own.get()) = info;
                listed.problem = log_in_to_token(
                    token, session, given != nullptr ? given : own.get(), listed.uri, named);
                listed.private_keys_listed = listed.problem.empty();
            }
        }
    }
    // Public keys are listed even when the login failed or was withheld; private ones wait for
    // private_keys_listed.
    list_keys(token, session, CKO_PUBLIC_KEY, listed);
    if (listed.private_keys_listed)
        list_keys(token, session, CKO_PRIVATE_KEY, listed);
    return listed;
}

// A module of the listing: started (null when it could not be) and its
// tokens that the URI matches, found before any login.
struct ModuleEntry {
    // Set only for a module that started, because the cleanup in list_tokens finalises every
    // non-null one. The tokens keep using this pointer, so they must not be used after that
    // cleanup.
    CK_FUNCTION_LIST* module = nullptr;
    std::vector<Token> tokens;
};

// The tokens of a started module that `given` (when not null) matches;
// notes in `listed` when the module reaches none.
void find_tokens(CK_FUNCTION_LIST* module, P11KitUri* given, ModuleEntry& entry,
                 ListedModule& listed) {
    // Recorded before the early return below: a module the URI does not match has been started as
    // well and still needs finalising.
    entry.module = module;
    if (given != nullptr) {
        CK_INFO module_info;
        // Leaving here keeps both tokens and no_token empty, which is how list_tokens later
        // recognises a module to leave out.
        if (module->C_GetInfo(&module_info) != CKR_OK ||
            !p11_kit_uri_match_module_info(given, &module_info))
            return;
    }
    const ModuleSlots slots = token_slots(module);
    if (slots.present.empty())
        listed.no_token = slots.none;
    // p11-kit gives -1 for a URI without a slot-id, so that value means any slot will do.
    const CK_SLOT_ID wanted_slot =
        given != nullptr ? p11_kit_uri_get_slot_id(given) : CK_SLOT_ID(-1);
    for (CK_SLOT_ID slot : slots.present) {
        Token token{module, slot, {}};
        if (module->C_GetTokenInfo(slot, &token.info) != CKR_OK)
            continue;
        if (given != nullptr) {
            CK_SLOT_INFO slot_info;
            // The order of these tests counts: C_GetSlotInfo has to fill slot_info before the
            // match reads it.
            if ((wanted_slot != CK_SLOT_ID(-1) && wanted_slot != slot) ||
                module->C_GetSlotInfo(slot, &slot_info) != CKR_OK ||
                !p11_kit_uri_match_slot_info(given, &slot_info) ||
                !p11_kit_uri_match_token_info(given, &token.info))
                continue;
        }
        entry.tokens.push_back(token);
    }
}

// An uninitialised token does not count, since list_token returns before any login to it.
bool needs_login(const Token& token) {
    return (token.info.flags & CKF_TOKEN_INITIALIZED) != 0 &&
           (token.info.flags & CKF_LOGIN_REQUIRED) != 0;
}

// The URI the listing is limited to, or why it cannot be used.
bool parse_query_uri(const char* text, UriPtr& uri, Reason& problem) {
    const std::string shown = token_uri_shown(text);
    uri.reset(p11_kit_uri_new());
    if (!uri)
        return false;
    const int parsed = p11_kit_uri_parse(text, P11KitUriType(P11_KIT_URI_FOR_ANY), uri.get());
    if (parsed != P11_KIT_URI_OK) {
        problem = Reason(kUnusableUriWords, {shown, p11_kit_uri_message(parsed)});
        return false;
    }
    if (p11_kit_uri_any_unrecognized(uri.get())) {
        problem = Reason("%1: the URI has an attribute this program does not know; it would "
                         "match no token",
                         {shown});
        return false;
    }
    // These are the object=, id= and type= attributes. Token matching does not look at them, so
    // they are refused here instead of being silently ignored.
    for (CK_ATTRIBUTE_TYPE type : {CKA_LABEL, CKA_ID, CKA_CLASS}) {
        if (p11_kit_uri_get_attribute(uri.get(), type) != nullptr) {
            problem = Reason("%1: the URI names a key (object=, id= or type=); give a token's "
                             "URI, such as pkcs11:token=LABEL",
                             {shown});
            return false;
        }
    }
    return true;
}

} // namespace

TokenListing list_tokens(const TokenQuery& query) {
    TokenListing listing;
    // Records that a login was asked for, not that one succeeded; each token's private_keys_listed
    // and problem tell the outcome.
    listing.logged_in = query.log_in;
    UriPtr given;
    const char* module_path = query.module_path;
    if (query.uri != nullptr) {
        if (!parse_query_uri(query.uri, given, listing.problem)) {
            listing.status = TokenListStatus::UriRefused;
            return listing;
        }
        if (const char* path = p11_kit_uri_get_module_path(given.get())) {
            // The paths are compared as text, so two spellings of one file count as two modules.
            if (module_path != nullptr && std::strcmp(module_path, path) != 0) {
                listing.status = TokenListStatus::UriRefused;
                listing.problem =
                    Reason("%1: the URI's module-path and --module name two modules; give one",
                           {token_uri_shown(query.uri)});
                return listing;
            }
            // The string belongs to `given`, which has to stay alive while module_path is in use.
            module_path = path;
        }
    }

    // Every module started and its tokens found first: whether a token is
    // the one named depends on all the others.
    // Finalised and released on every way out, an exception included.
    struct Started {
        std::vector<ModuleEntry> entries;
        CK_FUNCTION_LIST* single = nullptr;
        CK_FUNCTION_LIST** configured = nullptr;
        ~Started() {
            // Each started module is finalised before its handle is released. Those that failed to
            // start have a null entry and are only released.
            for (const ModuleEntry& entry : entries)
                if (entry.module != nullptr)
                    p11_kit_module_finalize(entry.module);
            if (single != nullptr)
                p11_kit_module_release(single);
            if (configured != nullptr)
                p11_kit_modules_release(configured);
        }
    } started;
    // References, so that what is stored through these names is what the destructor of `started`
    // cleans up.
    std::vector<ModuleEntry>& entries = started.entries;
    CK_FUNCTION_LIST*& single = started.single;
    CK_FUNCTION_LIST**& configured = started.configured;
    if (module_path != nullptr) {
        ListedModule listed{};
        listed.name = module_path;
        ModuleEntry entry;
        std::string problem;
        single = load_module_file(module_path, problem);
        if (single == nullptr) {
            listed.problem = Reason("cannot be loaded: %1", {problem});
        } else if (const CK_RV rv = p11_kit_module_initialize(single); rv != CKR_OK) {
            listed.problem = Reason("did not start: %1", {rv_text(rv)});
            p11_kit_module_release(single);
            // Cleared after the release so that the destructor does not release it a second time.
            single = nullptr;
        } else {
            listed.usable = true;
            find_tokens(single, given.get(), entry, listed);
        }
        // Pushed even when the module failed, and together with its entry: the two vectors must
        // keep the same length and order.
        listing.modules.push_back(std::move(listed));
        entries.push_back(std::move(entry));
    } else {
        // Each configured module started on its own, so one that fails is
        // named with its reason and the others are still listed.
        configured = p11_kit_modules_load(nullptr, 0);
        for (CK_FUNCTION_LIST** m = configured; m != nullptr && *m != nullptr; ++m) {
            ListedModule listed{};
            ModuleEntry entry;
            if (char* name = p11_kit_module_get_name(*m)) {
                listed.name = name;
                std::free(name);
            }
            if (char* file = p11_kit_module_get_filename(*m)) {
                // A module with both reads "name (file)"; one without a name is shown by its file
                // alone.
                listed.name += listed.name.empty() ? file : std::string(" (") + file + ")";
                std::free(file);
            }
            if (const CK_RV rv = p11_kit_module_initialize(*m); rv != CKR_OK) {
                listed.problem = Reason("did not start: %1", {rv_text(rv)});
            } else {
                listed.usable = true;
                find_tokens(*m, given.get(), entry, listed);
            }
            listing.modules.push_back(std::move(listed));
            entries.push_back(std::move(entry));
        }
    }

    // The count must be complete before the first login. With two matching tokens that need one,
    // neither is `named`; with one that does and one that does not, the first is.
    size_t needing_login = 0;
    for (const ModuleEntry& entry : entries)
        for (const Token& token : entry.tokens)
            needing_login += needs_login(token) ? 1 : 0;
    for (size_t i = 0; i < entries.size(); ++i)
        for (const Token& token : entries[i].tokens)
            listing.modules[i].tokens.push_back(list_token(
                token, query.log_in, needing_login == 1 && needs_login(token), given.get()));

    if (given) {
        // A URI lists its tokens only: a module that reaches others is left
        // out; one that failed or reaches no token is still told.
        std::vector<ListedModule> kept;
        // Runs after the loop above, which pairs modules and entries by index; dropping modules
        // earlier would attach tokens to the wrong module.
        for (ListedModule& listed : listing.modules)
            if (!listed.usable || !listed.tokens.empty() || !listed.no_token.empty())
                kept.push_back(std::move(listed));
        listing.modules = std::move(kept);
    }
    return listing;
}

} // namespace varnolt::keys
