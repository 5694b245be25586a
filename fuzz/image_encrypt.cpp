// Image encryption on an image from outside. The first byte steers the input
// past the early checks, the next 24 bytes are the IV file, the rest is the
// image:
//   bit 0: restamp header_crc      bit 1: make code_length match the size
//   bit 2: AES-256 (else AES-128)  bit 3: give the image key file
//   bit 4: read the image as a pipe, its length unknown until it ends
// A signed image is re-signed only when its certificate holds the image key.
// The outcome is predicted from the input; an encrypted image is opened with
// OpenSSL's AES-GCM decryption, and a re-signed one's signature is checked
// over the header as it stood before encrypt_info was filled.
#include "fuzz_support.h"

#include "format/image_header.h"
#include "image/encimage.h"

#include <algorithm>

namespace {

using namespace varnolt;

int expected_code(const Bytes& in, bool key_given, bool pipe) {
    if (in.size() < 256)
        return -6;
    // No image header (neither the magic "IMGH" nor a matching header_crc):
    // not an image, whatever its flags byte holds; its header_crc fails.
    if (read_le32(in.data()) != 0x48474D49 && !fuzz::reference_header_crc_ok(in.data()))
        return -5;
    if (in[4] & 0x10)
        return -4;
    if (!fuzz::reference_header_crc_ok(in.data()))
        return -5;
    const bool is_signed = in[4] & 0x08;
    const uint64_t expected = uint64_t(read_le32(in.data() + 12)) + (is_signed ? 1292 : 256);
    // Sizes past the boot ROM's 32-bit sums are the wrong length, whatever
    // else the input lacks.
    if (expected > 0xFFFFFFFFu)
        return -6;
    // From a pipe, a wrong length shows only where the bytes run out: a
    // missing image key and a certificate that arrived in full come first.
    if (!pipe && in.size() != expected)
        return -6;
    if (is_signed && !key_given)
        return -7;
    if (in.size() < expected)
        return -6;
    // Re-signing takes only the certificate's own image key (n at 4, e at
    // 260 of the certificate, little-endian).
    if (is_signed) {
        const uint8_t* cert = in.data() + expected - 1036;
        uint8_t n[256], e[4];
        FUZZ_CHECK(
            BN_bn2lebinpad(fuzz::key_number(fuzz::signing_key(), "n").get(), n, 256) == 256 &&
            BN_bn2lebinpad(fuzz::key_number(fuzz::signing_key(), "e").get(), e, 4) == 4);
        if (!std::equal(n, n + 256, cert + 4) || !std::equal(e, e + 4, cert + 260))
            return -8;
    }
    return in.size() == expected ? 0 : -6;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 25)
        return 0;
    const uint8_t options = data[0];
    const uint8_t* iv = data + 1;
    Bytes in(data + 25, data + size);
    if (in.size() >= 256) {
        const size_t trailer = (in[4] & 0x08) ? 1292 : 256;
        if ((options & 2) && in.size() >= trailer)
            write_le32(in.data() + 12, uint32_t(in.size() - trailer));
        if (options & 1)
            fuzz::reference_restamp(in.data());
    }
    SecureBytes aes_key((options & 4) ? 32 : 16);
    for (size_t i = 0; i < aes_key.size(); ++i)
        aes_key[i] = uint8_t(0x90 ^ i);

    Bytes out = in;
    const bool pipe = options & 0x10;
    const image::EncOutcome outcome = image::encrypt_image_in_memory(
        out, aes_key, iv, (options & 8) ? &fuzz::signing_key_file() : nullptr,
        pipe ? SizeKnown::AtEnd : SizeKnown::Before);
    const int code = image::console_line(outcome.status).code;
    FUZZ_CHECK(code == expected_code(in, options & 8, pipe));
    // A file with no image header is called what it is, with its reason.
    const bool not_an_image = in.size() < 256 || (read_le32(in.data()) != 0x48474D49 &&
                                                  !fuzz::reference_header_crc_ok(in.data()));
    FUZZ_CHECK(not_an_image == (outcome.status == image::EncStatus::ImageTooShort ||
                                outcome.status == image::EncStatus::NotAnImage));
    FUZZ_CHECK(!not_an_image || !outcome.detail.reason.empty());
    if (code != 0)
        return 0;

    const size_t s = in.size();
    const bool is_signed = in[4] & 0x08;
    FUZZ_CHECK(out.size() == s);
    FUZZ_CHECK(read_le32(out.data() + 4) == (is_signed ? 0x1Cu : 0x14u));
    FUZZ_CHECK(read_le32(out.data() + 24) == aes_key.size());
    FUZZ_CHECK(fuzz::reference_header_crc_ok(out.data()));
    FUZZ_CHECK(std::equal(in.begin(), in.begin() + 4, out.begin()));
    FUZZ_CHECK(std::equal(in.begin() + 8, in.begin() + 24, out.begin() + 8));
    FUZZ_CHECK(std::equal(in.begin() + 28, in.begin() + 188, out.begin() + 28));
    const uint8_t one[4] = {0, 0, 0, 1};
    FUZZ_CHECK(std::equal(iv, iv + 12, out.begin() + 224));
    FUZZ_CHECK(std::equal(one, one + 4, out.begin() + 236));
    FUZZ_CHECK(std::equal(iv + 12, iv + 24, out.begin() + 192));
    FUZZ_CHECK(std::equal(one, one + 4, out.begin() + 204));

    FUZZ_CHECK(fuzz::gcm_open(aes_key.data(), aes_key.size(), out.data() + 224, out.data(), 240,
                              nullptr, 0, out.data() + 240));
    Bytes plain = out;
    FUZZ_CHECK(fuzz::gcm_open(aes_key.data(), aes_key.size(), out.data() + 192, nullptr, 0,
                              plain.data() + 256, s - 256, out.data() + 208));
    if (!is_signed) {
        FUZZ_CHECK(std::equal(in.begin() + 256, in.end(), plain.begin() + 256));
        return 0;
    }
    // Code and certificate unchanged; the new signature covers the final
    // header with the input's encrypt_info bytes.
    FUZZ_CHECK(std::equal(in.begin() + 256, in.end() - 256, plain.begin() + 256));
    std::copy(in.begin() + 192, in.begin() + 256, plain.begin() + 192);
    uint8_t digest[32];
    fuzz::image_digest(plain.data(), s - 256, digest);
    FUZZ_CHECK(
        fuzz::verify_reversed_signature(fuzz::signing_key(), digest, plain.data() + s - 256));
    return 0;
}
