/*
 * Loads and starts PKCS #11 modules through p11-kit, finds which of their slots hold an
 * initialised token, and picks the single token a URI names. Modules owns what it loads, and the
 * function list pointers it hands out, also kept in Token, are usable only while it lives.
 * find_one_token walks that list, asks token_slots for the slots of each module that matches, and
 * filters by the URI. Along the way it gathers the labels and refusals its error sentence needs.
 * The remaining helpers turn fixed-width fields, result codes and attributes into strings and
 * bytes.
 */
#include "keys/token_modules.h"

#include "common/file_io.h"
#include "common/shown_text.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace varnolt::keys {

void UriFree::operator()(P11KitUri* uri) const noexcept {
    // The pointer leads into the URI's own buffer, so the wipe has to come before the free.
    // OPENSSL_cleanse is used because a plain memset just before a free may be optimised away.
    if (const char* pin = p11_kit_uri_get_pin_value(uri))
        OPENSSL_cleanse(const_cast<char*>(pin), std::strlen(pin));
    p11_kit_uri_free(uri);
}

std::string rv_text(CK_RV rv) {
    // Some result codes have no text in p11-kit, and a std::string must not be built from null.
    const char* text = p11_kit_strerror(rv);
    return text != nullptr ? text : "error " + std::to_string(rv);
}

std::string padded_text(const CK_UTF8CHAR* text, size_t size) {
    // The field has no terminating zero, so its size bounds the copy. A 32-byte label holding "ab"
    // and 30 blanks becomes "ab", and an all-blank one becomes empty. Blanks inside the text stay.
    std::string value(reinterpret_cast<const char*>(text), size);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.pop_back();
    return value;
}

std::string label_of(const CK_TOKEN_INFO& info) {
    return padded_text(info.label, sizeof info.label);
}

std::string module_name(CK_FUNCTION_LIST* module) {
    std::string name;
    // Both p11-kit calls return an allocated string that the caller must free. The module's own
    // name is asked for only when there is no file name.
    if (char* file = p11_kit_module_get_filename(module)) {
        name = file;
        std::free(file);
    } else if (char* own = p11_kit_module_get_name(module)) {
        name = own;
        std::free(own);
    }
    return name.empty() ? std::string("a PKCS #11 module") : "the PKCS #11 module " + name;
}

namespace {

// What a path names when it is not a regular file; empty when it is one.
std::string not_a_module_file(const std::string& path) {
    Reason why;
    const FileKind kind = file_kind(path, why);
    switch (kind) {
    case FileKind::Regular:
        return {};
    case FileKind::Missing:
        return "it does not exist";
    case FileKind::Unreadable:
        // Only this case uses the reason file_kind filled in; the others are described by the kind
        // alone.
        return why.text();
    case FileKind::Folder:
    case FileKind::Fifo:
    case FileKind::Device:
    case FileKind::Socket:
        break;
    }
    return std::string("it is ") + file_kind_name(kind) + ", not a regular file";
}

} // namespace

CK_FUNCTION_LIST* load_module_file(const std::string& path, std::string& problem) {
    // The path is made absolute here so that the file checked is the very file loaded. "x.so"
    // becomes VARNOLT_P11_MODULE_DIR "/x.so", while "/opt/x.so" stays as it is.
    const std::string file = !path.empty() && path.front() == '/'
                                 ? path
                                 : std::string(VARNOLT_P11_MODULE_DIR) + "/" + path;
    problem = not_a_module_file(file);
    if (!problem.empty()) {
        // Callers quote the path as the user gave it, so the full path is added only when the
        // module folder was put in front of it.
        if (file != path)
            problem = file + ": " + problem;
        return nullptr;
    }
    CK_FUNCTION_LIST* module = p11_kit_module_load(file.c_str(), 0);
    if (module == nullptr) {
        // p11-kit keeps only the message of its latest failure, so it is read before any other
        // p11-kit call.
        const char* why = p11_kit_message();
        problem = why != nullptr ? why : "p11-kit gave no reason";
    }
    return module;
}

