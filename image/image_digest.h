#pragma once

// The image digest and the image signature. The boot ROM hashes long images
// in segments of 0x7FFC0 bytes and signs the hash of the segment hashes, so
// both the signing and the re-signing before encryption go through here.
#include "common/bytes.h"
#include "common/ossl.h"
#include "common/reason.h"
#include "format/signature.h"
#include "keys/key_argument.h"
#include "keys/signing_key.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::image {

inline constexpr size_t kDigestSegmentSize = 0x7FFC0;

// Which SHA-256 of the image digest failed.
enum class DigestStage {
    Whole,   // a range of at most one segment, hashed in one piece
    Segment, // one segment of a longer range
    Final,   // the hash over the segment hashes
};

// The image digest of a range that arrives in pieces: SHA-256 of the range
// when it fits one segment, else SHA-256 of the concatenated segment hashes.
// One SHA-256 context per level, whatever the range's length.
class ImageDigestStream {
  public:
    ImageDigestStream();
    // 0, or the error number; failed_stage() tells which hash failed.
    [[nodiscard]] unsigned long update(const uint8_t* data, size_t size);
    [[nodiscard]] unsigned long finish(uint8_t digest[format::kSha256Size]);
    [[nodiscard]] DigestStage failed_stage() const { return failed_; }

    // Keeps the message the digest is the hash of, for a key on a token that
    // hashes it itself: the range while it fits one segment (at most
    // kDigestSegmentSize bytes), then the segment hashes. Call before update().
    void keep_message();
    // After finish(): a SignedMessage over this stream's digest.
    [[nodiscard]] keys::SignedMessage
    signed_message(const uint8_t digest[format::kSha256Size]) const {
        return {digest, kept_ ? message_.data() : nullptr, kept_ ? message_.size() : 0};
    }

  private:
    unsigned long close_segment(uint8_t hash[format::kSha256Size]);
    ossl::MdCtxPtr segment_;
    ossl::MdCtxPtr final_;
    size_t in_segment_ = 0; // bytes hashed into the current segment
    size_t segments_ = 0;   // segments closed so far
    DigestStage failed_ = DigestStage::Whole;
    bool broken_ = false;
    bool kept_ = false;
    SecureBytes message_; // the image's bytes may be secret code: wiped when freed
};

// What stands between an image key file and signing for a certificate. The
// checks below note the reason and log nothing.
enum class ImageKeyCheck {
    Ok,
    Unusable,          // not an unencrypted RSA private key (the reason says why)
    Not2048Bits,       // its modulus does not fill the 256-byte signature slot
    NotCertificateKey, // its n and e are not the certificate's image key
};

// The image key, opened by keys::open_key: a "pkcs11:" URI in `name` on its
// token (`file` is not looked at), else the key file's bytes in `file` (null:
// the file `name` is read). With `public_only` the key only checks a
// signature made elsewhere: n and e suffice, and a "PUBLIC KEY" file is taken
// too. Its modulus must fill the 256-byte signature slot.
[[nodiscard]] keys::OpenedKey open_image_key(const SecureBytes* file, const char* name,
                                             bool public_only);
// What a failure to open the image key means for signing.
[[nodiscard]] ImageKeyCheck image_key_check(keys::KeyStatus status);
// open_image_key over bytes already read, with its reason.
[[nodiscard]] ImageKeyCheck load_image_key(const SecureBytes& file, const char* name,
                                           keys::SigningKey& key, bool public_only, Reason& reason);
// Whether `key` is the image key of the certificate `cert` (kCertSize bytes);
// if not, `reason` says so, naming the key `name`.
[[nodiscard]] ImageKeyCheck check_image_key_cert(EVP_PKEY* key, const uint8_t* cert,
                                                 const char* name, Reason& reason);

} // namespace varnolt::image
