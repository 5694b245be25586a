#include "keys/token_key.h"

#include "common/failure_reason.h"
#include "common/shown_text.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/key_file.h"
#include "keys/token_session.h"
#include "keys/token_modules.h"

#include <p11-kit/p11-kit.h>
#include <p11-kit/pin.h>
#include <p11-kit/uri.h>

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnolt::keys {
namespace {

std::mutex g_prompt_mutex;
PinPrompt g_prompt;

struct PinUnref {
    void operator()(P11KitPin* pin) const noexcept { p11_kit_pin_unref(pin); }
};

// The objects of `object_class` that the URI's object and id attributes
// name: up to `most`, two by default, enough to tell one from many.
std::vector<CK_OBJECT_HANDLE> find_objects(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                           P11KitUri* uri, CK_OBJECT_CLASS object_class,
                                           size_t most = 2) {
    std::vector<CK_ATTRIBUTE> search = {{CKA_CLASS, &object_class, sizeof object_class}};
    for (CK_ATTRIBUTE_TYPE type : {CKA_LABEL, CKA_ID})
        if (CK_ATTRIBUTE* named = p11_kit_uri_get_attribute(uri, type))
            search.push_back(*named);
    std::vector<CK_OBJECT_HANDLE> found(most);
    CK_ULONG count = 0;
    if (module->C_FindObjectsInit(session, search.data(), search.size()) != CKR_OK)
        return {};
    const CK_RV rv = module->C_FindObjects(session, found.data(), found.size(), &count);
    module->C_FindObjectsFinal(session);
    found.resize(rv == CKR_OK ? count : 0);
    return found;
}

// What the URI says of the object, for "no key matches" messages.
std::string object_words(P11KitUri* uri) {
    std::string words;
    if (CK_ATTRIBUTE* label = p11_kit_uri_get_attribute(uri, CKA_LABEL))
        words +=
            " object=" + std::string(static_cast<const char*>(label->pValue), label->ulValueLen);
    if (CK_ATTRIBUTE* id = p11_kit_uri_get_attribute(uri, CKA_ID)) {
        words += " id=";
        const auto* p = static_cast<const uint8_t*>(id->pValue);
        char hex[4];
        for (CK_ULONG i = 0; i < id->ulValueLen; ++i) {
            std::snprintf(hex, sizeof hex, "%%%02x", p[i]);
            words += hex;
        }
    }
    return words.empty() ? " (no object or id given)" : words;
}

bool terminal_prompt(const std::string& token, SecureBytes& pin) {
    if (::isatty(STDIN_FILENO) != 1)
        return false;
    // The label is the token's own text: shown whole, never sent to the
    // terminal raw.
    std::fprintf(stderr, "PIN for token %s: ", quoted_owner_text(token).c_str());
    std::fflush(stderr);
    termios old_mode{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &old_mode) == 0;
    if (quiet) {
        termios no_echo = old_mode;
        no_echo.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &no_echo);
    }
    pin.clear();
    pin.reserve(256); // no reallocation leaves an unwiped copy behind
    char c = 0;
    bool ended = false;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        if (pin.size() < pin.capacity())
            pin.push_back(uint8_t(c));
    }
    c = 0;
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
    std::fputc('\n', stderr);
    return ended;
}

// The PIN from the window's question or the terminal; false when neither
// gives one.
bool ask_pin(const std::string& token, SecureBytes& pin) {
    PinPrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_prompt_mutex);
        prompt = g_prompt;
    }
    return prompt ? prompt(token, pin) : terminal_prompt(token, pin);
}

// The PIN in the order the URI, the environment and the prompt give it; for
// a token nobody named (`named` false) only the prompt, as a PIN given for
// one token must never reach another.
bool find_pin(P11KitUri* uri, const std::string& token, const std::string& shown,
              SecureBytes& pin, bool named) {
    if (!named) {
        if (ask_pin(token, pin))
            return true;
        note_failure(shown + ": the token " + quoted_owner_text(token) +
                     " needs its PIN, and there is no terminal to ask it on; a PIN in the URI "
                     "or in " + kTokenPinVariable +
                     " goes only to the one token named");
        return false;
    }
    if (const char* value = p11_kit_uri_get_pin_value(uri)) {
        pin.assign(value, value + std::strlen(value));
        return true;
    }
    if (const char* source = p11_kit_uri_get_pin_source(uri)) {
        std::string path = source;
        if (path.compare(0, 5, "file:") == 0)
            path.erase(0, 5);
        std::unique_ptr<P11KitPin, PinUnref> read(p11_kit_pin_file_callback(
            path.c_str(), uri, token.c_str(), P11_KIT_PIN_FLAGS_USER_LOGIN, nullptr));
        if (!read) {
            note_failure(shown + ": cannot read the PIN from pin-source " + path);
            return false;
        }
        size_t length = 0;
        const unsigned char* value = p11_kit_pin_get_value(read.get(), &length);
        pin.assign(value, value + length);
        // A PIN file's line end is not part of the PIN.
        while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r'))
            pin.pop_back();
        return true;
    }
    if (const char* value = std::getenv(kTokenPinVariable)) {
        pin.assign(value, value + std::strlen(value));
        return true;
    }
    if (ask_pin(token, pin))
        return true;
    note_failure(shown + ": the token " + quoted_owner_text(token) +
                 " needs its PIN: give pin-value or pin-source in the URI, set " +
                 kTokenPinVariable + ", or run on a terminal to be asked");
    return false;
}

// An object's n and e as the token gives them, big-endian.
struct TokenNumbers {
    Bytes n;
    Bytes e;
};

bool read_numbers(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  TokenNumbers& numbers) {
    return read_attribute(module, session, object, CKA_MODULUS, numbers.n) &&
           read_attribute(module, session, object, CKA_PUBLIC_EXPONENT, numbers.e);
}

// The same numbers, whatever leading zero bytes either side carries.
bool same_numbers(const TokenNumbers& a, const TokenNumbers& b) {
    const auto same = [](const Bytes& x, const Bytes& y) {
        ossl::BignumPtr bx(BN_bin2bn(x.data(), int(x.size()), nullptr));
        ossl::BignumPtr by(BN_bin2bn(y.data(), int(y.size()), nullptr));
        return bx && by && BN_cmp(bx.get(), by.get()) == 0;
    };
    return same(a.n, b.n) && same(a.e, b.e);
}

// True for an RSA key object; otherwise notes why.
bool is_rsa_object(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                   const std::string& shown) {
    Bytes type_bytes;
    CK_KEY_TYPE type = 0;
    if (!read_attribute(module, session, object, CKA_KEY_TYPE, type_bytes) ||
        type_bytes.size() != sizeof type) {
        note_failure(shown + ": the token does not tell the key's type");
        return false;
    }
    std::memcpy(&type, type_bytes.data(), sizeof type);
    if (type != CKK_RSA) {
        note_failure(shown + ": the token's key is not an RSA key; the boot ROM takes only "
                             "2048-bit RSA keys");
        return false;
    }
    return true;
}

// The public key n and e make, held to the boot ROM's sizes.
ossl::PkeyPtr usable_key(const TokenNumbers& numbers, const std::string& shown) {
    ossl::BignumPtr n_bn(BN_bin2bn(numbers.n.data(), int(numbers.n.size()), nullptr));
    ossl::BignumPtr e_bn(BN_bin2bn(numbers.e.data(), int(numbers.e.size()), nullptr));
    if (!n_bn || !e_bn)
        return nullptr;
    if (BN_num_bits(n_bn.get()) != int(format::kRsaNumberSize * 8)) {
        note_failure(shown + ": the token's key has a " + std::to_string(BN_num_bits(n_bn.get())) +
                     "-bit modulus; the boot ROM takes only 2048-bit RSA keys");
        return nullptr;
    }
    if (BN_num_bits(e_bn.get()) > 32 || !format::public_exponent_usable(BN_get_word(e_bn.get()))) {
        note_failure(shown + ": the token's key has a public exponent that is even, below 3 "
                             "or wider than 32 bits");
        return nullptr;
    }
    ossl::PkeyPtr key = format::rsa_public_key(n_bn.get(), e_bn.get());
    if (!key)
        note_failure(shown + ": the token's modulus and exponent make no RSA key");
    return key;
}

