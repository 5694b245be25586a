/*
 * Gives one signing interface to a private key in memory and to a separate signer, in either byte
 * order. sign_digest() yields the big-endian form and sign_digest_reversed() the stored form, each
 * reversing only when its source delivers the other order.
 */
#include "keys/signing_key.h"

#include "common/bytes.h"
#include "keys/key_file.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <utility>

namespace varnolt::keys {

// has_private_ is declared after key_, so it tests the key already moved in; a null key leaves it
// false.
SigningKey::SigningKey(ossl::PkeyPtr private_key, std::string name)
    : key_(std::move(private_key)), name_(std::move(name)), has_private_(key_ != nullptr) {}

SigningKey::SigningKey(ossl::PkeyPtr public_key, std::unique_ptr<DigestSigner> signer,
                       std::string name)
    : key_(std::move(public_key)), signer_(std::move(signer)), name_(std::move(name)) {}

unsigned long SigningKey::sign_digest(const SignedMessage& message, uint8_t* signature,
                                      size_t capacity, size_t& length, Reason& why) const {
    if (signer_)
        return signer_->sign(message, signature, capacity, length, why);
    // A public key without a signer ends here, from either signing method.
    if (!has_private_) {
        why.keep(Reason("%1: a public key cannot sign; give the private key or a signature made "
                        "elsewhere",
                        {name_}));
        return 1;
    }
    if (const unsigned long err =
            format::sign_digest_reversed(key_.get(), message.digest, signature, capacity, length))
        return err;
    // The in-memory signer delivers the stored order, so this restores big-endian.
    reverse_bytes(signature, length);
    return 0;
}

unsigned long SigningKey::sign_digest_reversed(const SignedMessage& message, uint8_t* signature,
                                               size_t capacity, size_t& length, Reason& why) const {
    // Already the wanted order; going through sign_digest() would reverse the bytes twice.
    if (!signer_ && has_private_)
        return format::sign_digest_reversed(key_.get(), message.digest, signature, capacity,
                                            length);
    if (const unsigned long err = sign_digest(message, signature, capacity, length, why))
        return err;
    reverse_bytes(signature, length);
    return 0;
}

} // namespace varnolt::keys
