/*
 * Hashes an image range that arrives in pieces and decides whether a key may sign it. A full
 * segment stays open until another byte arrives, so finish() can tell from the number of closed
 * segments whether the answer is the plain hash or the hash over the segment hashes. A hash that
 * fails leaves the stream unusable. The key functions open a key, reduce its status to what
 * signing needs to know, and compare its numbers with those in a certificate.
 */
#include "image/image_digest.h"

#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/key_argument.h"
#include "keys/key_file.h"

#include <algorithm>
#include <new>
#include <string>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

// Null both when the context cannot be allocated and when SHA-256 cannot be started, so callers
// test the pointer alone.
ossl::MdCtxPtr sha256_context() {
    ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        ctx.reset();
    return ctx;
}

} // namespace

// A constructor cannot return an error, so a failed start is held in broken_ and comes out of the
// first update() or finish().
ImageDigestStream::ImageDigestStream() : segment_(sha256_context()) {
    broken_ = !segment_;
}

// Closes a full segment into `hash` and feeds it to the hash over the
// segment hashes.
unsigned long ImageDigestStream::close_segment(uint8_t hash[format::kSha256Size]) {
    // Set before the work, so that an early return already names the stage that failed.
    failed_ = DigestStage::Segment;
    // Finalizing ends the context's use; starting it again makes it ready for the next segment.
    if (EVP_DigestFinal_ex(segment_.get(), hash, nullptr) != 1 ||
        EVP_DigestInit_ex(segment_.get(), EVP_sha256(), nullptr) != 1)
        return ossl::error_number();
    if (kept_) {
        if (segments_ == 0)
            message_.clear(); // segmented after all: the segment hashes are the message
        message_.insert(message_.end(), hash, hash + format::kSha256Size);
    }
    failed_ = DigestStage::Final;
    // Made when the first segment closes, so a range that fits one segment never needs the second
    // context.
    if (!final_)
        final_ = sha256_context();
    if (!final_ || EVP_DigestUpdate(final_.get(), hash, format::kSha256Size) != 1)
        return ossl::error_number();
    ++segments_;
    in_segment_ = 0;
    return 0;
}

void ImageDigestStream::keep_message() {
    kept_ = true;
}

unsigned long ImageDigestStream::update(const uint8_t* data, size_t size) {
    if (broken_)
        return 1;
    while (size > 0) {
        // Tested before new bytes are taken: a range of exactly 0x7FFC0 bytes leaves the loop with
        // its segment full but open, and finish() returns its plain hash. With one byte more the
        // segment is closed here and a second one of 1 byte begins.
        if (in_segment_ == kDigestSegmentSize) {
            // More bytes after a full segment: the range is segmented.
            uint8_t hash[format::kSha256Size];
            if (const unsigned long err = close_segment(hash)) {
                broken_ = true;
                return err;
            }
        }
        // in_segment_ is below kDigestSegmentSize here, so the piece is at least one byte and the
        // loop advances.
        const size_t piece = std::min(size, kDigestSegmentSize - in_segment_);
        if (EVP_DigestUpdate(segment_.get(), data, piece) != 1) {
            failed_ = segments_ == 0 ? DigestStage::Whole : DigestStage::Segment;
            broken_ = true;
            return ossl::error_number();
        }
        if (kept_ && segments_ == 0)
            message_.insert(message_.end(), data, data + piece);
        in_segment_ += piece;
        data += piece;
        size -= piece;
    }
    return 0;
}

unsigned long ImageDigestStream::finish(uint8_t digest[format::kSha256Size]) {
    if (broken_)
        return 1;
    broken_ = true; // one result per stream
    if (segments_ == 0) {
        failed_ = DigestStage::Whole;
        return EVP_DigestFinal_ex(segment_.get(), digest, nullptr) == 1 ? 0 : ossl::error_number();
    }
    // The last segment may be short but not empty, since update() closes a segment only when more
    // bytes follow. Two segments give a final hash over 64 bytes.
    uint8_t hash[format::kSha256Size];
    if (const unsigned long err = close_segment(hash))
        return err;
    failed_ = DigestStage::Final;
    return EVP_DigestFinal_ex(final_.get(), digest, nullptr) == 1 ? 0 : ossl::error_number();
}

namespace {
std::string image_key_name(const char* name) {
    return name != nullptr ? name : "the image key file";
}
} // namespace

ImageKeyCheck image_key_check(keys::KeyStatus status) {
    switch (status) {
    case keys::KeyStatus::Ok:
        return ImageKeyCheck::Ok;
    case keys::KeyStatus::SizeWrong:
        return ImageKeyCheck::Not2048Bits;
    default:
        return ImageKeyCheck::Unusable;
    }
}

keys::OpenedKey open_image_key(const SecureBytes* file, const char* name, bool public_only) {
    // The image key signs into the 256-byte slot; checking a signature made
    // elsewhere needs only n and e, and a "PUBLIC KEY" file gives them.
    return keys::open_key(
        {name, public_only ? keys::TokenKeyUse::PublicNumbers : keys::TokenKeyUse::Sign, true,
         public_only, keys::KeySize::Slot, name != nullptr ? nullptr : "the image key file"},
        file);
}

ImageKeyCheck load_image_key(const SecureBytes& file, const char* name, keys::SigningKey& key,
                             bool public_only, Reason& reason) {
    keys::OpenedKey opened = open_image_key(&file, name, public_only);
    key = std::move(opened.key);
    reason = std::move(opened.reason);
    return image_key_check(opened.status);
}

// Short-circuits on the first failure, so a key whose n or e cannot be extracted gets the same
// answer as one whose numbers differ.
ImageKeyCheck check_image_key_cert(EVP_PKEY* key, const uint8_t* cert, const char* name,
                                   Reason& reason) {
    uint8_t n[format::kRsaNumberSize];
    uint8_t e[format::kRsaExponentSize];
    const bool same = keys::rsa_number_le(key, keys::RsaNumber::N, n, sizeof n) &&
                      keys::rsa_number_le(key, keys::RsaNumber::E, e, sizeof e) &&
                      std::equal(n, n + sizeof n, cert + format::kCertImageNOffset) &&
                      std::equal(e, e + sizeof e, cert + format::kCertImageEOffset);
    if (same)
        return ImageKeyCheck::Ok;
    reason = Reason("%1: not the image key of the key certificate (its n and e differ from the "
                    "certificate's image key fields); the boot ROM would reject the image",
                    {image_key_name(name)});
    return ImageKeyCheck::NotCertificateKey;
}

} // namespace varnolt::image
