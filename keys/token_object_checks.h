#pragma once

// The checks a key object on a token passes before it is used: the objects
// the URI names, that the key is RSA with the boot ROM's sizes, and that a
// public key object the URI names is the private key's other half. Each
// gives an empty Reason when the object passes, else why not.
#include "common/bytes.h"
#include "common/ossl.h"
#include "common/reason.h"
#include "keys/pkcs11_handles.h"

#include <p11-kit/uri.h>

#include <string>
#include <vector>

namespace varnolt::keys {

// An object's n and e as the token gives them, big-endian.
struct TokenNumbers {
    Bytes n;
    Bytes e;
};

// The objects of `object_class` that the URI's object and id attributes
// name: up to `most`, two by default, enough to tell one from many.
[[nodiscard]] FoundObjects uri_objects(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                       P11KitUri* uri, CK_OBJECT_CLASS object_class,
                                       size_t most = 2);

// What the URI says of the object, for "no key matches" messages
// (" object=root id=%01").
[[nodiscard]] std::string object_words(P11KitUri* uri);

// n and e of a public key object: a key the token holds only the public half
// of, or the answer to whether a key is there at all; null with `why`.
[[nodiscard]] ossl::PkeyPtr public_object_key(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                              CK_OBJECT_HANDLE object, const std::string& shown,
                                              Reason& why);

// The private key's n and e: its own attributes, which tokens normally give
// even for a sensitive key; else those of the public key object with its id,
// taken only once a signature of the private key (made with `mechanism`)
// verifies with them. Null with `why`.
[[nodiscard]] ossl::PkeyPtr private_key_numbers(CK_FUNCTION_LIST* module,
                                                CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                                CK_MECHANISM_TYPE mechanism,
                                                const std::string& shown, TokenNumbers& numbers,
                                                Reason& why);

// Every public key object the URI names (`objects`, found by uri_objects)
// must hold the private key's n and e: a stray one would give a key hash or a
// certificate that no signature of the private key ever verifies against.
[[nodiscard]] Reason public_objects_agree(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                          const std::vector<CK_OBJECT_HANDLE>& objects,
                                          P11KitUri* uri, const TokenNumbers& numbers,
                                          const std::string& label, const std::string& shown);
// How many public key objects the check above looks at, at most.
inline constexpr size_t kMostPublicObjectsChecked = 64;

} // namespace varnolt::keys
