/*
 * Maps image states, checks and outcomes to fixed text through three independent switches that
 * share no state. They return string literals, so a pointer stays valid for the whole run and is
 * not the caller's to free. No switch has a default, which lets a compiler that warns about
 * unhandled enumerators point out a new one.
 */
#include "image/check_names.h"

namespace varnolt::image {

const char* state_name(ImageState s) {
    switch (s) {
    case ImageState::NoHeader:
        return "no image header";
    case ImageState::Plain:
        return "plain";
    case ImageState::Encrypted:
        return "encrypted";
    case ImageState::Signed:
        return "signed";
    case ImageState::SignedEncrypted:
        // Breaks to the return after the switch, which gives the function a result on every path,
        // even for a value that matches no case.
        break;
    }
    return "signed and encrypted";
}

// The text can differ from the enumerator: BurnChecksum gives "burn_crc" and ImageSize gives
// "size", so renaming an enumerator must leave its string alone.
const char* check_name(CheckId id) {
    switch (id) {
    case CheckId::BurnChecksum:
        return "burn_crc";
    case CheckId::BurnOffset:
        return "burn_offset";
    case CheckId::BurnCopy:
        return "burn_copy";
    case CheckId::HeaderCrc:
        return "header_crc";
    case CheckId::ImageSize:
        return "size";
    case CheckId::KeySize:
        return "key_size";
    case CheckId::HeaderTag:
        return "header_tag";
    case CheckId::CodeTag:
        return "code_tag";
    case CheckId::CertConstants:
        return "certificate";
    case CheckId::KeyHash:
        return "key_hash";
    case CheckId::CertSignature:
        return "cert_signature";
    case CheckId::ImageSignature:
        return "image_signature";
    case CheckId::CodeCrc:
        break;
    }
    return "code_crc";
}

const char* outcome_name(Outcome o) {
    switch (o) {
    case Outcome::Pass:
        return "pass";
    case Outcome::Mismatch:
        return "mismatch";
    case Outcome::TooShort:
        return "too-short";
    case Outcome::BadOffset:
        return "bad-offset";
    case Outcome::WrongSize:
        return "wrong-size";
    case Outcome::UnknownFlags:
        return "unknown-flags";
    case Outcome::BadCounter:
        return "bad-counter";
    case Outcome::NoKey:
        return "no-key";
    case Outcome::BadVersion:
        return "bad-version";
    case Outcome::BadTag:
        return "bad-tag";
    case Outcome::BadCidMask:
        return "bad-cid-mask";
    case Outcome::BadKey:
        return "bad-key";
    case Outcome::NotSigned:
        return "not-signed";
    case Outcome::Undecrypted:
        return "undecrypted";
    case Outcome::NotReached:
        return "not-reached";
    case Outcome::WeakExponent:
        return "weak-exponent";
    case Outcome::Skipped:
        return "skipped";
    case Outcome::Error:
        // Shares the final return with values outside the enumeration, so an unlisted outcome
        // reads as "error" and never as "pass".
        break;
    }
    return "error";
}

} // namespace varnolt::image
