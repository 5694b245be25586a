// The DER inside a key file: the first byte picks the PEM label and the line
// ending, the rest is armored here (with OpenSSL's Base64) so that mutations
// reach the ASN.1 decoding rather than the Base64 checks.
#include "fuzz_support.h"

#include "keys/key_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const char* label = (selector & 1) ? "RSA PRIVATE KEY" : "PRIVATE KEY";
    const char* eol = (selector & 2) ? "\r\n" : "\n";
    ++data;
    --size;

    SecureBytes file;
    auto append = [&file](const std::string& s) { file.insert(file.end(), s.begin(), s.end()); };
    append(std::string("-----BEGIN ") + label + "-----" + eol);
    unsigned char line[4 * 16 + 1];
    for (size_t at = 0; at < size; at += 48) {
        const size_t chunk = std::min<size_t>(48, size - at);
        const int n = EVP_EncodeBlock(line, data + at, int(chunk));
        file.insert(file.end(), line, line + n);
        append(eol);
    }
    append(std::string("-----END ") + label + "-----" + eol);

    // The armor is sound, so a refusal is about the DER and its numbers.
    keys::KeyImport result = keys::try_import_rsa_private_key(file.data(), file.size());
    FUZZ_CHECK((result.key != nullptr) == (result.error == keys::KeyImportError::None));
    if (result.key) {
        fuzz::check_imported_key(result.key.get());
        return 0;
    }
    switch (result.error) {
    case keys::KeyImportError::DamagedKeyData:
    case keys::KeyImportError::NotRsa:
    case keys::KeyImportError::MultiPrime:
    case keys::KeyImportError::UnusableExponent:
    case keys::KeyImportError::NumbersMismatch:
        break;
    case keys::KeyImportError::DamagedBase64:
        FUZZ_CHECK(size == 0); // an empty body
        break;
    default:
        FUZZ_CHECK(!"a refusal of the armor");
    }
    return 0;
}