// n and e of a public key object: a key the token holds only the public half
// of, or the answer to whether a key is there at all.
ossl::PkeyPtr public_object_key(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                CK_OBJECT_HANDLE object, const std::string& shown) {
    if (!is_rsa_object(module, session, object, shown))
        return nullptr;
    TokenNumbers numbers;
    if (!read_numbers(module, session, object, numbers)) {
        note_failure(shown + ": the token does not give the key's modulus and exponent");
        return nullptr;
    }
    return usable_key(numbers, shown);
}

// RSASSA-PKCS1-v1_5 SHA-256 verification by OpenSSL of a signature the token made.
bool verifies(EVP_PKEY* key, const uint8_t* signature, size_t length,
              const uint8_t digest[format::kSha256Size]) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    const bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
                    EVP_PKEY_verify(ctx.get(), signature, length, digest, format::kSha256Size) == 1;
    ERR_clear_error();
    return ok;
}

// Whether the token offers `type` for signing in its slot.
bool offers_signing(CK_FUNCTION_LIST* module, CK_SLOT_ID slot,
                    const std::vector<CK_MECHANISM_TYPE>& offered, CK_MECHANISM_TYPE type) {
    CK_MECHANISM_INFO info;
    return std::find(offered.begin(), offered.end(), type) != offered.end() &&
           module->C_GetMechanismInfo(slot, type, &info) == CKR_OK && (info.flags & CKF_SIGN) != 0;
}

// How the key signs: CKM_RSA_PKCS over the DigestInfo where the slot offers
// it and the key allows it, else CKM_SHA256_RSA_PKCS over the signed bytes
// (some HSMs let a key use hashing mechanisms only). Both give the same
// signature. A token that offers neither is left to say why it fails.
CK_MECHANISM_TYPE signing_mechanism(CK_FUNCTION_LIST* module, CK_SLOT_ID slot,
                                    CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    std::vector<CK_MECHANISM_TYPE> offered;
    CK_ULONG count = 0;
    if (module->C_GetMechanismList(slot, nullptr, &count) == CKR_OK && count > 0) {
        // One element more than asked for: p11-kit's RPC client, dropping a
        // mechanism it cannot forward, moves the list's tail with one
        // element too many and so reads one past the end.
        offered.resize(count + 1);
        if (module->C_GetMechanismList(slot, offered.data(), &count) == CKR_OK)
            offered.resize(count);
        else
            offered.clear();
    }
    // CKA_ALLOWED_MECHANISMS, when the key has it, narrows what the slot offers.
    Bytes allowed_bytes;
    const bool limited =
        read_attribute(module, session, key, CKA_ALLOWED_MECHANISMS, allowed_bytes);
    std::vector<CK_MECHANISM_TYPE> allowed(allowed_bytes.size() / sizeof(CK_MECHANISM_TYPE));
    if (!allowed.empty())
        std::memcpy(allowed.data(), allowed_bytes.data(), allowed.size() * sizeof allowed[0]);
    const auto usable = [&](CK_MECHANISM_TYPE type) {
        return offers_signing(module, slot, offered, type) &&
               (!limited || allowed.empty() ||
                std::find(allowed.begin(), allowed.end(), type) != allowed.end());
    };
    if (usable(CKM_RSA_PKCS) || !usable(CKM_SHA256_RSA_PKCS))
        return CKM_RSA_PKCS;
    return CKM_SHA256_RSA_PKCS;
}

