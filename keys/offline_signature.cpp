/*
 * Gets a tool its 256-byte RSA signature by one of three routes: signing with the key now,
 * checking a signature file made elsewhere, or writing out the digest so it can be signed later.
 * finish_signature() picks the route and leaves the file route to read_signature_file(), which
 * verifies the bytes against the key's public numbers before they count as a signature. Whichever
 * route ends in success with a signature, the caller's buffer holds it least significant byte
 * first.
 */
#include "keys/offline_signature.h"

#include "common/bytes.h"
#include "common/file_io.h"
#include "keys/key_file.h"

#include <algorithm>

namespace varnolt::keys {
namespace {

// Only the upper bound: a longer file comes back as TooLarge, while a shorter one is read and then
// caught by the exact size comparison.
constexpr InputLimit kSignatureFileLimit{format::kSignatureSize, "a 256-byte RSA signature"};

} // namespace

// The returns before the byte orders are tried leave `reversed` untouched, so its contents mean
// something only on Ok.
SignatureFileCheck read_signature_file(const std::string& path, const EVP_PKEY* key,
                                       const uint8_t digest[format::kSha256Size],
                                       uint8_t reversed[format::kSignatureSize], Reason& reason) {
    Bytes file;
    ReadResult read = read_input(path, file, kSignatureFileLimit);
    const ReadStatus status = read.status;
    // The size says it better than the limit.
    if (status != ReadStatus::Ok && status != ReadStatus::TooLarge) {
        reason = std::move(read.reason);
        return SignatureFileCheck::Unreadable;
    }
    if (status == ReadStatus::TooLarge) {
        reason = Reason("%1: more than the 256 bytes of an RSA-2048 signature", {path});
        return SignatureFileCheck::WrongSize;
    }
    if (file.size() != format::kSignatureSize) {
        reason = Reason("%1: %2 bytes, not the 256 bytes of an RSA-2048 signature",
                        {path, std::to_string(file.size())});
        return SignatureFileCheck::WrongSize;
    }
    // Both numbers are laid out little-endian in fixed-size fields. An exponent of 65537 starts 01
    // 00 01 00, which read_le32() turns back into 65537.
    uint8_t n[format::kRsaNumberSize];
    uint8_t e[format::kRsaExponentSize];
    if (!rsa_number_le(key, RsaNumber::N, n, sizeof n) ||
        !rsa_number_le(key, RsaNumber::E, e, sizeof e)) {
        reason = Reason("%1: the key's n and e do not fit the boot ROM's fields", {path});
        return SignatureFileCheck::Mismatch;
    }
    // pkeyutl's big-endian output first, then the stored order.
    std::reverse_copy(file.begin(), file.end(), reversed);
    if (format::verify_digest_reversed(n, read_le32(e), digest, reversed) ==
        format::SignatureCheck::Ok)
        return SignatureFileCheck::Ok;
    // The size check above guarantees that this copy overwrites every byte of the first attempt.
    std::copy(file.begin(), file.end(), reversed);
    if (format::verify_digest_reversed(n, read_le32(e), digest, reversed) ==
        format::SignatureCheck::Ok)
        return SignatureFileCheck::Ok;
    // Neither order verified, so the rejected bytes are cleared and cannot be taken for a
    // signature by a caller.
    std::fill(reversed, reversed + format::kSignatureSize, 0);
    reason = Reason("%1: not a signature of these bytes by this key (in either byte order); "
                    "nothing written",
                    {path});
    return SignatureFileCheck::Mismatch;
}

// `to_be_signed` takes precedence: when both paths are set, the digest is written and the
// signature file is not read. The key signs only when both are null.
SignStep finish_signature(const SigningKey& key, const OfflineSigning& how,
                          const SignedMessage& message, uint8_t reversed[format::kSignatureSize],
                          unsigned long& error, Reason& reason) {
    const uint8_t* digest = message.digest;
    error = 0;
    if (how.to_be_signed != nullptr) {
        WriteResult written = write_output(how.to_be_signed, digest, kToBeSignedSize);
        reason.keep(written.reason);
        switch (written.status) {
        case WriteStatus::Ok:
            return SignStep::ToBeSignedWritten;
        case WriteStatus::CreateFailed:
        // A file that already exists counts as one that could not be created.
        case WriteStatus::Exists:
            return SignStep::ToBeSignedCreateFailed;
        case WriteStatus::WriteFailed:
            break;
        }
        return SignStep::ToBeSignedWriteFailed;
    }
    if (how.signature != nullptr)
        return read_signature_file(how.signature, key.key(), digest, reversed, reason) ==
                       SignatureFileCheck::Ok
                   ? SignStep::Signed
                   : SignStep::SignatureRefused;
    size_t length = 0;
    error = key.sign_digest_reversed(message, reversed, format::kSignatureSize, length, reason);
    // The buffer is sent out whole, so a shorter signature is a failure too: a 1024-bit key would
    // fill only 128 of the 256 bytes.
    if (error == 0 && length != format::kSignatureSize)
        error = 1;
    return error == 0 ? SignStep::Signed : SignStep::SignFailed;
}

} // namespace varnolt::keys
