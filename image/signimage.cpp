#include "image/signimage.h"

#include "common/console_log.h"
#include "common/file_io.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"
#include "image/image_header.h"
#include "image/image_ops.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace varnolt {
namespace image {

namespace {

// An encrypted image's header_tag covers flags and header_crc, which signing
// has just changed: recompute it with the stored header_iv. The code area and
// code_tag stay as they are. 0 or the failure code.
int refresh_header_tag(uint8_t* header, SecretSource* aes_key) {
    if (aes_key == nullptr) {
        console_log("error: Encrypted image file need enckeyfile\n");
        return -6;
    }
    uint64_t size = 0;
    if (!aes_key->open(size))
        return -1;
    if (size != 16 && size != 32) {
        console_log("invalid keysize, should 16 or 32 bytes.\n");
        return -7;
    }
    SecureBytes key;
    if (!aes_key->read(key))
        return -1;
    if (key.size() != size) {
        console_log("read key fail.\n");
        return -1;
    }
    ImageGcm gcm;
    if (!gcm.init(key.data(), key.size()) || !stamp_header_tag(gcm, header))
        return -8;
    return 0;
}

} // namespace

int signimage_buffer(Bytes& image, const uint8_t* cert, const SecureBytes& image_key_file,
                     SecretSource* aes_key) {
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
    set_field(h, kFlagsOffset, is_encrypted ? kFlagsSignedEncrypted : kFlagsSigned);
    restamp_header_crc(h);
    if (is_encrypted) {
        if (const int code = refresh_header_tag(h, aes_key))
            return code;
    }

    std::copy(cert, cert + kCertSize, h + s);
    ossl::PkeyPtr key = import_image_key(image_key_file);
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
        uint64_t cert_size = 0;
        uint64_t key_size = 0;
        uint64_t image_size = 0;
        if (!file_size(cert_path, cert_size)) {
            console_log("open %s fail.\n", cert_path);
            return -1;
        }
        if (!file_size(image_key_path, key_size)) {
            console_log("open %s fail.\n", image_key_path);
            return -1;
        }
        if (!file_size(image_path, image_size)) {
            console_log("open %s fail!\n", image_path);
            return -1;
        }
        if (cert_size != kCertSize) {
            console_log("invalid certsize, should %d bytes.\n", int(kCertSize));
            return -2;
        }
        Bytes cert;
        if (read_whole_file(cert_path, cert) != ReadStatus::Ok || cert.size() != kCertSize) {
            console_log("read cert fail.\n");
            return -1;
        }
        SecureBytes key_file;
        if (read_whole_file(image_key_path, key_file) != ReadStatus::Ok) {
            console_log("read key fail.\n");
            return -1;
        }
        // One buffer for the image and what signing appends to it.
        Bytes image;
        if (read_whole_file(image_path, image, kSignedTrailerSize) != ReadStatus::Ok) {
            console_log("read image fail.\n");
            return -1;
        }

        SecretFile aes_file(aes_key_path != nullptr ? aes_key_path : "");
        const int code = signimage_buffer(image, cert.data(), key_file,
                                          aes_key_path != nullptr ? &aes_file : nullptr);
        if (code != 0)
            return code;

        return write_image_output(output_path, image, {image_key_path, aes_key_path});
    } catch (const std::bad_alloc&) {
        console_log("read image fail.\n");
        return -1;
    }
}

} // namespace varnolt
