// A key file as it comes from outside: any bytes, imported as a whole file.
// A refused file's reason must fit what the file holds.
#include "fuzz_support.h"

#include "format/key_cert.h"
#include "keys/key_file.h"
#include "keys/signing_key.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    using keys::KeyImportError;
    keys::KeyImport result = keys::try_import_rsa_private_key(data, size);
    FUZZ_CHECK((result.key != nullptr) == (result.error == KeyImportError::None));
    FUZZ_CHECK(!keys::key_import_reason(result).empty());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr auto npos = std::string_view::npos;
    const bool has_key_label = text.find("-----BEGIN RSA PRIVATE KEY-----") != npos ||
                               text.find("-----BEGIN PRIVATE KEY-----") != npos;
    switch (result.error) {
    case KeyImportError::None:
        // Only the two unencrypted labels carry keys.
        FUZZ_CHECK(has_key_label);
        fuzz::check_imported_key(result.key.get());
        break;
    case KeyImportError::Empty:
        FUZZ_CHECK(size == 0);
        break;
    case KeyImportError::NoPemBlock:
    case KeyImportError::OtherLabel:
    case KeyImportError::PublicKey:
        FUZZ_CHECK(!has_key_label);
        break;
    case KeyImportError::CutShort:
        FUZZ_CHECK(text.find("-----BEGIN " + result.detail + "-----") != npos);
        break;
    case KeyImportError::Encrypted:
        FUZZ_CHECK(text.find("ENCRYPTED") != npos);
        break;
    case KeyImportError::UnusableExponent: {
        const unsigned long long e = std::stoull(result.detail);
        FUZZ_CHECK(std::to_string(e) == result.detail && !format::public_exponent_usable(e));
        break;
    }
    case KeyImportError::NotRsa:
        FUZZ_CHECK(!result.detail.empty());
        break;
    case KeyImportError::DamagedBase64:
    case KeyImportError::DamagedKeyData:
    case KeyImportError::MultiPrime:
    case KeyImportError::NumbersMismatch:
        FUZZ_CHECK(has_key_label);
        break;
    }
    // Where a signature made elsewhere is checked, a public key file is
    // taken too: only an RSA "PUBLIC KEY" block, and only when no private key
    // is there.
    const SecureBytes file(data, data + size);
    const keys::SigningKey key = keys::key_from_file(file, "key.pem", true);
    if (result.error == KeyImportError::None) {
        FUZZ_CHECK(key && key.can_sign());
    } else if (key) {
        FUZZ_CHECK(result.error == KeyImportError::PublicKey);
        FUZZ_CHECK(text.find("-----BEGIN PUBLIC KEY-----") != npos);
        FUZZ_CHECK(EVP_PKEY_get_base_id(key.key()) == EVP_PKEY_RSA && !key.can_sign());
    }
    return 0;
}