Modules::~Modules() {
    // A module must be finalised while it is still loaded, so release comes second. A failed load
    // leaves both pointers null, and then nothing is undone.
    if (single_ != nullptr) {
        p11_kit_module_finalize(single_);
        p11_kit_module_release(single_);
    }
    if (configured_ != nullptr)
        p11_kit_modules_finalize_and_release(configured_);
}

Reason Modules::load(const char* module_path, const std::string& shown) {
    if (module_path != nullptr) {
        std::string problem;
        single_ = load_module_file(module_path, problem);
        if (single_ == nullptr)
            return Reason("%1: cannot load the PKCS #11 module %2: %3",
                          {shown, module_path, problem});
        const CK_RV rv = p11_kit_module_initialize(single_);
        if (rv != CKR_OK) {
            // The module was loaded but did not start, so it is released without being finalised.
            // Clearing single_ keeps the destructor from finalising and releasing it again.
            p11_kit_module_release(single_);
            single_ = nullptr;
            return Reason("%1: the PKCS #11 module %2 did not start: %3",
                          {shown, module_path, rv_text(rv)});
        }
        list_.push_back(single_);
        return {};
    }
    configured_ = p11_kit_modules_load_and_initialize(0);
    // p11-kit ends the array with a null entry, and the array itself is null when loading failed.
    // Both cases give an empty list and the reason below.
    for (CK_FUNCTION_LIST** m = configured_; m != nullptr && *m != nullptr; ++m)
        list_.push_back(*m);
    if (list_.empty())
        return Reason("%1: no PKCS #11 module is configured with p11-kit; name one with "
                      "module-path=",
                      {shown});
    return {};
}

ModuleSlots token_slots(CK_FUNCTION_LIST* module) {
    ModuleSlots result;
    CK_ULONG count = 0;
    // The first call, with a null buffer, only asks for the count; the second fills the buffer.
    // With no slots the second call is skipped.
    CK_RV rv = module->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    if (rv == CKR_OK && count > 0)
        rv = module->C_GetSlotList(CK_TRUE, slots.data(), &count);
    if (rv != CKR_OK) {
        result.none = "C_GetSlotList failed: " + rv_text(rv);
        return result;
    }
    // The second call writes back how many slots it filled, which is fewer if a token was removed
    // between the calls. Without the resize, leftover zeros would pass for slot 0.
    slots.resize(count);
    result.present = slots;
    if (slots.empty()) {
        result.none = "it has no slot with a token in it";
        return result;
    }
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info;
        if (module->C_GetTokenInfo(slot, &info) == CKR_OK &&
            (info.flags & CKF_TOKEN_INITIALIZED) != 0)
            result.slots.push_back(slot);
    }
    // With three tokens present and none usable this reads "none of its 3 tokens is initialised";
    // a single one gets its own wording.
    if (result.slots.empty())
        result.none = slots.size() == 1 ? "its only token is not initialised"
                                        : "none of its " + std::to_string(slots.size()) +
                                              " tokens is initialised";
    return result;
}

