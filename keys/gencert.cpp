/*
 * Builds a certificate in which the root key signs the image key's public numbers, and words the
 * result for the console. gencert() calls build_key_certificate(), which wraps
 * make_key_certificate() and finishes the reason in its outcome; console_line() then turns the
 * status into a log line and result code. Inside, control runs from reading both keys through the
 * collision, parse and size checks to filling, hashing, signing and writing the certificate. A
 * failing step returns its own status at once, so later steps can count on the earlier ones.
 */
#include "keys/gencert.h"

#include "common/bytes.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/key_file.h"
#include "keys/key_tool_steps.h"
#include "keys/output_collision.h"

#include <new>
#include <string>
#include <utility>

namespace varnolt::keys {
namespace {

// Stores n and then e least significant byte first, so an e of 65537 begins with the bytes 01 00
// 01. If n fails, e is not attempted and the caller gives up on the certificate.
bool put_public_key(const EVP_PKEY* key, uint8_t* n_field, uint8_t* e_field) {
    return rsa_number_le(key, RsaNumber::N, n_field, format::kRsaNumberSize) &&
           rsa_number_le(key, RsaNumber::E, e_field, format::kRsaExponentSize);
}

using S = CertStatus;
// Entries are matched to key steps by position, so their order must stay: open, memory, read,
// output over key, two equal outputs, parse, size, output over input. Memory and read failures
// share one status here, and the fifth entry has none of its own because a single output is
// checked.
constexpr KeyStepStatuses<S> kRootKeyStatuses{
    S::RootKeyOpenFailed, S::RootKeyReadFailed, S::RootKeyReadFailed, S::OutputIsKey,
    S::OutputIsKey,       S::RootKeyUnreadable, S::RootKeySizeWrong,  S::OutputIsInput};
// The collision entries equal those of the root table, which lets one table serve the output check
// for both keys.
constexpr KeyStepStatuses<S> kImageKeyStatuses{
    S::ImageKeyOpenFailed, S::ImageKeyReadFailed, S::ImageKeyReadFailed, S::OutputIsKey,
    S::OutputIsKey,        S::ImageKeyUnreadable, S::ImageKeySizeWrong,  S::OutputIsInput};
// The third entry stands for a file already at the path, reported here like any other failed
// creation.
constexpr WriteStatuses<S> kWriteStatuses{S::Ok, S::CreateFailed, S::CreateFailed, S::WriteFailed};

// io_reason is handed only to the final certificate write; the reasons of the key and signing
// steps travel in the returned detail instead.
CertOutcome make_key_certificate(const char* root_key_path, const char* image_key_path, uint8_t cid,
                                 const char* output_path, const OfflineSigning& how,
                                 Reason& io_reason) {
    // Null paths become empty strings because std::string objects are built from them below, and
    // those cannot take a null pointer.
    if (root_key_path == nullptr)
        root_key_path = "";
    if (image_key_path == nullptr)
        image_key_path = "";
    if (output_path == nullptr)
        output_path = "";
    const auto about = [](CertStatus status, const std::string& path) {
        return CertOutcome{status, {path, 0}};
    };
    // Leaves the path empty, as the log lines of the statuses built here print only the number.
    const auto numbered = [](CertStatus status, unsigned long number) {
        return CertOutcome{status, {std::string(), number}};
    };
    // Masks are defined for cid 0 to 4 only; a larger cid would burn an
    // undefined mask into the certificate.
    if (cid > format::kCertMaxCid)
        return numbered(CertStatus::CidOutOfRange, cid);
    try {
        // Signed elsewhere, the root key's public half is enough.
        const KeyArgument root{root_key_path,
                               how.offline() ? TokenKeyUse::PublicNumbers : TokenKeyUse::Sign, true,
                               how.offline(), KeySize::Certificate};
        // Only n and e of the image key enter the certificate, so its private half is not asked
        // for even when the root key signs here.
        const KeyArgument image{image_key_path, TokenKeyUse::PublicNumbers, true, how.offline(),
                                KeySize::Certificate};
        SecureBytes root_file;
        SecureBytes image_file;
        SigningKey root_key;
        SigningKey image_key;
        // Each step for both keys before the next: both are read in full
        // before the output is touched, both opened before either's size
        // is named. With --tbs the digest is the one file written.
        KeyStepResult step;
        // Follows the table that belongs to the latest step, so that a failure of the image key is
        // not worded as one of the root key.
        const KeyStepStatuses<CertStatus>* statuses = &kRootKeyStatuses;
        const auto next = [&](KeyStepResult result, const KeyStepStatuses<CertStatus>& of) {
            step = std::move(result);
            statuses = &of;
            return step.step == KeyStep::Ok;
        };
        // Both keys are opened before either's size is named: a key that
        // cannot be used at all is the cause before a size.
        KeyStepResult root_size;
        KeyStepResult image_size;
        // Sets a wrong size aside and lets the chain go on; any other result goes straight to
        // next(). With a root key of the wrong size and an image key that cannot be parsed, the
        // root's size is parked and ImageKeyUnreadable is reported. If the image key does parse,
        // the parked size comes up afterwards as RootKeySizeWrong.
        const auto opened = [&](KeyStepResult result, KeyStepResult& size,
                                const KeyStepStatuses<CertStatus>& of) {
            if (result.step != KeyStep::SizeWrong)
                return next(std::move(result), of);
            size = std::move(result);
            return true;
        };
        // The && chain stops at the first failure, and step and statuses then describe exactly
        // that one. The two parked sizes must come last, after both opens; one that was never set
        // passes as Ok.
        if (!(next(read_tool_key(root, root_file), kRootKeyStatuses) &&
              next(read_tool_key(image, image_file), kImageKeyStatuses) &&
              next(
                  check_tool_outputs({how.to_be_signed != nullptr ? how.to_be_signed : output_path},
                                     {root_key_path, image_key_path},
                                     {how.signature != nullptr ? how.signature : ""}),
                  kRootKeyStatuses) &&
              opened(open_tool_key(root, root_file, root_key), root_size, kRootKeyStatuses) &&
              opened(open_tool_key(image, image_file, image_key), image_size, kImageKeyStatuses) &&
              next(std::move(root_size), kRootKeyStatuses) &&
              next(std::move(image_size), kImageKeyStatuses)))
            return {statuses->of(step.step), {step.path, 0, step.reason}};

        // Zeroed so that a byte no later step sets still has a fixed value in both the digest and
        // the file.
        uint8_t cert[format::kCertSize] = {};
        format::write_cert_constants(cert, cid);
        if (!put_public_key(image_key.key(), cert + format::kCertImageNOffset,
                            cert + format::kCertImageEOffset) ||
            !put_public_key(root_key.key(), cert + format::kCertRootNOffset,
                            cert + format::kCertRootEOffset))
            return about(CertStatus::KeyNumberUnavailable, root_key_path);

        uint8_t digest[format::kSha256Size];
        // The constants and all four key fields must be in place by now: a signed byte changed
        // after this line would no longer match the signature. A nonzero return is the error
        // number itself.
        if (const unsigned long err = format::sha256(cert, format::kCertSignedSize, digest))
            return numbered(CertStatus::DigestFailed, err);
        unsigned long err = 0;
        Reason reason;
        const SignedMessage signed_part(digest, cert, format::kCertSignedSize);
        // Moves the reason out, so it can be used for one outcome only, and only after
        // finish_signature() has filled it.
        const auto with_reason = [&reason](CertOutcome outcome) {
            outcome.detail.reason = std::move(reason);
            return outcome;
        };
        // Only Signed goes on to the write below. A new SignStep needs a case that returns, or it
        // would reach that write without a finished signature.
        switch (finish_signature(root_key, how, signed_part, cert + format::kCertSignatureOffset,
                                 err, reason)) {
        case SignStep::Signed:
            break;
        // Success without a certificate: the outcome names the digest file, and output_path is
        // left untouched.
        case SignStep::ToBeSignedWritten:
            return about(CertStatus::Ok, how.to_be_signed);
        case SignStep::SignFailed:
            return with_reason(numbered(CertStatus::SignFailed, err));
        case SignStep::ToBeSignedCreateFailed:
            return with_reason(about(CertStatus::CreateFailed, how.to_be_signed));
        case SignStep::ToBeSignedWriteFailed:
            return with_reason(about(CertStatus::WriteFailed, how.to_be_signed));
        case SignStep::SignatureRefused:
            return with_reason(about(CertStatus::SignatureRefused, how.signature));
        }

        // Created only now: a failure above leaves no empty certificate behind.
        return about(write_tool_file(output_path, cert, sizeof cert, kWriteStatuses, io_reason),
                     output_path);
    } catch (const std::bad_alloc&) {
        return about(CertStatus::NoMemory, output_path);
    }
}

} // namespace

CertOutcome build_key_certificate(const char* root_key_path, const char* image_key_path,
                                  uint8_t cid, const char* output_path, const OfflineSigning& how) {
    // Kept outside the outcome because the write returns just a status; finish_reason() is given
    // both once the outcome is known.
    Reason io_reason;
    CertOutcome outcome =
        make_key_certificate(root_key_path, image_key_path, cid, output_path, how, io_reason);
    finish_reason(outcome.status != CertStatus::Ok, outcome.detail, io_reason);
    return outcome;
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
        return collision_line(Collision::OutputIsKey, -1);
    case CertStatus::OutputIsInput:
        return collision_line(Collision::OutputIsInput, -1);
    // These fail with -1 but have no log text of their own.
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
    // Reached only by a value outside the enum. With no default case above, compilers can warn
    // when a new status lacks a line.
    return {-1, nullptr};
}

int gencert(const char* root_key_path, const char* image_key_path, uint8_t cid,
            const char* output_path, const OfflineSigning& how) {
    const CertOutcome outcome =
        build_key_certificate(root_key_path, image_key_path, cid, output_path, how);
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt::keys
