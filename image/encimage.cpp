#include "image/encimage.h"

#include "common/console_log.h"
#include "common/failure_reason.h"
#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"
#include "image/image_ops.h"
#include "keys/key_input.h"

#include <algorithm>
#include <new>
#include <string>

namespace varnolt {
namespace image {

using namespace varnolt::format;

namespace {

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
    const std::optional<AesKey> key = AesKey::from(aes_key.data(), aes_key.size());
    if (!key) {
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
    if (uint64_t(s) != expected_image_size(h)) {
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

    fill_encrypt_info(h, iv);

    ImageGcm gcm;
    if (!gcm.init(*key))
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

namespace {

// The file operation. The IVs come from the file `iv_path`, or when it is
// null from `given_iv` (24 bytes), which then takes the IV file's place in the
// order of the checks.
int encimage_files(const char* aes_key_path, const char* iv_path, const uint8_t* given_iv,
                   const char* image_path, const char* output_path, const char* image_key_path) {
    using namespace image;
    if (aes_key_path == nullptr || (iv_path == nullptr && given_iv == nullptr) ||
        image_path == nullptr || output_path == nullptr)
        return -1;
    try {
        // All three are opened before any is read; sizes are what the reads
        // deliver, so pipes are as good as files.
        InputFile key_input(aes_key_path), iv_file(iv_path != nullptr ? iv_path : ""),
            image_file(image_path);
        if (!key_input.open()) {
            console_log("open %s fail.\n", aes_key_path);
            return -1;
        }
        if (iv_path != nullptr && !iv_file.open()) {
            console_log("open %s fail.\n", iv_path);
            return -1;
        }
        if (!image_file.open()) {
            console_log("open %s fail!\n", image_path);
            return -1;
        }
        SecureBytes aes_key;
        const ReadStatus key_read = key_input.read(aes_key, kAesKeyFileLimit);
        if (key_read == ReadStatus::TooLarge ||
            (key_read == ReadStatus::Ok && !aes_key_size_ok(aes_key.size()))) {
            if (key_read == ReadStatus::Ok)
                note_failure(std::string(aes_key_path) + ": " + std::to_string(aes_key.size()) +
                             " bytes, not an AES key of 16 or 32");
            console_log("invalid keysize, should 16 or 32 bytes.\n");
            return -2;
        }
        if (key_read != ReadStatus::Ok) {
            console_log("read key fail.\n");
            return -1;
        }
        // Only the two IVs are read; whatever follows them is ignored.
        Bytes iv;
        if (iv_path == nullptr)
            iv.assign(given_iv, given_iv + kIvFileMinSize);
        else if (iv_file.read_prefix(iv, kIvFileMinSize) != ReadStatus::Ok) {
            console_log("read iv fail.\n");
            return -1;
        }
        if (iv.size() < kIvFileMinSize) {
            note_failure(std::string(iv_path) + ": " + std::to_string(iv.size()) +
                         " bytes, an IV file has at least " + std::to_string(kIvFileMinSize));
            console_log("ivsize is too small, should larger than 24 bytes.\n");
            return -3;
        }
        Bytes image;
        if (image_file.read(image, kImageFileLimit) != ReadStatus::Ok) {
            console_log("read image fail.\n");
            return -1;
        }

        SecretFile key_file(image_key_path != nullptr ? image_key_path : "", keys::kKeyFileLimit);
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

} // namespace

int encimage(const char* aes_key_path, const char* iv_path, const char* image_path,
             const char* output_path, const char* image_key_path) {
    if (iv_path == nullptr)
        return -1;
    return encimage_files(aes_key_path, iv_path, nullptr, image_path, output_path, image_key_path);
}

int encimage_iv(const char* aes_key_path, const uint8_t* iv, const char* image_path,
                const char* output_path, const char* image_key_path) {
    if (iv == nullptr)
        return -1;
    return encimage_files(aes_key_path, nullptr, iv, image_path, output_path, image_key_path);
}

} // namespace varnolt
