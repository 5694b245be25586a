#pragma once

// A SoftHSM2 token in a temporary folder, made once per test program: the
// folder's own softhsm2.conf through SOFTHSM2_CONF (so every module load in
// this process and in the programs it starts sees it), keys imported from
// OpenSSL-made PEM files, and one key pair generated on the token as
// sensitive and non-extractable, as a hardware security module keeps it.
#include "common/bytes.h"
#include "support/test_support.h"

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace varnolt::test {

struct SoftHsmToken {
    std::string module_path;
    std::string folder;
    EVP_PKEY* root_key;  // imported as object=root, id=01
    EVP_PKEY* image_key; // imported as object=image, id=02
    // object=small (RSA-1024, id=03), object=ec (P-256, id=04)
    // object=made (id=05): generated on the token; its public key, read back
    // by the test's own PKCS #11 calls right after generation:
    EVP_PKEY* made_public;
    // object=stray (id=06): image_key's private half (imported without its
    // public half) and a public key object holding root_key's n and e.
    // object=lone (id=07): root_key's public half alone.

    static constexpr const char* kToken = "varnolt";
    static constexpr const char* kPin = "5678";

    // "pkcs11:token=varnolt;PATH?module-path=...&QUERY" (QUERY may be empty).
    [[nodiscard]] std::string uri(const std::string& path, const std::string& query = "") const;
};

// The token, or null when SoftHSM2 is not installed: then the caller skips,
// and the skip is printed loudly on standard error.
const SoftHsmToken* softhsm_token();

// For tests that need token folders of their own (another signing host,
// tokens with other PINs):
// SoftHSM2's module, or "" when the module or softhsm2-util is missing.
std::string softhsm_module_path();
// Writes FOLDER/softhsm2.conf, which keeps its tokens in FOLDER/tokens, and
// returns its path.
std::string write_softhsm_conf(const std::string& folder);
// Runs softhsm2-util in `folder`, with `conf` as SOFTHSM2_CONF when given
// (else the process's own); throws when it fails.
void softhsm_util(const std::vector<std::string>& args, const std::string& folder,
                  const std::string& conf = "");

// Puts `key`'s private half on the token under `label` and `id`, with no
// public key object beside it (the private object holds n and e), once per
// process. With `hash_only` its CKA_ALLOWED_MECHANISMS is
// {CKM_SHA256_RSA_PKCS}, as an HSM that offers a key no raw RSA has it.
void add_private_key_alone(const SoftHsmToken& token, EVP_PKEY* key, const char* label,
                           unsigned char id, bool hash_only);
// C_SignInit's answer, through the test's own PKCS #11 calls, for the
// private key under `label` with `mechanism`.
unsigned long sign_init_result(const SoftHsmToken& token, const char* label,
                               unsigned long mechanism);
// The objects on the test token whose attribute `match_type` holds `match`,
// read through the module's own PKCS #11 calls after a login (not through
// the program's code): for each object, the value of each of `types`, empty
// when the token does not give it.
std::vector<std::vector<Bytes>> token_objects(const SoftHsmToken& token, unsigned long match_type,
                                              const Bytes& match,
                                              const std::vector<unsigned long>& types);

// Answers every PIN question with `pin` and counts them, with no PIN in the
// environment, for as long as it lives.
class CountingPinPrompt {
  public:
    explicit CountingPinPrompt(std::string pin);
    ~CountingPinPrompt();
    CountingPinPrompt(const CountingPinPrompt&) = delete;
    CountingPinPrompt& operator=(const CountingPinPrompt&) = delete;

    int asked = 0;

  private:
    ScopedEnv no_pin_variable_;
    std::string pin_;
};

} // namespace varnolt::test

#define REQUIRE_SOFTHSM_TOKEN(var)                                                                 \
    const ::varnolt::test::SoftHsmToken* var = ::varnolt::test::softhsm_token();                   \
    if (var == nullptr)                                                                            \
    GTEST_SKIP() << "SoftHSM2 (Debian package softhsm2) is not installed: the PKCS #11 "           \
                    "token tests did NOT run"
