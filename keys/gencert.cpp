#include "keys/gencert.h"

#include "common/bytes.h"
#include "common/file_io.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/key_file.h"
#include "keys/key_input.h"
#include "keys/token_key.h"

#include <new>
#include <string>

namespace varnolt {
namespace {

bool put_public_key(const EVP_PKEY* key, uint8_t* n_field, uint8_t* e_field) {
    return keys::rsa_number_le(key, keys::RsaNumber::N, n_field, format::kRsaNumberSize) &&
           keys::rsa_number_le(key, keys::RsaNumber::E, e_field, format::kRsaExponentSize);
}

} // namespace

// A key on a token or in a public key file has no d to test: its modulus of
// exactly 2048 bits is the test there, as the boot ROM's RSA-2048
// verification expects a modulus that fills its 256-byte slot.
bool key_fits_certificate(const keys::SigningKey& key) {
    const EVP_PKEY* k = key.key();
    return keys::exponent_fits_32(k) &&
           (!key.has_private_numbers() || keys::private_exponent_in_2048_class(k)) &&
           keys::modulus_is_2048_bits(k);
}

CertOutcome build_key_certificate(const char* root_key_path, const char* image_key_path,
                                  uint8_t cid, const char* output_path,
                                  const keys::OfflineSigning& how) {
    if (root_key_path == nullptr)
        root_key_path = "";
    if (image_key_path == nullptr)
        image_key_path = "";
    if (output_path == nullptr)
        output_path = "";
    const auto about = [](CertStatus status, const std::string& path) {
        return CertOutcome{status, {path, 0}};
    };
    const auto numbered = [](CertStatus status, unsigned long number) {
        return CertOutcome{status, {std::string(), number}};
    };
    // Masks are defined for cid 0 to 4 only; a larger cid would burn an
    // undefined mask into the certificate.
    if (cid > format::kCertMaxCid)
        return numbered(CertStatus::CidOutOfRange, cid);
    try {
        // Both keys are read in full before the output is touched.
        SecureBytes root_file;
        SecureBytes image_file;
        const ReadStatus root_read = keys::read_key_argument(root_key_path, root_file);
        if (root_read == ReadStatus::OpenFailed)
            return about(CertStatus::RootKeyOpenFailed, root_key_path);
        if (root_read != ReadStatus::Ok)
            return about(CertStatus::RootKeyReadFailed, root_key_path);
        const ReadStatus image_read = keys::read_key_argument(image_key_path, image_file);
        if (image_read == ReadStatus::OpenFailed)
            return about(CertStatus::ImageKeyOpenFailed, image_key_path);
        if (image_read != ReadStatus::Ok)
            return about(CertStatus::ImageKeyReadFailed, image_key_path);

        // With --tbs the digest is the one file written.
        const keys::OutputCollision collision = keys::find_output_collision(
            {how.to_be_signed != nullptr ? how.to_be_signed : output_path},
            {{root_key_path, true}, {image_key_path, true}});
        if (collision.kind != keys::Collision::None)
            return about(CertStatus::OutputIsKey, collision.paths);

        // Signed elsewhere, the root key's public half is enough.
        const keys::SigningKey root_key = keys::open_key_argument(
            root_key_path, root_file,
            how.offline() ? keys::TokenKeyUse::PublicNumbers : keys::TokenKeyUse::Sign,
            how.offline());
        if (!root_key)
            return about(CertStatus::RootKeyUnreadable, root_key_path);
        const keys::SigningKey image_key = keys::open_key_argument(
            image_key_path, image_file, keys::TokenKeyUse::PublicNumbers, how.offline());
        if (!image_key)
            return about(CertStatus::ImageKeyUnreadable, image_key_path);
        if (!key_fits_certificate(root_key)) {
            keys::note_key_size_failure(root_key.key(), root_key_path);
            return about(CertStatus::RootKeySizeWrong, root_key_path);
        }
        if (!key_fits_certificate(image_key)) {
            keys::note_key_size_failure(image_key.key(), image_key_path);
            return about(CertStatus::ImageKeySizeWrong, image_key_path);
        }

        uint8_t cert[format::kCertSize] = {};
        format::write_cert_constants(cert, cid);
        if (!put_public_key(image_key.key(), cert + format::kCertImageNOffset,
                            cert + format::kCertImageEOffset) ||
            !put_public_key(root_key.key(), cert + format::kCertRootNOffset,
                            cert + format::kCertRootEOffset))
            return about(CertStatus::KeyNumberUnavailable, root_key_path);

        uint8_t digest[format::kSha256Size];
        if (const unsigned long err = format::sha256(cert, format::kCertSignedSize, digest))
            return numbered(CertStatus::DigestFailed, err);
        unsigned long err = 0;
        switch (keys::finish_signature(root_key, how, digest, cert + format::kCertSignatureOffset,
                                       err)) {
        case keys::SignStep::Signed:
            break;
        case keys::SignStep::ToBeSignedWritten:
            return about(CertStatus::Ok, how.to_be_signed);
        case keys::SignStep::SignFailed:
            return numbered(CertStatus::SignFailed, err);
        case keys::SignStep::ToBeSignedCreateFailed:
            return about(CertStatus::CreateFailed, how.to_be_signed);
        case keys::SignStep::ToBeSignedWriteFailed:
            return about(CertStatus::WriteFailed, how.to_be_signed);
        case keys::SignStep::SignatureRefused:
            return about(CertStatus::SignatureRefused, how.signature);
        }

        // Created only now: a failure above leaves no empty certificate behind.
        switch (write_file(output_path, cert, sizeof cert)) {
        case WriteStatus::Ok:
            return about(CertStatus::Ok, output_path);
        case WriteStatus::CreateFailed:
        case WriteStatus::Exists:
            return about(CertStatus::CreateFailed, output_path);
        case WriteStatus::WriteFailed:
            break;
        }
        return about(CertStatus::WriteFailed, output_path);
    } catch (const std::bad_alloc&) {
        return about(CertStatus::NoMemory, output_path);
    }
}

ConsoleLine console_line(CertStatus status) {
    using Arg = ConsoleLine::Arg;
    switch (status) {
    case CertStatus::Ok:
        return {0, nullptr};
    case CertStatus::CidOutOfRange:
        return {-1, "error: invalid cid %u\n", Arg::Number};
    case CertStatus::RootKeyOpenFailed:
    case CertStatus::ImageKeyOpenFailed:
        return {-1, "open %s fail.\n", Arg::Text};
    case CertStatus::RootKeyReadFailed:
        return {-1, "read root key fail.\n"};
    case CertStatus::ImageKeyReadFailed:
        return {-1, "read image key fail.\n"};
    case CertStatus::OutputIsKey:
        return keys::collision_line(keys::Collision::OutputIsKey, -1);
    case CertStatus::RootKeyUnreadable:
    case CertStatus::ImageKeyUnreadable:
    case CertStatus::RootKeySizeWrong:
    case CertStatus::ImageKeySizeWrong:
    case CertStatus::KeyNumberUnavailable:
    case CertStatus::SignatureSizeWrong:
    case CertStatus::NoMemory:
        return {-1, nullptr};
    case CertStatus::DigestFailed:
        return {-1, "sha256HashAlgo.compute fail, err=%d.\n", Arg::Number};
    case CertStatus::SignFailed:
        return {-1, "rsassaPkcs1v15Sign fail, err=%d.\n", Arg::Number};
    case CertStatus::SignatureRefused:
        return {-1, "invalid signature file %s.\n", Arg::Text};
    case CertStatus::CreateFailed:
        return {-1, "create %s fail!\n", Arg::Text};
    case CertStatus::WriteFailed:
        // A short write has no log line of its own.
        return {-1, nullptr};
    }
    return {-1, nullptr};
}

int gencert(const char* root_key_path, const char* image_key_path, uint8_t cid,
            const char* output_path, const keys::OfflineSigning& how) {
    const CertOutcome outcome =
        build_key_certificate(root_key_path, image_key_path, cid, output_path, how);
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt
