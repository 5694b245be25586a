#pragma once

// The PKCS #11 modules p11-kit loads and the tokens they reach, shared by
// the keys on tokens, key generation on a token and the token listing. One
// place decides which token a URI names, and says why when none or several
// do, or when a module reaches no token at all.
#include "common/bytes.h"
#include "common/reason.h"

#include <p11-kit/p11-kit.h>
#include <p11-kit/uri.h>

#include <memory>
#include <string>
#include <vector>

namespace varnolt::keys {

struct UriFree {
    // The URI holds pin-value as a plain copy of its own: wiped before
    // p11-kit frees it.
    void operator()(P11KitUri* uri) const noexcept;
};
using UriPtr = std::unique_ptr<P11KitUri, UriFree>;

// p11-kit's name for a PKCS #11 result, or "error N".
[[nodiscard]] std::string rv_text(CK_RV rv);
// A blank-padded PKCS #11 text field without its trailing blanks.
[[nodiscard]] std::string padded_text(const CK_UTF8CHAR* text, size_t size);
// The token's label, without its padding.
[[nodiscard]] std::string label_of(const CK_TOKEN_INFO& info);
// A module as messages name it: its file, else p11-kit's name for it.
[[nodiscard]] std::string module_name(CK_FUNCTION_LIST* module);

// The module file at `path`, loaded by p11-kit but not started, or null with
// why in `problem` ("it is a FIFO, not a regular file", p11-kit's message).
// Only a regular file is loaded, once symbolic links are followed: a FIFO
// would hold dlopen for ever, waiting for a writer. A relative path is taken
// in p11-kit's module folder, as p11-kit takes it. Every explicit module
// path goes through here.
[[nodiscard]] CK_FUNCTION_LIST* load_module_file(const std::string& path, std::string& problem);

// The modules a URI reaches, initialised for this process and finalised when
// the last key that uses them is gone.
class Modules {
  public:
    Modules() = default;
    Modules(const Modules&) = delete;
    Modules& operator=(const Modules&) = delete;
    ~Modules();

    // The module at `module_path`, or null: those p11-kit is configured with.
    // Empty, or why none is usable, naming `shown`.
    [[nodiscard]] Reason load(const char* module_path, const std::string& shown);
    [[nodiscard]] const std::vector<CK_FUNCTION_LIST*>& list() const { return list_; }

  private:
    CK_FUNCTION_LIST* single_ = nullptr;
    CK_FUNCTION_LIST** configured_ = nullptr;
    std::vector<CK_FUNCTION_LIST*> list_;
};

struct Token {
    CK_FUNCTION_LIST* module;
    CK_SLOT_ID slot;
    CK_TOKEN_INFO info;
};

// The slots of a module that hold an initialised token; when there is none,
// `none` says what the module answered ("it has no slot", "C_GetSlotList
// failed: ...", "its only token is not initialised").
struct ModuleSlots {
    std::vector<CK_SLOT_ID> slots;
    std::vector<CK_SLOT_ID> present; // every slot with a token, initialised or not
    std::string none;
};
[[nodiscard]] ModuleSlots token_slots(CK_FUNCTION_LIST* module);

enum class TokenSearch {
    Found,   // exactly one token matches
    None,    // no token matches, or the modules reach none
    Several, // more than one token matches
};

// The one token among the modules' that the URI's module, slot and token
// attributes match. Otherwise `why` says why, starting with `shown`: the
// tokens that are present, or each module that reaches no token and what it
// said.
[[nodiscard]] TokenSearch find_one_token(const Modules& modules, P11KitUri* uri,
                                         const std::string& shown, Token& token, Reason& why);

// "pkcs11:model=...;manufacturer=...;serial=...;token=...;id=...;object=...",
// formatted by p11-kit: a key on that token by its label (none when empty)
// and id, with no PIN and no module.
[[nodiscard]] std::string object_uri(const CK_TOKEN_INFO& token, const std::string& label,
                                     const Bytes& id);

// One attribute of an object, whatever its length; false when the token
// does not give it.
[[nodiscard]] bool read_attribute(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                  CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, Bytes& value);

// The sentence of a URI p11-kit cannot parse, wherever one is met:
// %1 the URI as shown, %2 p11-kit's words.
inline constexpr char kUnusableUriWords[] = "%1: not a usable PKCS #11 URI: %2";

} // namespace varnolt::keys
