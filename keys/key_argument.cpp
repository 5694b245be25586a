/*
 * Turns a key argument, a file path or a token URI, into an opened key or a status with a reason.
 * open_key is the full path: it opens the key on its token, or imports it from file bytes that it
 * reads itself or gets from the caller, and then applies the key rules to either kind. The
 * functions that work on bytes alone stop before those rules, so their callers get a key whose
 * sizes are still untested.
 */
#include "keys/key_argument.h"

#include "keys/key_file.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <utility>

namespace varnolt::keys {
namespace {

OpenedKey refused(KeyStatus status, Reason reason) {
    OpenedKey out;
    out.status = status;
    out.reason = std::move(reason);
    return out;
}

} // namespace

OpenedKey public_key_in_file(const uint8_t* data, size_t size, const std::string& name) {
    ossl::BioPtr bio(BIO_new_mem_buf(data, int(size)));
    ossl::PkeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A failed PEM read leaves entries in OpenSSL's per-thread error queue; they are dropped so
    // that a later call does not report them as its own.
    ERR_clear_error();
    if (!key)
        return refused(KeyStatus::Unusable, Reason(kNoPublicKeyWords, {name}));
    // An RSA-PSS public key has a base id of its own and is refused here, although the private key
    // import accepts RSA-PSS.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return refused(KeyStatus::Unusable, Reason(kPublicKeyNotRsaWords, {name}));
    OpenedKey out;
    out.key = SigningKey(std::move(key), nullptr, name);
    return out;
}

OpenedKey key_in_file(const SecureBytes& file, const std::string& name, bool public_allowed) {
    KeyImport imported = try_import_rsa_private_key(file.data(), file.size());
    if (imported.key) {
        OpenedKey out;
        out.key = SigningKey(std::move(imported.key), name);
        return out;
    }
    // The private import goes first, and only its PublicKey verdict leads on to the public reader.
    // A file with a damaged private key is therefore refused for that damage even where a public
    // key would do.
    if (public_allowed && imported.error == KeyImportError::PublicKey)
        return public_key_in_file(file.data(), file.size(), name);
    return refused(KeyStatus::Unusable, key_import_reason(imported, name));
}

namespace {

// A key on its token, opened for the use asked.
OpenedKey key_on_token(const KeyArgument& argument, const std::string& name) {
    TokenKeyOpening opening = open_token(argument.path, argument.use);
    OpenedKey out;
    out.key = std::move(opening.key);
    if (!out.key) {
        out.status = KeyStatus::Unusable;
        out.reason = std::move(opening.reason);
        // A failure must carry words, so a general sentence stands in when the token opening gave
        // none.
        if (out.reason.empty())
            out.reason = Reason(kTokenKeyUnusableWords, {name});
    }
    return out;
}

} // namespace

std::string key_argument_name(const KeyArgument& argument) {
    if (argument.name != nullptr)
        return argument.name;
    // Must come before the last line, which would otherwise build a string from a null pointer.
    if (argument.path == nullptr)
        return {};
    return is_token_uri(argument.path) ? token_uri_shown(argument.path) : argument.path;
}

OpenedKey read_key(const KeyArgument& argument, SecureBytes& file) {
    const char* path = argument.path != nullptr ? argument.path : "";
    // For an allowed token URI the result is Ok with no key in it, and the buffer stays as it was.
    // open_key does not look at the buffer for a token, so a tool can pass it on in both cases.
    if (is_token_uri(path))
        return argument.token_allowed
                   ? OpenedKey{}
                   : refused(KeyStatus::OnToken,
                             Reason(kKeyOnTokenWords, {key_argument_name(argument)}));
    ReadResult read = read_key_file(path, file);
    switch (read.status) {
    case ReadStatus::Ok:
        return {};
    case ReadStatus::OpenFailed:
        return refused(KeyStatus::OpenFailed, std::move(read.reason));
    case ReadStatus::NoMemory:
        return refused(KeyStatus::NoMemory, std::move(read.reason));
    case ReadStatus::ReadFailed:
    case ReadStatus::TooLarge:
        break;
    }
    return refused(KeyStatus::ReadFailed, std::move(read.reason));
}

OpenedKey open_key(const KeyArgument& argument, const SecureBytes* file) {
    const std::string name = key_argument_name(argument);
    const bool token = argument.path != nullptr && is_token_uri(argument.path);
    OpenedKey out;
    if (token) {
        if (!argument.token_allowed)
            return refused(KeyStatus::OnToken, Reason(kKeyOnTokenWords, {name}));
        out = key_on_token(argument, name);
    } else {
        // Lives only to the end of this block, so the key has to be imported from it in here.
        SecureBytes read;
        if (file == nullptr) {
            OpenedKey reading = read_key(argument, read);
            if (!reading.ok())
                return reading;
            file = &read;
        }
        out = key_in_file(*file, name, argument.public_allowed);
    }
    if (!out.ok())
        return out;
    // Token and file keys meet here and are held to the same rules. A bad exponent makes the key
    // Unusable; the other rule failures count as SizeWrong.
    const KeyRuleCheck check = check_key_rules(out.key.key(), argument.size);
    if (check.ok())
        return out;
    return refused(check.failure == KeyRuleFailure::ExponentUnusable ? KeyStatus::Unusable
                                                                     : KeyStatus::SizeWrong,
                   key_rule_reason(check, name, token ? KeyOrigin::Token : KeyOrigin::File));
}

// The readers signing_key.h declares.

SigningKey import_public_key_file(const uint8_t* data, size_t size, const std::string& name,
                                  Reason* why) {
    OpenedKey opened = public_key_in_file(data, size, name);
    if (!opened.ok() && why != nullptr)
        why->keep(opened.reason);
    // The status is dropped here: a caller tells a failure by the key being unset, and learns the
    // cause only if it passed a place for the reason.
    return std::move(opened.key);
}

SigningKey key_from_file(const SecureBytes& file, const std::string& path, bool public_allowed,
                         Reason* why) {
    OpenedKey opened = key_in_file(file, path, public_allowed);
    if (!opened.ok() && why != nullptr)
        why->keep(opened.reason);
    return std::move(opened.key);
}

} // namespace varnolt::keys
