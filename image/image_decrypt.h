#pragma once

// Reading an encrypted image back with its AES key: both GCM tags checked the
// way the boot ROM checks them, the encrypted area opened, and the image as it
// stood before encryption rebuilt where that can be known.
#include "common/bytes.h"
#include "common/reason.h"
#include "image/image_scan.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt::image {

enum class DecryptStatus {
    Ok,
    NotAnImage,        // no image header where one should be (image_header_found): a raw program?
    NotEncrypted,      // FLAG_ENCRYPTED is not set
    AesKeySize,        // the AES key is neither 16 nor 32 bytes
    WrongSize,         // the size fits neither code_length nor the flags
    HeaderTagMismatch, // header_tag does not verify with this key
    CodeTagMismatch,   // code_tag does not verify with this key
    NoMemory,
    CryptoError,     // the cipher could not run
    ImageOpenFailed, // the image file could not be opened
    ImageReadFailed, // the image could not be read
    WriteFailed,     // the output could not be created or written
};

// What decrypting a file came to: the status, which reading of a 0x1C image
// held, and why it failed.
struct DecryptOutcome {
    DecryptStatus status = DecryptStatus::Ok;
    ProtectionOrder order = ProtectionOrder::None;
    Reason reason;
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

// The same, reading `source` in chunks and writing the plain image to `sink`
// as it passes; the header is written last over its place. On any status
// but Ok the sink holds a partial image that must not be kept.
[[nodiscard]] DecryptStatus decrypt_image(ByteSource& source, const SecureBytes& aes_key,
                                          ByteSink& sink, ProtectionOrder& order);

// The same from the file at `in_path` to the file at `out_path` (owner
// read/write only), committed only when the result is Ok.
[[nodiscard]] DecryptOutcome decrypt_file(const std::string& in_path, const SecureBytes& aes_key,
                                          const std::string& out_path);

} // namespace varnolt::image
