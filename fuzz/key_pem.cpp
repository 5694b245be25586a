// A key file as it comes from outside: any bytes, imported as a whole file.
#include "fuzz_support.h"

#include "keys/key_file.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    ossl::PkeyPtr key = keys::import_rsa_private_key(data, size);
    if (!key)
        return 0;
    // Only the two unencrypted labels carry keys.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(text.find("-----BEGIN RSA PRIVATE KEY-----") != std::string_view::npos ||
               text.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos);
    fuzz::check_imported_key(key.get());
    return 0;
}
