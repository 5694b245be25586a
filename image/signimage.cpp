#include "image/signimage.h"

#include "common/console_log.h"
#include "common/failure_reason.h"
#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "image/image_decrypt.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"
#include "image/image_ops.h"
#include "keys/key_input.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace varnolt {
namespace image {

using namespace varnolt::format;

namespace {

// Reads the AES key of an encrypted image and checks it against the image
// before anything changes: its length must be key_size, and the stored
// header_tag and code_tag must verify with it. Another key would stamp a
// header_tag that the boot ROM refuses, leaving the code unbootable.
// 0 or the failure code.
int read_image_aes_key(const uint8_t* image, size_t size, SecretSource* aes_key, SecureBytes& key) {
    if (aes_key == nullptr) {
        console_log("error: Encrypted image file need enckeyfile\n");
        return -6;
    }
    uint64_t key_size = 0;
    if (!aes_key->open(key_size))
        return -1;
    if (!aes_key_size_ok(key_size)) {
        console_log("invalid keysize, should 16 or 32 bytes.\n");
        return -7;
    }
    if (!aes_key->read(key))
        return -1;
    if (key.size() != key_size) {
        console_log("read key fail.\n");
        return -1;
    }
    const std::string name = aes_key->name().empty() ? "the AES key" : aes_key->name();
    const uint32_t image_key_size = field(image, kKeySizeOffset);
    if (key.size() != image_key_size) {
        console_log("invalid keysize, image key_size is %u bytes.\n", unsigned(image_key_size));
        note_failure(name + " holds a " + std::to_string(key.size()) +
                     "-byte AES key, but the image was encrypted with a key of key_size " +
                     std::to_string(image_key_size) + " bytes");
        return -7;
    }
    OpenedImage opened;
    if (!open_encrypted(image, size, key.data(), key.size(), opened)) {
        console_log("read image fail.\n");
        return -1;
    }
    if (opened.header_tag != TagCheck::Ok) {
        console_log("image header tag check fail.\n");
        note_failure("the image's header_tag does not verify with " + name +
                     ": not the key it was encrypted with, or a changed header");
        return -8;
    }
    if (opened.code_tag != TagCheck::Ok) {
        console_log("image code tag check fail.\n");
        note_failure("the image's code_tag does not verify with " + name +
                     ": its encrypted code has been changed");
        return -8;
    }
    return 0;
}

// An encrypted image's header_tag covers flags and header_crc, which signing
// has just changed: recompute it with the stored header_iv. The code area and
// code_tag stay as they are.
bool refresh_header_tag(uint8_t* header, const SecureBytes& key) {
    const std::optional<AesKey> aes = AesKey::from(key.data(), key.size());
    ImageGcm gcm;
    return aes && gcm.init(*aes) && stamp_header_tag(gcm, header);
}

} // namespace

int signimage_buffer(Bytes& image, const uint8_t* cert, const SecureBytes& image_key_file,
                     SecretSource* aes_key, const char* image_key_name) {
    const size_t s = image.size();
    // Too short to hold a header: neither flags nor header_crc can be read.
    if (s < kHeaderSize) {
        console_log("wrong image length!\n");
        return -5;
    }
    try {
        // Room for the certificate and the signature, behind the image.
        image.resize(s + kSignedTrailerSize);
    } catch (const std::bad_alloc&) {
        console_log("read image fail.\n");
        return -1;
    } catch (const std::length_error&) {
        console_log("read image fail.\n");
        return -1;
    }
    uint8_t* h = image.data();
    const uint8_t input_flags = flags_low_byte(h);
    if (input_flags & FLAG_SIGNED) {
        console_log("already signed image!\n");
        return -3;
    }
    if (!header_crc_ok(h)) {
        console_log("image header crc check fail.\n");
        return -4;
    }
    if (uint64_t(s) != plain_image_size(field(h, kCodeLengthOffset))) {
        console_log("wrong image length!\n");
        return -5;
    }
    const bool is_encrypted = (input_flags & FLAG_ENCRYPTED) != 0;
    SecureBytes aes;
    if (is_encrypted) {
        if (const int code = read_image_aes_key(h, s, aes_key, aes))
            return code;
    }
    set_field(h, kFlagsOffset, is_encrypted ? kFlagsSignedEncrypted : kFlagsSigned);
    restamp_header_crc(h);
    if (is_encrypted && !refresh_header_tag(h, aes))
        return -8;

    std::copy(cert, cert + kCertSize, h + s);
    ossl::PkeyPtr key = import_image_key(image_key_file, cert, image_key_name);
    if (!key)
        return -1;
    // Header, code and certificate; the signature follows them.
    if (!sign_image_range(key.get(), h, s + kCertSize, h + s + kCertSize))
        return -1;
    return 0;
}

} // namespace image

int signimage(const char* cert_path, const char* image_key_path, const char* image_path,
              const char* output_path, const char* aes_key_path) {
    using namespace image;
    if (cert_path == nullptr || image_key_path == nullptr || image_path == nullptr ||
        output_path == nullptr)
        return -1;
    try {
        // All three are opened before any is read; the certificate's size is
        // what its read delivers, so a pipe is as good as a file.
        InputFile cert_file(cert_path), key_input(image_key_path), image_file(image_path);
        if (!cert_file.open()) {
            console_log("open %s fail.\n", cert_path);
            return -1;
        }
        if (!key_input.open()) {
            console_log("open %s fail.\n", image_key_path);
            return -1;
        }
        if (!image_file.open()) {
            console_log("open %s fail!\n", image_path);
            return -1;
        }
        Bytes cert;
        const ReadStatus cert_read = cert_file.read(cert, format::kCertFileLimit);
        if (cert_read == ReadStatus::TooLarge ||
            (cert_read == ReadStatus::Ok && cert.size() != kCertSize)) {
            if (cert_read == ReadStatus::Ok)
                note_failure(std::string(cert_path) + ": " + std::to_string(cert.size()) +
                             " bytes, not a key certificate of " + std::to_string(kCertSize));
            console_log("invalid certsize, should %d bytes.\n", int(kCertSize));
            return -2;
        }
        if (cert_read != ReadStatus::Ok) {
            console_log("read cert fail.\n");
            return -1;
        }
        SecureBytes key_file;
        if (key_input.read(key_file, keys::kKeyFileLimit) != ReadStatus::Ok) {
            console_log("read key fail.\n");
            return -1;
        }
        // One buffer for the image and what signing appends to it.
        Bytes image;
        if (image_file.read(image, kImageFileLimit, kSignedTrailerSize) != ReadStatus::Ok) {
            console_log("read image fail.\n");
            return -1;
        }

        SecretFile aes_file(aes_key_path != nullptr ? aes_key_path : "", kAesKeyFileLimit);
        const int code = signimage_buffer(image, cert.data(), key_file,
                                          aes_key_path != nullptr ? &aes_file : nullptr,
                                          image_key_path);
        if (code != 0)
            return code;

        return write_image_output(output_path, image, {image_key_path, aes_key_path});
    } catch (const std::bad_alloc&) {
        console_log("read image fail.\n");
        return -1;
    }
}

} // namespace varnolt