// The token's signature: with CKM_RSA_PKCS over the DigestInfo of the
// digest, with CKM_SHA256_RSA_PKCS over the message, which the token hashes
// itself. The error, or CKR_OK; CKR_ARGUMENTS_BAD when the token must hash
// and the message is not at hand.
CK_RV token_sign(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                 CK_MECHANISM_TYPE type, const SignedMessage& message, uint8_t* signature,
                 size_t capacity, size_t& length) {
    uint8_t info[kSha256DigestInfoSize];
    const uint8_t* data = info;
    size_t size = sizeof info;
    if (type == CKM_RSA_PKCS) {
        sha256_digest_info(message.digest, info);
    } else {
        if (message.message == nullptr)
            return CKR_ARGUMENTS_BAD;
        data = message.message;
        size = message.message_size;
    }
    CK_MECHANISM mechanism = {type, nullptr, 0};
    CK_RV rv = module->C_SignInit(session, &mechanism, key);
    CK_ULONG written = capacity;
    if (rv == CKR_OK)
        rv = module->C_Sign(session, const_cast<uint8_t*>(data), size, signature, &written);
    if (rv == CKR_OK)
        length = written;
    return rv;
}

// The private key's n and e: its own attributes, which tokens normally give
// even for a sensitive key; else those of the public key object with its id,
// taken only once a signature of the private key verifies with them.
ossl::PkeyPtr private_key_numbers(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session,
                                  CK_OBJECT_HANDLE object, CK_MECHANISM_TYPE mechanism,
                                  const std::string& shown, TokenNumbers& numbers) {
    if (!is_rsa_object(module, session, object, shown))
        return nullptr;
    if (read_numbers(module, session, object, numbers))
        return usable_key(numbers, shown);

    Bytes id;
    CK_OBJECT_CLASS public_class = CKO_PUBLIC_KEY;
    std::vector<CK_ATTRIBUTE> search = {{CKA_CLASS, &public_class, sizeof public_class}};
    if (read_attribute(module, session, object, CKA_ID, id))
        search.push_back({CKA_ID, id.data(), id.size()});
    CK_OBJECT_HANDLE found[2];
    CK_ULONG count = 0;
    if (module->C_FindObjectsInit(session, search.data(), search.size()) == CKR_OK) {
        module->C_FindObjects(session, found, 2, &count);
        module->C_FindObjectsFinal(session);
    }
    if (count != 1 || !read_numbers(module, session, found[0], numbers)) {
        note_failure(shown + ": the token does not give the key's modulus and exponent");
        return nullptr;
    }
    ossl::PkeyPtr key = usable_key(numbers, shown);
    if (!key)
        return nullptr;
    // A fixed message: any one shows whether the two objects are one key pair.
    uint8_t message[format::kSha256Size];
    for (size_t i = 0; i < sizeof message; ++i)
        message[i] = uint8_t(0xA5 ^ i);
    uint8_t digest[format::kSha256Size];
    if (format::sha256(message, sizeof message, digest) != 0)
        return nullptr;
    uint8_t signature[512];
    size_t length = 0;
    const CK_RV rv =
        token_sign(module, session, object, mechanism, {digest, message, sizeof message}, signature,
                   sizeof signature, length);
    if (rv != CKR_OK) {
        note_failure(shown +
                     ": the token gives the modulus and exponent only on the public key "
                     "object, and the private key did not sign to show they are its "
                     "own: " +
                     rv_text(rv));
        return nullptr;
    }
    if (!verifies(key.get(), signature, length, digest)) {
        note_failure(shown + ": the public key object with the private key's id is not its "
                             "other half (a stray public key): a key hash or certificate made "
                             "from it would never verify");
        return nullptr;
    }
    return key;
}

