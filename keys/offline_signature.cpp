#include "keys/offline_signature.h"

#include "common/bytes.h"
#include "common/failure_reason.h"
#include "common/file_io.h"
#include "keys/key_file.h"

#include <algorithm>

namespace varnolt::keys {
namespace {

constexpr InputLimit kSignatureFileLimit{format::kSignatureSize, "a 256-byte RSA signature"};

} // namespace

SignatureFileCheck read_signature_file(const std::string& path, const EVP_PKEY* key,
                                       const uint8_t digest[format::kSha256Size],
                                       uint8_t reversed[format::kSignatureSize]) {
    Bytes file;
    const ReadStatus status = read_whole_file(path, file, kSignatureFileLimit);
    if (status != ReadStatus::Ok && status != ReadStatus::TooLarge)
        return SignatureFileCheck::Unreadable;
    if (status == ReadStatus::TooLarge || file.size() != format::kSignatureSize) {
        clear_failure_reason(); // the size says it better than the limit
        note_failure(path + ": " +
                     (status == ReadStatus::TooLarge
                          ? std::string("more than")
                          : std::to_string(file.size()) + " bytes, not") +
                     " the 256 bytes of an RSA-2048 signature");
        return SignatureFileCheck::WrongSize;
    }
    uint8_t n[format::kRsaNumberSize];
    uint8_t e[format::kRsaExponentSize];
    if (!rsa_number_le(key, RsaNumber::N, n, sizeof n) ||
        !rsa_number_le(key, RsaNumber::E, e, sizeof e)) {
        note_failure(path + ": the key's n and e do not fit the boot ROM's fields");
        return SignatureFileCheck::Mismatch;
    }
    // pkeyutl's big-endian output first, then the stored order.
    std::reverse_copy(file.begin(), file.end(), reversed);
    if (format::verify_digest_reversed(n, read_le32(e), digest, reversed) ==
        format::SignatureCheck::Ok)
        return SignatureFileCheck::Ok;
    std::copy(file.begin(), file.end(), reversed);
    if (format::verify_digest_reversed(n, read_le32(e), digest, reversed) ==
        format::SignatureCheck::Ok)
        return SignatureFileCheck::Ok;
    std::fill(reversed, reversed + format::kSignatureSize, 0);
    note_failure(path + ": not a signature of these bytes by this key (in either byte order); "
                        "nothing written");
    return SignatureFileCheck::Mismatch;
}

SignStep finish_signature(const SigningKey& key, const OfflineSigning& how,
                          const SignedMessage& message, uint8_t reversed[format::kSignatureSize],
                          unsigned long& error) {
    const uint8_t* digest = message.digest;
    error = 0;
    if (how.to_be_signed != nullptr) {
        switch (write_file(how.to_be_signed, digest, kToBeSignedSize)) {
        case WriteStatus::Ok:
            return SignStep::ToBeSignedWritten;
        case WriteStatus::CreateFailed:
        case WriteStatus::Exists:
            return SignStep::ToBeSignedCreateFailed;
        case WriteStatus::WriteFailed:
            break;
        }
        return SignStep::ToBeSignedWriteFailed;
    }
    if (how.signature != nullptr)
        return read_signature_file(how.signature, key.key(), digest, reversed) ==
                       SignatureFileCheck::Ok
                   ? SignStep::Signed
                   : SignStep::SignatureRefused;
    size_t length = 0;
    error = key.sign_digest_reversed(message, reversed, format::kSignatureSize, length);
    if (error == 0 && length != format::kSignatureSize)
        error = 1;
    return error == 0 ? SignStep::Signed : SignStep::SignFailed;
}

} // namespace varnolt::keys
