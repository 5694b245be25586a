#include "keys/gencert.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "common/file_io.h"
#include "common/tool_output.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/key_file.h"
#include "keys/key_input.h"

#include <new>
#include <utility>

namespace varnolt {
namespace {

// The certificate's own key test (e below 2^32, d of 253 to 256 bytes), and a
// modulus that fills its 256-byte slot exactly, as the boot ROM's RSA-2048
// verification expects.
bool usable_cert_key(const EVP_PKEY* key) {
    return keys::exponent_fits_32(key) && keys::private_exponent_in_2048_class(key) &&
           keys::modulus_is_2048_bits(key);
}

bool put_public_key(const EVP_PKEY* key, uint8_t* n_field, uint8_t* e_field) {
    return keys::rsa_number_le(key, keys::RsaNumber::N, n_field, format::kRsaNumberSize) &&
           keys::rsa_number_le(key, keys::RsaNumber::E, e_field, format::kRsaExponentSize);
}

} // namespace

int gencert(const char* root_key_path, const char* image_key_path, uint8_t cid,
            const char* output_path) {
    if (root_key_path == nullptr || image_key_path == nullptr || output_path == nullptr)
        return -1;
    // Masks are defined for cid 0 to 4 only; a larger cid would burn an
    // undefined mask into the certificate.
    if (cid > format::kCertMaxCid) {
        console_log("error: invalid cid %u\n", unsigned(cid));
        return -1;
    }
    try {
        // Both keys are read in full before the output is touched.
        SecureBytes root_file;
        SecureBytes image_file;
        if (!keys::read_key_input(root_key_path, root_file, "read root key fail.\n") ||
            !keys::read_key_input(image_key_path, image_file, "read image key fail.\n"))
            return -1;

        if (keys::outputs_collide({output_path}, {{root_key_path, true}, {image_key_path, true}}))
            return -1;

        ossl::PkeyPtr root_key = keys::import_key_file(root_file, root_key_path);
        if (!root_key)
            return -1;
        ossl::PkeyPtr image_key = keys::import_key_file(image_file, image_key_path);
        if (!image_key)
            return -1;
        for (const auto& [key, path] : {std::pair{root_key.get(), root_key_path},
                                        std::pair{image_key.get(), image_key_path}}) {
            if (!usable_cert_key(key)) {
                keys::note_key_size_failure(key, path);
                return -1;
            }
        }

        uint8_t cert[format::kCertSize] = {};
        format::write_cert_constants(cert, cid);
        if (!put_public_key(image_key.get(), cert + format::kCertImageNOffset,
                            cert + format::kCertImageEOffset) ||
            !put_public_key(root_key.get(), cert + format::kCertRootNOffset,
                            cert + format::kCertRootEOffset))
            return -1;

        uint8_t digest[format::kSha256Size];
        if (const unsigned long err = format::sha256(cert, format::kCertSignedSize, digest)) {
            console_log("sha256HashAlgo.compute fail, err=%d.\n", int(err));
            return -1;
        }
        size_t signature_length = 0;
        if (const unsigned long err = format::sign_digest_reversed(
                root_key.get(), digest, cert + format::kCertSignatureOffset, format::kRsaNumberSize,
                signature_length)) {
            console_log("rsassaPkcs1v15Sign fail, err=%d.\n", int(err));
            return -1;
        }
        if (signature_length != format::kRsaNumberSize)
            return -1;

        // Created only now: a failure above leaves no empty certificate behind.
        // A short write has no log line of its own.
        return write_tool_output(output_path, {{cert, sizeof cert}}, {"create %s fail!\n", nullptr})
                   ? 0
                   : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // namespace varnolt
