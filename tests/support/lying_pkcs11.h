#pragma once

// The test token seen through a module that lies (lying_pkcs11_module.cpp):
// every call goes to SoftHSM2, and the answers named in `lies` are altered,
// in this process and in the programs it starts, for as long as it lives.
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include <string>

namespace varnolt::test {

class LyingToken {
  public:
    // `lies` as VARNOLT_LYING_PKCS11_LIES takes them, e.g.
    // "private.sensitive=0,modulus-bits=1024".
    LyingToken(const SoftHsmToken& token, const std::string& lies);
    LyingToken(const LyingToken&) = delete;
    LyingToken& operator=(const LyingToken&) = delete;

    // The lying module's file.
    static std::string module_path();
    // "pkcs11:token=varnolt;PATH?module-path=<the lying module>".
    [[nodiscard]] std::string uri(const std::string& path) const;

  private:
    ScopedEnv target_;
    ScopedEnv lies_;
};

} // namespace varnolt::test
