// A PKCS #11 module that lies: it forwards every call to a real module (the
// test token's SoftHSM2) and alters the answers it is told to, as a careless
// or hostile token would. Built as a shared library for p11-kit to load by
// module-path, in the test programs and in the varnolt-cli they start.
//
//   VARNOLT_LYING_PKCS11_TARGET  the real module's file (required)
//   VARNOLT_LYING_PKCS11_LIES    the lies, comma-separated; read at each call,
//                                so one process may change them between runs:
//
//   private.NAME=0|1    C_GenerateKeyPair makes the private key with the
//                       boolean attribute NAME (token, private, sensitive,
//                       extractable, sign, decrypt, unwrap, sign_recover,
//                       derive) set so, whatever the template asked
//   modulus-bits=N      C_GenerateKeyPair makes an N-bit modulus
//   public-exponent=N   C_GenerateKeyPair makes the key with e = N
//   flip-signature=I    every signature C_Sign gives has bit 0 of its byte I
//                       flipped, as a faulty token's would
//   fail.C_NAME=N       the Nth call of C_NAME since the module was started
//                       (C_Initialize) answers CKR_DEVICE_ERROR without
//                       reaching the token
//   drop.C_NAME=N       at the Nth call of C_NAME, the token drops every
//                       session (as one pulled out and put back does); the
//                       call then goes on, and fails as the token answers
//
// A lie about an attribute the template lacks adds it. Unknown words are
// ignored. New lies go into Lies and the call that tells them; a call that
// can fail or drop is listed in kCalls.
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct BoolLie {
    CK_ATTRIBUTE_TYPE type;
    CK_BBOOL value;
};

// A call of a named function, the Nth since the module was started.
struct CallLie {
    std::string function;
    unsigned long nth = 0;
};

struct Lies {
    std::vector<BoolLie> private_bools;
    CK_ULONG modulus_bits = 0;    // 0: as asked
    unsigned long exponent = 0;   // 0: as asked
    long flipped_byte = -1;       // -1: signatures as the token gives them
    std::vector<CallLie> fail;
    std::vector<CallLie> drop;
};

struct BoolName {
    const char* name;
    CK_ATTRIBUTE_TYPE type;
};
constexpr BoolName kBoolNames[] = {
    {"token", CKA_TOKEN},     {"private", CKA_PRIVATE},
    {"sensitive", CKA_SENSITIVE}, {"extractable", CKA_EXTRACTABLE},
    {"sign", CKA_SIGN},       {"decrypt", CKA_DECRYPT},
    {"unwrap", CKA_UNWRAP},   {"sign_recover", CKA_SIGN_RECOVER},
    {"derive", CKA_DERIVE},
};

Lies lies_told() {
    Lies lies;
    const char* text = std::getenv("VARNOLT_LYING_PKCS11_LIES");
    std::string all = text != nullptr ? text : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string word = all.substr(start, end - start);
        start = end + 1;
        const size_t equals = word.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = word.substr(0, equals);
        const unsigned long value = std::strtoul(word.c_str() + equals + 1, nullptr, 10);
        if (name == "modulus-bits") {
            lies.modulus_bits = value;
        } else if (name == "public-exponent") {
            lies.exponent = value;
        } else if (name == "flip-signature") {
            lies.flipped_byte = long(value);
        } else if (name.rfind("fail.", 0) == 0) {
            lies.fail.push_back({name.substr(5), value});
        } else if (name.rfind("drop.", 0) == 0) {
            lies.drop.push_back({name.substr(5), value});
        } else if (name.rfind("private.", 0) == 0) {
            for (const BoolName& known : kBoolNames)
                if (name.compare(8, std::string::npos, known.name) == 0)
                    lies.private_bools.push_back({known.type, CK_BBOOL(value != 0)});
        }
    }
    return lies;
}

// `original` with the attribute of `type` pointing at `value` (added when
// missing); `value` must outlive the result.
std::vector<CK_ATTRIBUTE> with_attribute(std::vector<CK_ATTRIBUTE> original,
                                         CK_ATTRIBUTE_TYPE type, void* value, CK_ULONG size) {
    for (CK_ATTRIBUTE& attribute : original)
        if (attribute.type == type) {
            attribute.pValue = value;
            attribute.ulValueLen = size;
            return original;
        }
    original.push_back({type, value, size});
    return original;
}

CK_FUNCTION_LIST* g_target = nullptr;
CK_FUNCTION_LIST g_forwarded;

// The calls that can be told to fail or to drop the sessions, counted from
// C_Initialize on.
enum Call : size_t {
    kGetSlotList,
    kGetTokenInfo,
    kGetMechanismList,
    kGetMechanismInfo,
    kOpenSession,
    kGetSessionInfo,
    kLogin,
    kLogout,
    kFindObjectsInit,
    kFindObjects,
    kFindObjectsFinal,
    kGetAttributeValue,
    kSignInit,
    kSign,
    kGenerateKeyPair,
    kDestroyObject,
    kCallCount
};
constexpr const char* kCalls[kCallCount] = {
    "C_GetSlotList",     "C_GetTokenInfo",     "C_GetMechanismList", "C_GetMechanismInfo",
    "C_OpenSession",     "C_GetSessionInfo",   "C_Login",            "C_Logout",
    "C_FindObjectsInit", "C_FindObjects",      "C_FindObjectsFinal", "C_GetAttributeValue",
    "C_SignInit",        "C_Sign",             "C_GenerateKeyPair",  "C_DestroyObject",
};
unsigned long g_calls[kCallCount];

// Every session of every slot closed at the token.
void drop_sessions() {
    CK_ULONG count = 0;
    if (g_target->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK)
        return;
    std::vector<CK_SLOT_ID> slots(count);
    if (g_target->C_GetSlotList(CK_FALSE, slots.data(), &count) != CKR_OK)
        return;
    for (CK_ULONG i = 0; i < count; ++i)
        g_target->C_CloseAllSessions(slots[i]);
}

// Counts the call; its answer when it is told to fail, else CKR_OK.
CK_RV before(Call call) {
    const unsigned long nth = ++g_calls[call];
    const Lies lies = lies_told();
    for (const CallLie& lie : lies.drop)
        if (lie.function == kCalls[call] && lie.nth == nth)
            drop_sessions();
    for (const CallLie& lie : lies.fail)
        if (lie.function == kCalls[call] && lie.nth == nth)
            return CKR_DEVICE_ERROR;
    return CKR_OK;
}

template <typename F> struct Forward;
template <typename... A> struct Forward<CK_RV (*)(A...)> {
    template <CK_RV (*CK_FUNCTION_LIST::*Member)(A...), Call C> static CK_RV call(A... args) {
        if (const CK_RV rv = before(C); rv != CKR_OK)
            return rv;
        return (g_target->*Member)(args...);
    }
};

CK_RV lying_initialize(void* args) {
    for (unsigned long& calls : g_calls)
        calls = 0;
    return g_target->C_Initialize(args);
}

CK_RV lying_sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG size,
                 CK_BYTE_PTR signature, CK_ULONG_PTR length) {
    if (const CK_RV rv = before(kSign); rv != CKR_OK)
        return rv;
    const CK_RV rv = g_target->C_Sign(session, data, size, signature, length);
    const Lies lies = lies_told();
    if (rv == CKR_OK && signature != nullptr && lies.flipped_byte >= 0 &&
        CK_ULONG(lies.flipped_byte) < *length)
        signature[lies.flipped_byte] ^= 0x01;
    return rv;
}

CK_RV lying_generate_key_pair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_ATTRIBUTE_PTR public_template, CK_ULONG public_count,
                              CK_ATTRIBUTE_PTR private_template, CK_ULONG private_count,
                              CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key) {
    if (const CK_RV rv = before(kGenerateKeyPair); rv != CKR_OK)
        return rv;
    Lies lies = lies_told();
    std::vector<CK_ATTRIBUTE> pub(public_template, public_template + public_count);
    std::vector<CK_ATTRIBUTE> priv(private_template, private_template + private_count);
    if (lies.modulus_bits != 0)
        pub = with_attribute(pub, CKA_MODULUS_BITS, &lies.modulus_bits, sizeof lies.modulus_bits);
    unsigned char exponent[sizeof(unsigned long)];
    if (lies.exponent != 0) {
        size_t size = 0;
        for (int shift = int(sizeof exponent - 1) * 8; shift >= 0; shift -= 8)
            if (size > 0 || ((lies.exponent >> shift) & 0xFF) != 0)
                exponent[size++] = (unsigned char)(lies.exponent >> shift);
        pub = with_attribute(pub, CKA_PUBLIC_EXPONENT, exponent, size);
    }
    for (BoolLie& lie : lies.private_bools)
        priv = with_attribute(priv, lie.type, &lie.value, sizeof lie.value);
    return g_target->C_GenerateKeyPair(session, mechanism, pub.data(), pub.size(), priv.data(),
                                       priv.size(), public_key, private_key);
}

CK_RV lying_get_function_list(CK_FUNCTION_LIST_PTR_PTR list);

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV
C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return lying_get_function_list(list);
}

namespace {

CK_RV lying_get_function_list(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (g_target == nullptr) {
        const char* path = std::getenv("VARNOLT_LYING_PKCS11_TARGET");
        if (path == nullptr)
            return CKR_GENERAL_ERROR;
        // Kept loaded for the process: the forwarded calls point into it.
        void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return CKR_GENERAL_ERROR;
        auto get = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
        CK_FUNCTION_LIST* target = nullptr;
        if (get == nullptr || get(&target) != CKR_OK || target == nullptr)
            return CKR_GENERAL_ERROR;
        g_target = target;
        std::memcpy(&g_forwarded, target, sizeof g_forwarded);
        g_forwarded.C_GetFunctionList = C_GetFunctionList;
#define FORWARD(NAME, CALL)                                                                        \
    g_forwarded.NAME =                                                                             \
        &Forward<decltype(g_forwarded.NAME)>::call<&CK_FUNCTION_LIST::NAME, CALL>
        FORWARD(C_GetSlotList, kGetSlotList);
        FORWARD(C_GetTokenInfo, kGetTokenInfo);
        FORWARD(C_GetMechanismList, kGetMechanismList);
        FORWARD(C_GetMechanismInfo, kGetMechanismInfo);
        FORWARD(C_OpenSession, kOpenSession);
        FORWARD(C_GetSessionInfo, kGetSessionInfo);
        FORWARD(C_Login, kLogin);
        FORWARD(C_Logout, kLogout);
        FORWARD(C_FindObjectsInit, kFindObjectsInit);
        FORWARD(C_FindObjects, kFindObjects);
        FORWARD(C_FindObjectsFinal, kFindObjectsFinal);
        FORWARD(C_GetAttributeValue, kGetAttributeValue);
        FORWARD(C_SignInit, kSignInit);
        FORWARD(C_DestroyObject, kDestroyObject);
#undef FORWARD
        g_forwarded.C_Initialize = lying_initialize;
        g_forwarded.C_Sign = lying_sign;
        g_forwarded.C_GenerateKeyPair = lying_generate_key_pair;
    }
    *list = &g_forwarded;
    return CKR_OK;
}

} // namespace
