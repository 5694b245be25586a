/*
 * Builds a SoftHSM2 token once per process for the PKCS #11 tests and stocks it with keys, some of
 * them mismatched or lacking one half. The first softhsm_token() call runs make_token(), which
 * sets SOFTHSM2_CONF before the module or softhsm2-util is used, as both find the token's files
 * through it. Key pairs come in through softhsm2-util, while single objects and the generated pair
 * go through a TokenSession. The later helpers open their own short sessions on that same token to
 * add keys, try mechanisms and read attributes.
 */
#include "support/softhsm_token.h"

#include "keys/token_key.h"
#include "support/program_runner.h"
#include "support/test_support.h"

#include <p11-kit/p11-kit.h>

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace varnolt::test {
namespace {

// Tried in order; the first path that exists is used.
const char* const kModuleCandidates[] = {
    "/usr/lib/softhsm/libsofthsm2.so",
    "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
    "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so",
};
// A full path is needed because the program is started with posix_spawn, which does not search
// PATH.
const char* const kUtil = "/usr/bin/softhsm2-util";

// A failed stat for whatever reason counts as absent.
bool present(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes unencrypted PKCS #8, the format softhsm2-util imports.
std::string pem_of(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(n));
}

// `id` is hexadecimal text, so "01" becomes the single byte 0x01. The label also names the PEM
// file left in `folder`. Without the public key, only the private object is put on the token.
void import_key(const std::string& folder, EVP_PKEY* key, const char* label, const char* id,
                bool with_public_key = true) {
    const std::string path = folder + "/" + label + ".pem";
    write_text(path, pem_of(key));
    std::vector<std::string> args = {
        "--import", path, "--token", SoftHsmToken::kToken, "--label", label,
        "--id",     id,   "--pin",   SoftHsmToken::kPin};
    if (!with_public_key)
        args.push_back("--no-public-key");
    softhsm_util(args, folder);
}

// A logged-in session on the test token, closed (and the module released)
// when it goes.
class TokenSession {
  public:
    explicit TokenSession(const std::string& module_path) {
        module_ = p11_kit_module_load(module_path.c_str(), 0);
        if (module_ == nullptr || p11_kit_module_initialize(module_) != CKR_OK)
            throw std::runtime_error("cannot start the SoftHSM2 module");
        CK_SLOT_ID slot_list[8];
        // Goes in as the room in the list and comes back as the number of slots with a token.
        CK_ULONG count = 8;
        bool found = false;
        module_->C_GetSlotList(CK_TRUE, slot_list, &count);
        for (CK_ULONG i = 0; i < count && !found; ++i) {
            CK_TOKEN_INFO info;
            // SoftHSM2 also shows a slot with an uninitialised token, so the slot is found by
            // label. A token label is 32 characters padded with blanks and has no ending zero,
            // hence the comparison of its first 7 characters; kToken must be exactly that long to
            // match.
            if (module_->C_GetTokenInfo(slot_list[i], &info) == CKR_OK &&
                std::string(reinterpret_cast<char*>(info.label), 7) == SoftHsmToken::kToken) {
                slot_ = slot_list[i];
                found = true;
            }
        }
        // PKCS #11 requires the serial flag, and the read-write flag is what lets objects be
        // created on the token. The user login gives access to private objects. The 4 is the
        // length of kPin and must change with it.
        if (!found ||
            module_->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                   &session_) != CKR_OK ||
            module_->C_Login(session_, CKU_USER, (CK_UTF8CHAR*)SoftHsmToken::kPin, 4) != CKR_OK)
            throw std::runtime_error("cannot log in to the SoftHSM2 token");
    }
    // The order matters: the session needs a running module, and the module must be finalized
    // before it is released.
    ~TokenSession() {
        module_->C_CloseSession(session_);
        p11_kit_module_finalize(module_);
        p11_kit_module_release(module_);
    }
    // A copy would close the same session and release the module a second time.
    TokenSession(const TokenSession&) = delete;
    TokenSession& operator=(const TokenSession&) = delete;

    CK_FUNCTION_LIST* module() const { return module_; }
    CK_SESSION_HANDLE session() const { return session_; }

  private:
    CK_FUNCTION_LIST* module_ = nullptr;
    CK_SLOT_ID slot_ = 0;
    CK_SESSION_HANDLE session_ = 0;
};

// A public key object alone, holding `key`'s n and e under `label` and `id`.
void create_public_object(const std::string& module_path, EVP_PKEY* key, const char* label,
                          uint8_t id) {
    const TokenSession token(module_path);
    // The attributes below point into these buffers, so both must live until C_CreateObject
    // returns. PKCS #11 takes big numbers with the highest byte first.
    const Bytes n = key_number_be(key, OSSL_PKEY_PARAM_RSA_N);
    const Bytes e = key_number_be(key, OSSL_PKEY_PARAM_RSA_E);
    CK_OBJECT_CLASS object_class = CKO_PUBLIC_KEY;
    CK_KEY_TYPE key_type = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    // CKA_TOKEN makes the object stay on the token; without it the object would vanish when this
    // session closes.
    CK_ATTRIBUTE attributes[] = {
        {CKA_CLASS, &object_class, sizeof object_class},
        {CKA_KEY_TYPE, &key_type, sizeof key_type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_VERIFY, &yes, sizeof yes},
        {CKA_MODULUS, const_cast<uint8_t*>(n.data()), n.size()},
        {CKA_PUBLIC_EXPONENT, const_cast<uint8_t*>(e.data()), e.size()},
        {CKA_LABEL, const_cast<char*>(label), std::strlen(label)},
        {CKA_ID, &id, 1},
    };
    CK_OBJECT_HANDLE object = 0;
    if (token.module()->C_CreateObject(token.session(), attributes, std::size(attributes),
                                       &object) != CKR_OK)
        throw std::runtime_error("cannot create a public key object on the SoftHSM2 token");
}

// A 2048-bit key pair made by the token itself, the private half sensitive
// and never extractable; returns its public half as the token reports it.
ossl::PkeyPtr generate_on_token(const std::string& module_path) {
    const TokenSession token(module_path);
    CK_FUNCTION_LIST* module = token.module();
    CK_SESSION_HANDLE session = token.session();
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ULONG bits = 2048;
    // 65537, highest byte first.
    uint8_t exponent[] = {0x01, 0x00, 0x01};
    char label[] = "made";
    uint8_t id[] = {0x05};
    // The label and id are the same in both templates, so the two halves can be found as a pair.
    CK_ATTRIBUTE pub[] = {{CKA_TOKEN, &yes, sizeof yes},
                          {CKA_VERIFY, &yes, sizeof yes},
                          {CKA_MODULUS_BITS, &bits, sizeof bits},
                          {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                          {CKA_LABEL, label, 4},
                          {CKA_ID, id, sizeof id}};
    CK_ATTRIBUTE priv[] = {{CKA_TOKEN, &yes, sizeof yes},
                           {CKA_PRIVATE, &yes, sizeof yes},
                           {CKA_SENSITIVE, &yes, sizeof yes},
                           {CKA_EXTRACTABLE, &no, sizeof no},
                           {CKA_SIGN, &yes, sizeof yes},
                           {CKA_LABEL, label, 4},
                           {CKA_ID, id, sizeof id}};
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE pub_handle = 0;
    CK_OBJECT_HANDLE priv_handle = 0;
    // The 6 and 7 are the lengths of the two templates and must follow any change to them.
    if (module->C_GenerateKeyPair(session, &mechanism, pub, 6, priv, 7, &pub_handle,
                                  &priv_handle) != CKR_OK)
        throw std::runtime_error("C_GenerateKeyPair failed on the SoftHSM2 token");
    // Room for a modulus of up to 4096 bits; the 2048-bit one fills 256 bytes. The call replaces
    // each ulValueLen with the length actually written, which the conversions below rely on.
    uint8_t n[512];
    uint8_t e[16];
    CK_ATTRIBUTE numbers[] = {{CKA_MODULUS, n, sizeof n}, {CKA_PUBLIC_EXPONENT, e, sizeof e}};
    if (module->C_GetAttributeValue(session, pub_handle, numbers, 2) != CKR_OK)
        throw std::runtime_error("cannot read the generated public key");
    ossl::BignumPtr n_bn(BN_bin2bn(n, int(numbers[0].ulValueLen), nullptr));
    ossl::BignumPtr e_bn(BN_bin2bn(e, int(numbers[1].ulValueLen), nullptr));
    return rsa_key_from_numbers(
        {{OSSL_PKEY_PARAM_RSA_N, n_bn.get()}, {OSSL_PKEY_PARAM_RSA_E, e_bn.get()}},
        EVP_PKEY_PUBLIC_KEY);
}

// Returns null when SoftHSM2 is not installed, so that tests can skip; any later failure throws
// instead.
std::unique_ptr<SoftHsmToken> make_token() {
    const std::string module_path = softhsm_module_path();
    if (module_path.empty()) {
        std::fprintf(stderr,
                     "\n*** SoftHSM2 IS NOT INSTALLED (no libsofthsm2.so or softhsm2-util): "
                     "the PKCS #11 token tests are SKIPPED. Run ./build.sh to install it. ***\n\n");
        return nullptr;
    }
    // Lives as long as the process: the token's files must stay for every
    // test and every program the tests start.
    static TempDir dir;
    auto token = std::make_unique<SoftHsmToken>();
    token->module_path = module_path;
    token->folder = dir.path();
    ::setenv("SOFTHSM2_CONF", write_softhsm_conf(dir.path()).c_str(), 1);
    // Needs the configuration set just above, since the child process inherits it. --free picks a
    // slot whose token is not yet initialised.
    softhsm_util({"--init-token", "--free", "--label", SoftHsmToken::kToken, "--so-pin", "1234",
                  "--pin", SoftHsmToken::kPin},
                 dir.path());
    token->root_key = test_rsa_key(2048, 65537, 0);
    token->image_key = test_rsa_key(2048, 65537, 1);
    import_key(dir.path(), token->root_key, "root", "01");
    import_key(dir.path(), token->image_key, "image", "02");
    // Two keys of other kinds: an RSA key of only 1024 bits, and below it one that is not RSA at
    // all.
    import_key(dir.path(), test_rsa_key(1024), "small", "03");
    ossl::PkeyPtr ec(EVP_EC_gen("P-256"));
    import_key(dir.path(), ec.get(), "ec", "04");
    // Keeps the generated public key alive for the whole process, because the token structure
    // holds only a plain pointer to it.
    static ossl::PkeyPtr made;
    made = generate_on_token(module_path);
    token->made_public = made.get();
    // The image key's private half beside the root key's public half, as a
    // careless import leaves them: one label and id, two different keys.
    import_key(dir.path(), token->image_key, "stray", "06", false);
    // Takes the id as a byte, 0x06, which equals the "06" given as text to the import above.
    create_public_object(module_path, token->root_key, "stray", 0x06);
    // The root key's public half with no private key under its name.
    create_public_object(module_path, token->root_key, "lone", 0x07);
    return token;
}

} // namespace

// A path of "object=root" gives "pkcs11:token=", the token's name, ";object=root?module-path=" and
// the module's path; a query is added after "&". Nothing is percent-encoded here, so callers must
// pass text already fit for a URI.
std::string SoftHsmToken::uri(const std::string& path, const std::string& query) const {
    return std::string("pkcs11:token=") + kToken + ";" + path + "?module-path=" + module_path +
           (query.empty() ? "" : "&" + query);
}

// Puts a private key on the token with no public object beside it. With `hash_only` the key is
// limited to the mechanism that hashes with SHA-256 and signs in one step, so signing a ready-made
// digest with plain CKM_RSA_PKCS is not allowed.
void add_private_key_alone(const SoftHsmToken& token, EVP_PKEY* key, const char* label,
                           unsigned char id, bool hash_only) {
    // Labels are remembered for the whole process. A second call with the same label does nothing,
    // even if its key, id or `hash_only` differs.
    static std::set<std::string> made;
    if (!made.insert(label).second)
        return;
    const TokenSession session(token.module_path);
    // Declared outside the loop because the attributes keep pointers into these buffers until the
    // object is created.
    Bytes numbers[8];
    // Matched with `types` by index, so both lists must keep the same order: entry 3 is the first
    // prime in each.
    const char* const names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                  OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                  OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                  OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    const CK_ATTRIBUTE_TYPE types[8] = {CKA_MODULUS,    CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT,
                                        CKA_PRIME_1,    CKA_PRIME_2,         CKA_EXPONENT_1,
                                        CKA_EXPONENT_2, CKA_COEFFICIENT};
    CK_OBJECT_CLASS object_class = CKO_PRIVATE_KEY;
    CK_KEY_TYPE key_type = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    CK_MECHANISM_TYPE allowed[] = {CKM_SHA256_RSA_PKCS};
    std::vector<CK_ATTRIBUTE> attributes = {
        {CKA_CLASS, &object_class, sizeof object_class},
        {CKA_KEY_TYPE, &key_type, sizeof key_type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_LABEL, const_cast<char*>(label), std::strlen(label)},
        {CKA_ID, &id, 1},
    };
    for (size_t i = 0; i < 8; ++i) {
        numbers[i] = key_number_be(key, names[i]);
        attributes.push_back({types[i], numbers[i].data(), numbers[i].size()});
    }
    if (hash_only)
        attributes.push_back({CKA_ALLOWED_MECHANISMS, allowed, sizeof allowed});
    CK_OBJECT_HANDLE object = 0;
    if (session.module()->C_CreateObject(session.session(), attributes.data(), attributes.size(),
                                         &object) != CKR_OK)
        throw std::runtime_error("cannot put a private key on the SoftHSM2 token");
}

// Reports what the token answers when asked to start signing with the named private key.
// CKR_GENERAL_ERROR can also mean that the search did not start, and CKR_KEY_HANDLE_INVALID that
// no such key was found.
unsigned long sign_init_result(const SoftHsmToken& token, const char* label,
                               unsigned long mechanism) {
    const TokenSession session(token.module_path);
    CK_OBJECT_CLASS object_class = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &object_class, sizeof object_class},
                             {CKA_LABEL, const_cast<char*>(label), std::strlen(label)}};
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG count = 0;
    CK_FUNCTION_LIST* module = session.module();
    if (module->C_FindObjectsInit(session.session(), search, 2) != CKR_OK)
        return CKR_GENERAL_ERROR;
    // Asks for one object at most, so `count` is 0 or 1, and if several keys share the label, the
    // first one found is used.
    module->C_FindObjects(session.session(), &object, 1, &count);
    // Ends the search, which would otherwise stay active in the session.
    module->C_FindObjectsFinal(session.session());
    if (count != 1)
        return CKR_KEY_HANDLE_INVALID;
    CK_MECHANISM chosen = {mechanism, nullptr, 0};
    const CK_RV rv = module->C_SignInit(session.session(), &chosen, object);
    if (rv == CKR_OK) {
        // Ends the operation the init started.
        uint8_t data[32] = {};
        // Large enough for the signature of an RSA key of up to 4096 bits.
        uint8_t signature[512];
        CK_ULONG length = sizeof signature;
        module->C_Sign(session.session(), data, sizeof data, signature, &length);
    }
    return rv;
}

