#include "support/lying_pkcs11.h"

#ifndef VARNOLT_LYING_PKCS11_MODULE
#error "the support library must define VARNOLT_LYING_PKCS11_MODULE"
#endif

namespace varnolt::test {

LyingToken::LyingToken(const SoftHsmToken& token, const std::string& lies)
    : target_("VARNOLT_LYING_PKCS11_TARGET", token.module_path.c_str()),
      lies_("VARNOLT_LYING_PKCS11_LIES", lies.c_str()) {}

std::string LyingToken::module_path() {
    return VARNOLT_LYING_PKCS11_MODULE;
}

std::string LyingToken::uri(const std::string& path) const {
    return std::string("pkcs11:token=") + SoftHsmToken::kToken + ";" + path +
           "?module-path=" + module_path();
}

} // namespace varnolt::test
