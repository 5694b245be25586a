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
//
// A lie about an attribute the template lacks adds it. Unknown words are
// ignored. New lies go into Lies and the call that tells them.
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

struct Lies {
    std::vector<BoolLie> private_bools;
    CK_ULONG modulus_bits = 0;    // 0: as asked
    unsigned long exponent = 0;   // 0: as asked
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

CK_RV lying_generate_key_pair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_ATTRIBUTE_PTR public_template, CK_ULONG public_count,
                              CK_ATTRIBUTE_PTR private_template, CK_ULONG private_count,
                              CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key) {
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
        g_forwarded.C_GenerateKeyPair = lying_generate_key_pair;
    }
    *list = &g_forwarded;
    return CKR_OK;
}

} // namespace