// Finds the objects whose one attribute equals `match` and returns a row for each, with its values
// in the order of `types`. An attribute that is missing or that the token will not reveal gives an
// empty value, so the columns still line up.
std::vector<std::vector<Bytes>> token_objects(const SoftHsmToken& token, unsigned long match_type,
                                              const Bytes& match,
                                              const std::vector<unsigned long>& types) {
    const TokenSession session(token.module_path);
    CK_FUNCTION_LIST* module = session.module();
    CK_ATTRIBUTE search = {match_type, const_cast<uint8_t*>(match.data()), match.size()};
    // At most 64 objects are returned; further matches are left out.
    std::vector<CK_OBJECT_HANDLE> objects(64);
    CK_ULONG count = 0;
    if (module->C_FindObjectsInit(session.session(), &search, 1) != CKR_OK ||
        module->C_FindObjects(session.session(), objects.data(), objects.size(), &count) !=
            CKR_OK ||
        module->C_FindObjectsFinal(session.session()) != CKR_OK)
        throw std::runtime_error("cannot search the SoftHSM2 token");
    objects.resize(count);
    std::vector<std::vector<Bytes>> values;
    for (CK_OBJECT_HANDLE object : objects) {
        std::vector<Bytes>& row = values.emplace_back();
        for (unsigned long type : types) {
            // A null pointer makes the first call report only the length. The second call then
            // fills a buffer of that size.
            CK_ATTRIBUTE attribute = {type, nullptr, 0};
            Bytes& value = row.emplace_back();
            // A sensitive attribute, such as a private exponent, ends up here and stays empty.
            if (module->C_GetAttributeValue(session.session(), object, &attribute, 1) != CKR_OK ||
                attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
                continue;
            value.resize(attribute.ulValueLen);
            attribute.pValue = value.data();
            if (module->C_GetAttributeValue(session.session(), object, &attribute, 1) != CKR_OK)
                value.clear();
        }
    }
    return values;
}

// Empty unless both the tool and a module are found, as the token cannot be prepared with only one
// of them.
std::string softhsm_module_path() {
    if (!present(kUtil))
        return {};
    for (const char* candidate : kModuleCandidates)
        if (present(candidate))
            return candidate;
    return {};
}

std::string write_softhsm_conf(const std::string& folder) {
    ::mkdir((folder + "/tokens").c_str(), 0700);
    // The result of mkdir is not looked at, so a folder that already exists is simply used again.
    const std::string conf = folder + "/softhsm2.conf";
    write_text(conf, "directories.tokendir = " + folder +
                         "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
    return conf;
}

// With `conf`, the tool is started through env, so that setting reaches this one child and the
// test's own environment stays as it is. Without it, the child inherits SOFTHSM2_CONF from the
// process.
void softhsm_util(const std::vector<std::string>& args, const std::string& folder,
                  const std::string& conf) {
    std::vector<std::string> argv;
    if (!conf.empty())
        argv = {"/usr/bin/env", "SOFTHSM2_CONF=" + conf};
    argv.push_back(kUtil);
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult r = run_program(argv, folder);
    // Also covers a tool that could not be started (127) or did not exit normally (-1). Both
    // output streams go into the message.
    if (r.status != 0)
        throw std::runtime_error("softhsm2-util failed: " + r.out + r.err);
}

// Each call returns the same token, or null when SoftHSM2 is not installed. If make_token()
// throws, the static stays unset and the next call tries again.
const SoftHsmToken* softhsm_token() {
    static const std::unique_ptr<SoftHsmToken> token = make_token();
    return token.get();
}

CountingPinPrompt::CountingPinPrompt(std::string pin)
    : no_pin_variable_(keys::kTokenPinVariable, nullptr), pin_(std::move(pin)) {
    // The prompt captures `this`, so the object must stay at one address while the prompt is
    // installed. Each request adds to `asked`, which lets a test check how often the PIN was
    // wanted.
    keys::set_pin_prompt([this](const std::string&, SecureBytes& given) {
        ++asked;
        given.assign(pin_.begin(), pin_.end());
        return true;
    });
}

CountingPinPrompt::~CountingPinPrompt() {
    // Runs before the members are destroyed, so the installed prompt cannot reach a PIN that is
    // gone.
    keys::set_pin_prompt({});
}

} // namespace varnolt::test