// Every public key object the URI names must hold the private key's n and
// e: a stray one would give a key hash or a certificate that no signature of
// the private key ever verifies against.
bool public_objects_agree(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session, P11KitUri* uri,
                          const TokenNumbers& numbers, const std::string& label,
                          const std::string& shown) {
    constexpr size_t kMostChecked = 64;
    for (CK_OBJECT_HANDLE object :
         find_objects(module, session, uri, CKO_PUBLIC_KEY, kMostChecked)) {
        TokenNumbers other;
        if (read_numbers(module, session, object, other) && same_numbers(other, numbers))
            continue;
        note_failure(shown + ": the public key object on the token \"" + label + "\" that matches" +
                     object_words(uri) +
                     " is not the private key's other half (a stray public key): a key hash or "
                     "certificate made from it would never verify");
        return false;
    }
    return true;
}

// Whether the session already acts for the user: another key of this
// operation logged in to the same token, and the PIN is not asked again.
bool logged_in(CK_FUNCTION_LIST* module, CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info;
    return module->C_GetSessionInfo(session, &info) == CKR_OK &&
           (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS);
}

// A logged-in session and the private key in it; signs through the module.
class TokenSigner final : public DigestSigner {
  public:
    TokenSigner(std::shared_ptr<Modules> modules, CK_FUNCTION_LIST* module,
                CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism,
                ossl::PkeyPtr public_key, std::string shown)
        : modules_(std::move(modules)), module_(module), session_(session), key_(key),
          mechanism_(mechanism), public_key_(std::move(public_key)), shown_(std::move(shown)) {}
    ~TokenSigner() override { module_->C_CloseSession(session_); }

    unsigned long sign(const SignedMessage& message, uint8_t* signature, size_t capacity,
                       size_t& length) override {
        const CK_RV rv =
            token_sign(module_, session_, key_, mechanism_, message, signature, capacity, length);
        if (rv == CKR_ARGUMENTS_BAD && message.message == nullptr) {
            note_failure(shown_ + ": the token signs with this key only by hashing the signed "
                                  "bytes itself (CKM_SHA256_RSA_PKCS), and only their digest "
                                  "is at hand here");
            return rv;
        }
        if (rv != CKR_OK) {
            note_failure(shown_ + ": the token did not sign: " + rv_text(rv));
            return rv;
        }
        // A token's answer is checked before it goes into an image: a wrong
        // signature would brick every board the image is burnt to.
        if (!verifies(public_key_.get(), signature, length, message.digest)) {
            note_failure(shown_ + ": the token's signature does not verify with its public key");
            return 1;
        }
        return 0;
    }

  private:
    std::shared_ptr<Modules> modules_; // outlives the session
    CK_FUNCTION_LIST* module_;
    CK_SESSION_HANDLE session_;
    CK_OBJECT_HANDLE key_;
    CK_MECHANISM_TYPE mechanism_;
    ossl::PkeyPtr public_key_;
    std::string shown_;
};

// Closes the session unless a signer took it over.
struct SessionGuard {
    CK_FUNCTION_LIST* module;
    CK_SESSION_HANDLE session;
    bool kept = false;
    ~SessionGuard() {
        if (!kept)
            module->C_CloseSession(session);
    }
};

bool log_in(const Token& token, CK_SESSION_HANDLE session, P11KitUri* uri,
            const std::string& shown, bool named = true) {
    const std::string label = label_of(token.info);
    CK_RV rv;
    if ((token.info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0 &&
        (!named ||
         (p11_kit_uri_get_pin_value(uri) == nullptr && p11_kit_uri_get_pin_source(uri) == nullptr &&
          std::getenv(kTokenPinVariable) == nullptr))) {
        // The PIN is entered on the reader's own keypad.
        rv = token.module->C_Login(session, CKU_USER, nullptr, 0);
    } else {
        SecureBytes pin;
        if (!find_pin(uri, label, shown, pin, named))
            return false;
        rv = token.module->C_Login(session, CKU_USER, pin.data(), pin.size());
    }
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN)
        return true;
    const std::string quoted = quoted_owner_text(label);
    if (rv == CKR_PIN_INCORRECT)
        note_failure(shown + ": the token " + quoted + " refused the PIN (wrong PIN)");
    else if (rv == CKR_PIN_LOCKED)
        note_failure(shown + ": the token " + quoted + " has locked its PIN");
    else
        note_failure(shown + ": cannot log in to the token " + quoted + ": " + rv_text(rv));
    return false;
}