TokenSearch find_one_token(const Modules& modules, P11KitUri* uri, const std::string& shown,
                           Token& token, Reason& why) {
    // All matches are collected before deciding, since a second match, even in another module,
    // makes the URI ambiguous. The caller's token is written only when there is exactly one.
    std::vector<Token> found;
    std::string present;  // every token's label, for the message
    std::string no_token; // each module that reaches none, and what it said
    const CK_SLOT_ID wanted_slot = p11_kit_uri_get_slot_id(uri);
    for (CK_FUNCTION_LIST* module : modules.list()) {
        CK_INFO module_info;
        // A module the URI rules out is passed over without a word, so the error speaks only of
        // modules that could have held the token.
        if (module->C_GetInfo(&module_info) != CKR_OK ||
            !p11_kit_uri_match_module_info(uri, &module_info))
            continue;
        const ModuleSlots slots = token_slots(module);
        if (slots.slots.empty()) {
            no_token += (no_token.empty() ? "" : "; ") + module_name(module) +
                        " reaches no token: " + slots.none;
            continue;
        }
        for (CK_SLOT_ID slot : slots.slots) {
            CK_SLOT_INFO slot_info;
            CK_TOKEN_INFO info;
            if (module->C_GetSlotInfo(slot, &slot_info) != CKR_OK ||
                module->C_GetTokenInfo(slot, &info) != CKR_OK)
                continue;
            // The label is noted before the slot and token filters, so that a failed search can
            // show the user the tokens that were there but did not match.
            present += (present.empty() ? "" : ", ") + quoted_owner_text(label_of(info));
            // p11-kit gives a slot id of -1 when the URI names no slot, and then slots are not
            // filtered by number. With slot-id=2 in the URI, only slot 2 goes on to the attribute
            // match.
            if (wanted_slot != CK_SLOT_ID(-1) && wanted_slot != slot)
                continue;
            if (p11_kit_uri_match_slot_info(uri, &slot_info) &&
                p11_kit_uri_match_token_info(uri, &info))
                found.push_back({module, slot, info});
        }
    }
    if (found.size() == 1) {
        token = found.front();
        return TokenSearch::Found;
    }
    if (found.size() > 1) {
        why = Reason("%1: %2 tokens match (%3); name one with token=",
                     {shown, std::to_string(found.size()), present});
        return TokenSearch::Several;
    }
    // What each module that reaches no token said is its own sentence.
    if (present.empty())
        why = no_token.empty() ? Reason("%1: no module matches the URI", {shown})
                               : Reason("%1: %2", {shown, no_token});
    else
        why = no_token.empty()
                  ? Reason("%1: no token matches (tokens present: %2)", {shown, present})
                  : Reason("%1: no token matches (tokens present: %2); %3",
                           {shown, present, no_token});
    return TokenSearch::None;
}

std::string object_uri(const CK_TOKEN_INFO& token, const std::string& label, const Bytes& id) {
    UriPtr uri(p11_kit_uri_new());
    if (!uri)
        return {};
    *p11_kit_uri_get_token_info(uri.get()) = token;
    // CK_ATTRIBUTE has no const value pointer, hence the casts. An empty id or label is left out,
    // because setting it would put an empty attribute in the URI instead of none.
    CK_ATTRIBUTE id_attribute = {CKA_ID, const_cast<uint8_t*>(id.data()), id.size()};
    if (!id.empty())
        p11_kit_uri_set_attribute(uri.get(), &id_attribute);
    CK_ATTRIBUTE label_attribute = {CKA_LABEL, const_cast<char*>(label.data()), label.size()};
    if (!label.empty())
        p11_kit_uri_set_attribute(uri.get(), &label_attribute);
    char* text = nullptr;
    // Formatting for an object on a token is what leaves out the module and PIN parts. On failure
    // the result is an empty string, as it is when the URI cannot be allocated.
    if (p11_kit_uri_format(uri.get(), P11_KIT_URI_FOR_OBJECT_ON_TOKEN, &text) != P11_KIT_URI_OK)
        return {};
    std::string formatted = text;
    std::free(text);
    return formatted;
}

bool read_attribute(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    CK_ATTRIBUTE_TYPE type, Bytes& value) {
    // A null value pointer makes the token report the length only; the buffer is then sized to it
    // and the value fetched.
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    // A token may mark a withheld attribute with this length instead of an error. It is the
    // largest CK_ULONG, so it has to be caught before the resize.
    if (module->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return false;
    value.resize(attribute.ulValueLen);
    attribute.pValue = value.data();
    // If this second call fails, the buffer has already been resized, so callers must go by the
    // result and not by the contents of value.
    return module->C_GetAttributeValue(session, object, &attribute, 1) == CKR_OK;
}

} // namespace varnolt::keys
