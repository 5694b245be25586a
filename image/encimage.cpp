#include "image/encimage.h"

#include "common/console_log.h"
#include "common/file_io.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"
#include "image/image_header.h"
#include "image/image_ops.h"

#include <algorithm>
#include <new>

namespace varnolt {
namespace image {

namespace {

constexpr uint8_t kCounterOne[4] = {0, 0, 0, 1}; // J0 = IV || 00 00 00 01

bool aes_key_size_ok(uint64_t size) {
    return size == 16 || size == 32;
}

// Re-signs a signed image over its final header, code and certificate; the
// old signature's slot takes the new one. 0 or the failure code.
int refresh_signature(Bytes& image, SecretSource* image_key) {
    if (image_key == nullptr) {
        console_log("error: Signed image need imgkeyfile!\n");
        return -7;
    }
    uint64_t key_size = 0;
    SecureBytes key_file;
    if (!image_key->open(key_size) || !image_key->read(key_file))
        return -1;
    // The certificate stands between the code and the signature.
    const size_t signed_range = image.size() - kSignatureSize;
    const std::string name = image_key->name();
    ossl::PkeyPtr key = import_image_key(key_file, image.data() + signed_range - kCertSize,
                                         name.empty() ? nullptr : name.c_str());
    if (!key)
        return -8;
    if (!sign_image_range(key.get(), image.data(), signed_range, image.data() + signed_range))
        return -8;
    return 0;
}

} // namespace

int encimage_buffer(Bytes& image, const SecureBytes& aes_key, const uint8_t* iv,
                    SecretSource* image_key) {
    if (!aes_key_size_ok(aes_key.size())) {
        console_log("invalid keysize, should 16 or 32 bytes.\n");
        return -2;
    }
    const size_t s = image.size();
    // Too short to hold a header: neither flags nor header_crc can be read.
    if (s < kHeaderSize) {
        console_log("wrong image length!\n");
        return -6;
    }
    uint8_t* h = image.data();
    const uint8_t input_flags = flags_low_byte(h);
    if (input_flags & FLAG_ENCRYPTED) {
        console_log("already encryped image!\n");
        return -4;
    }
    if (!header_crc_ok(h)) {
        console_log("image header crc check fail.\n");
        return -5;
    }
    const bool is_signed = (input_flags & FLAG_SIGNED) != 0;
    const uint32_t code_length = field(h, kCodeLengthOffset);
    const uint64_t expected =
        is_signed ? signed_image_size(code_length) : plain_image_size(code_length);
    if (uint64_t(s) != expected) {
        console_log("wrong image length!\n");
        return -6;
    }
    set_field(h, kFlagsOffset, is_signed ? kFlagsSignedEncrypted : kFlagsEncrypted);
    set_field(h, kKeySizeOffset, uint32_t(aes_key.size()));
    restamp_header_crc(h);

    // The signature covers the header as it now stands, encrypt_info still
    // holding the input's bytes, and is then encrypted with the code.
    if (is_signed) {
        if (const int code = refresh_signature(image, image_key))
            return code;
    }

    std::copy(iv, iv + kIvSize, h + kHeaderIvOffset);
    std::copy(kCounterOne, kCounterOne + 4, h + kHeaderCounterOffset);
    std::copy(iv + kIvSize, iv + 2 * kIvSize, h + kCodeIvOffset);
    std::copy(kCounterOne, kCounterOne + 4, h + kCodeCounterOffset);

    ImageGcm gcm;
    if (!gcm.init(aes_key.data(), aes_key.size()))
        return -8;
    // Everything after the header is one message, encrypted in place.
    if (!gcm.encrypt(h + kCodeIvOffset, nullptr, 0, h + kHeaderSize, s - kHeaderSize,
                     h + kCodeTagOffset))
        return -8;
    // Last: its additional data holds every other header byte in final form.
    if (!stamp_header_tag(gcm, h))
        return -8;
    return 0;
}

} // namespace image

int encimage(const char* aes_key_path, const char* iv_path, const char* image_path,
             const char* output_path, const char* image_key_path) {
    using namespace image;
    if (aes_key_path == nullptr || iv_path == nullptr || image_path == nullptr ||
        output_path == nullptr)
        return -1;
    try {
        uint64_t key_size = 0;
        uint64_t iv_size = 0;
        uint64_t image_size = 0;
        if (!file_size(aes_key_path, key_size)) {
            console_log("open %s fail.\n", aes_key_path);
            return -1;
        }
        if (!file_size(iv_path, iv_size)) {
            console_log("open %s fail.\n", iv_path);
            return -1;
        }
        if (!file_size(image_path, image_size)) {
            console_log("open %s fail!\n", image_path);
            return -1;
        }
        if (!aes_key_size_ok(key_size)) {
            console_log("invalid keysize, should 16 or 32 bytes.\n");
            return -2;
        }
        SecureBytes aes_key;
        if (read_whole_file(aes_key_path, aes_key) != ReadStatus::Ok ||
            aes_key.size() != key_size) {
            console_log("read key fail.\n");
            return -1;
        }
        if (iv_size < kIvFileMinSize) {
            console_log("ivsize is too small, should larger than 24 bytes.\n");
            return -3;
        }
        Bytes iv;
        if (read_whole_file(iv_path, iv) != ReadStatus::Ok || iv.size() < kIvFileMinSize) {
            console_log("read iv fail.\n");
            return -1;
        }
        Bytes image;
        if (read_whole_file(image_path, image) != ReadStatus::Ok) {
            console_log("read image fail.\n");
            return -1;
        }

        SecretFile key_file(image_key_path != nullptr ? image_key_path : "");
        const int code = encimage_buffer(image, aes_key, iv.data(),
                                         image_key_path != nullptr ? &key_file : nullptr);
        if (code != 0)
            return code;

        return write_image_output(output_path, image, {aes_key_path, image_key_path});
    } catch (const std::bad_alloc&) {
        console_log("malloc fail.\n");
        return -1;
    }
}

} // namespace varnolt