// The login of a key in an operation: once per token while a TokenSessions
// lives, on a session of its own that keeps the login for the operation's
// later keys; a refused login is not tried again, its reason given anew.
bool log_in_for_operation(const Token& token, CK_SESSION_HANDLE session, P11KitUri* uri,
                          const std::string& shown) {
    TokenSessions* sessions = TokenSessions::current();
    if (sessions == nullptr)
        return log_in(token, session, uri, shown);
    TokenSessions::Login& login = sessions->login(token.module, token.slot);
    if (!login.refusal.empty()) {
        note_failure(shown + ": " + login.refusal);
        return false;
    }
    if (login.session == CK_INVALID_HANDLE &&
        token.module->C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr,
                                    &login.session) != CKR_OK) {
        login.session = CK_INVALID_HANDLE;
        return log_in(token, session, uri, shown);
    }
    if (log_in(token, login.session, uri, shown)) {
        login.logged_in = true;
        return true;
    }
    std::string reason = take_failure_reason();
    if (reason.compare(0, shown.size() + 2, shown + ": ") == 0)
        reason.erase(0, shown.size() + 2);
    login.refusal = reason + " (earlier in this operation; not tried again)";
    note_failure(shown + ": " + reason);
    return false;
}

} // namespace

bool is_token_uri(const char* text) {
    return text != nullptr && ::strncasecmp(text, "pkcs11:", 7) == 0;
}

std::string token_uri_shown(const std::string& uri) {
    return token_uri_without_pin(std::string_view(uri).substr(0, uri.find('?')));
}

ReadStatus read_key_argument(const char* argument, SecureBytes& file) {
    return is_token_uri(argument) ? ReadStatus::Ok : read_key_file(argument, file);
}

SigningKey open_key_argument(const char* argument, const SecureBytes& file, TokenKeyUse use,
                             bool public_allowed) {
    if (is_token_uri(argument))
        return open_token_key(argument, use);
    return key_from_file(file, argument, public_allowed);
}

void set_pin_prompt(PinPrompt prompt) {
    std::lock_guard<std::mutex> lock(g_prompt_mutex);
    g_prompt = std::move(prompt);
}

void sha256_digest_info(const uint8_t digest[32], uint8_t out[kSha256DigestInfoSize]) {
    std::memcpy(out, kSha256DigestInfoPrefix, sizeof kSha256DigestInfoPrefix);
    std::memcpy(out + sizeof kSha256DigestInfoPrefix, digest, 32);
}

