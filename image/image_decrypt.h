#pragma once

// Reading an encrypted image back with its AES key: both GCM tags checked the
// way the boot ROM checks them, the encrypted area opened, and the image as it
// stood before encryption rebuilt where that can be known.
#include "common/bytes.h"

#include <cstddef>
#include <cstdint>

namespace varnolt::image {

// Order of signing and encryption in an image with both flags (0x1C). The
// header cannot tell them apart; only the code_tag can.
enum class ProtectionOrder {
    None,                // not both signed and encrypted
    SignedThenEncrypted, // code_tag covers code, certificate and signature
    EncryptedThenSigned, // certificate and signature in clear after the encrypted code
    Unknown,             // neither reading of code_tag holds
};

enum class TagCheck {
    Ok,
    Mismatch,   // the tag does not authenticate the bytes: another key, or changed bytes
    BadCounter, // the 4 bytes after the IV are not 00 00 00 01, so J0 is not IV || 1
    NoKey,      // no AES key of 16 or 32 bytes to check with
    NotReached, // the file's size does not fit code_length and the flags
    Error,      // the cipher could not run
};

// What opening an encrypted image found.
struct OpenedImage {
    TagCheck header_tag = TagCheck::NoKey;
    TagCheck code_tag = TagCheck::NoKey;
    ProtectionOrder order = ProtectionOrder::None;
    // The encrypted area in clear once code_tag holds: the code, followed by
    // the certificate and the signature when they were encrypted with it.
    // Empty otherwise.
    Bytes plain;
};

// Checks header_tag and code_tag of an image with FLAG_ENCRYPTED and opens the
// encrypted area. `key` is the AES key (16 or 32 bytes; any other length gives
// NoKey), or null. False only when memory ran out.
[[nodiscard]] bool open_encrypted(const uint8_t* image, size_t size, const uint8_t* key,
                                  size_t key_size, OpenedImage& out);

enum class DecryptStatus {
    Ok,
    NotAnImage,   // no image header where one should be (image_header_found)
    NotEncrypted, // FLAG_ENCRYPTED is not set
    BadKeySize,   // the AES key is neither 16 nor 32 bytes
    WrongSize,    // the size fits neither code_length nor the flags
    HeaderTag,    // header_tag does not verify with this key
    CodeTag,      // code_tag does not verify with this key
    NoMemory,
    CryptoError, // the cipher could not run
};

// Decrypts an image file (or the image inside a burn image, whose two erase
// units are kept in front) into `out`:
//  - encrypt_info back to 64 bytes of 0xFF, key_size back to 0xFFFFFFFF;
//  - flags as before encryption: 0x00 for an image encrypted unsigned, since
//    encryption cleared FLAG_CODE_CRC and nothing records it; 0x0C for one
//    signed, then encrypted, with the certificate and signature in clear (the
//    signature was made over the encrypted header and no longer verifies);
//    0x00 for one encrypted, then signed, without the certificate and
//    signature, which signed the ciphertext;
//  - header_crc restamped, the code area in clear.
// Nothing is written to `out` unless the result is Ok. `order` tells which
// reading of a 0x1C image held.
[[nodiscard]] DecryptStatus decrypt_image(const uint8_t* file, size_t size,
                                          const SecureBytes& aes_key, Bytes& out,
                                          ProtectionOrder& order);

} // namespace varnolt::image
