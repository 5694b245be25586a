#include "keys/genrotkpub.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "common/file_io.h"
#include "common/tool_output.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/genrandom.h"
#include "keys/key_file.h"
#include "keys/key_input.h"

#include <new>

namespace varnolt {
namespace {

// Writes one output; logs with the tool's own wording on failure.
bool write_output(const char* path, const void* data, size_t size) {
    return write_tool_output(path, {{data, size}}, {"craete %s fail.\n", "write %s fail.\n"});
}

} // namespace

int genrotkpub(const char* root_key_path, const char* public_key_path, const char* hash_path) {
    if (root_key_path == nullptr || public_key_path == nullptr || hash_path == nullptr)
        return -1;
    try {
        SecureBytes key_file;
        if (!keys::read_key_input(root_key_path, key_file))
            return -1;
        // The key hash's C array is written beside the hash file next.
        if (keys::outputs_collide(
                {public_key_path, hash_path, c_array_file_path(hash_path, "_hash")},
                {{root_key_path, true}}))
            return -1;
        ossl::PkeyPtr key = keys::import_key_file(key_file, root_key_path);
        if (!key)
            return -1;
        if (!keys::modulus_in_2048_class(key.get()) || !keys::exponent_fits_32(key.get())) {
            console_log("error: invalid root key file\n");
            keys::note_key_size_failure(key.get(), root_key_path);
            return -1;
        }

        // The same n and e as the root key fields of ImageKeyCert.
        uint8_t hash_input[format::kRootKeyFieldsSize];
        if (!keys::rsa_number_le(key.get(), keys::RsaNumber::N, hash_input,
                                 format::kRsaNumberSize) ||
            !keys::rsa_number_le(key.get(), keys::RsaNumber::E, hash_input + format::kRsaNumberSize,
                                 format::kRsaExponentSize))
            return -1;
        Bytes pem;
        if (!keys::export_public_key_pem(key.get(), pem))
            return -1;
        key.reset();

        if (!write_output(public_key_path, pem.data(), pem.size()))
            return -1;
        uint8_t digest[format::kSha256Size];
        if (const unsigned long err = format::sha256(hash_input, sizeof hash_input, digest)) {
            console_log("sha256HashAlgo.compute fail, err=%d.\n", int(err));
            return -1;
        }
        return write_output(hash_path, digest, sizeof digest) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // namespace varnolt