SigningKey open_token_key(const std::string& text, TokenKeyUse use) {
    const std::string shown = token_uri_shown(text);
    UriPtr uri(p11_kit_uri_new());
    if (!uri)
        return {};
    const int parsed =
        p11_kit_uri_parse(text.c_str(), P11KitUriType(P11_KIT_URI_FOR_ANY), uri.get());
    if (parsed != P11_KIT_URI_OK) {
        note_failure(shown + ": not a usable PKCS #11 URI: " + p11_kit_uri_message(parsed));
        return {};
    }
    if (p11_kit_uri_any_unrecognized(uri.get())) {
        note_failure(shown + ": the URI has an attribute this program does not know; it would "
                             "match no key");
        return {};
    }

    // An operation's keys share its loaded modules, and with them the logins.
    const char* module_path = p11_kit_uri_get_module_path(uri.get());
    TokenSessions* sessions = TokenSessions::current();
    std::shared_ptr<Modules> modules;
    if (sessions != nullptr)
        modules = std::static_pointer_cast<Modules>(
            sessions->modules(module_path != nullptr ? module_path : ""));
    if (!modules) {
        modules = std::make_shared<Modules>();
        if (!modules->load(module_path, shown))
            return {};
        if (sessions != nullptr)
            sessions->modules(module_path != nullptr ? module_path : "") = modules;
    }
    Token token{};
    if (find_one_token(*modules, uri.get(), shown, token) != TokenSearch::Found)
        return {};
    CK_FUNCTION_LIST* module = token.module;
    CK_SESSION_HANDLE session = 0;
    if (const CK_RV rv =
            module->C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        rv != CKR_OK) {
        note_failure(shown + ": cannot open a session with the token \"" + label_of(token.info) +
                     "\": " + rv_text(rv));
        return {};
    }
    SessionGuard guard{module, session};

    const std::string label = label_of(token.info);

    // Only that the key is there: a public key object will do, read without
    // the PIN.
    if (use == TokenKeyUse::Presence) {
        const auto found = find_objects(module, session, uri.get(), CKO_PUBLIC_KEY);
        if (found.size() == 1) {
            ossl::PkeyPtr key = public_object_key(module, session, found[0], shown);
            if (!key)
                return {};
            return SigningKey(std::move(key), nullptr, shown);
        }
    }
    if ((token.info.flags & CKF_LOGIN_REQUIRED) != 0 && !logged_in(module, session) &&
        !log_in_for_operation(token, session, uri.get(), shown))
        return {};
    const auto found = find_objects(module, session, uri.get(), CKO_PRIVATE_KEY);
    if (found.empty()) {
        // A token may hold a key's public half alone, as a public key file
        // does: then nothing can contradict it.
        if (use != TokenKeyUse::Sign) {
            const auto public_found = find_objects(module, session, uri.get(), CKO_PUBLIC_KEY);
            if (public_found.size() == 1) {
                ossl::PkeyPtr key = public_object_key(module, session, public_found[0], shown);
                if (!key)
                    return {};
                return SigningKey(std::move(key), nullptr, shown);
            }
        }
        note_failure(shown + ": no private key on the token \"" + label + "\" matches" +
                     object_words(uri.get()));
        return {};
    }
    if (found.size() > 1) {
        note_failure(shown + ": more than one private key on the token \"" + label + "\" matches" +
                     object_words(uri.get()) + "; name one with object= or id=");
        return {};
    }
    const CK_MECHANISM_TYPE mechanism = signing_mechanism(module, token.slot, session, found[0]);
    TokenNumbers numbers;
    ossl::PkeyPtr key = private_key_numbers(module, session, found[0], mechanism, shown, numbers);
    if (!key || !public_objects_agree(module, session, uri.get(), numbers, label, shown))
        return {};
    if (use != TokenKeyUse::Sign)
        return SigningKey(std::move(key), nullptr, shown);
    ossl::PkeyPtr verifier(EVP_PKEY_dup(key.get()));
    if (!verifier)
        return {};
    guard.kept = true;
    auto signer = std::make_unique<TokenSigner>(modules, module, session, found[0], mechanism,
                                                std::move(verifier), shown);
    return SigningKey(std::move(key), std::move(signer), shown);
}

bool log_in_to_token(const Token& token, CK_SESSION_HANDLE session, P11KitUri* uri,
                     const std::string& shown, bool named) {
    return (token.info.flags & CKF_LOGIN_REQUIRED) == 0 || logged_in(token.module, session) ||
           log_in(token, session, uri, shown, named);
}

bool can_ask_pin() {
    {
        std::lock_guard<std::mutex> lock(g_prompt_mutex);
        if (g_prompt)
            return true;
    }
    return ::isatty(STDIN_FILENO) == 1;
}

} // namespace varnolt::keys
