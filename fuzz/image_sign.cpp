// Image signing on an image from outside. The first byte steers the input
// past the early checks (so that mutations also reach the signing), the rest
// is the image:
//   bit 0: restamp header_crc      bit 1: make code_length match the size
//   bit 2: give an AES key file    bit 3: of 32 bytes (else 16)
//   bit 4: of a wrong size (24 bytes)
//   bit 5: a certificate for another image key (else for the signing key)
//   bit 6: the image arrives as from a pipe: its length shows at its end,
//          after the key checks, and a wrong one still writes nothing
// An encrypted image is signed only with the AES key that encrypted it.
// The outcome is predicted from the input and a signed image is checked
// against OpenSSL: the signature over the image digest, and for an encrypted
// image the recomputed header_tag.
#include "fuzz_support.h"

#include "format/image_header.h"
#include "image/signimage.h"

#include <algorithm>

namespace {

using namespace varnolt;

int expected_code(const Bytes& in, const SecureBytes* aes_key, bool cert_matches, bool piped) {
    if (in.size() < 256)
        return -5;
    // No image header (neither the magic "IMGH" nor a matching header_crc):
    // not an image, whatever its flags byte holds; its header_crc fails.
    if (read_le32(in.data()) != 0x48474D49 && !fuzz::reference_header_crc_ok(in.data()))
        return -4;
    if (in[4] & 0x08)
        return -3;
    if (!fuzz::reference_header_crc_ok(in.data()))
        return -4;
    // The signed image's sizes must fit the boot ROM's 32-bit sums: it has
    // code_length + 1292 bytes (header, code, certificate and signature).
    if (uint64_t(read_le32(in.data() + 12)) + 1292 > 0xFFFFFFFFu)
        return -5;
    const bool length_ok = in.size() == uint64_t(read_le32(in.data() + 12)) + 256;
    if (!length_ok && !piped)
        return -5;
    if (in[4] & 0x10) {
        if (aes_key == nullptr)
            return -6;
        if (aes_key->size() != 16 && aes_key->size() != 32)
            return -7;
        // The key must be the one that encrypted the image: its size is
        // key_size, and both stored tags verify with it (J0 = IV || 1).
        if (read_le32(in.data() + 24) != aes_key->size())
            return -7;
        const Bytes one = {0, 0, 0, 1};
        Bytes code(in.begin() + 256, in.end());
        if (!std::equal(one.begin(), one.end(), in.begin() + 236) ||
            !fuzz::gcm_open(aes_key->data(), aes_key->size(), in.data() + 224, in.data(), 240,
                            nullptr, 0, in.data() + 240))
            return -8;
        // From a pipe, the length shows once the code has passed, before
        // its code_tag is known.
        if (!length_ok)
            return -5;
        if (!std::equal(one.begin(), one.end(), in.begin() + 204) ||
            !fuzz::gcm_open(aes_key->data(), aes_key->size(), in.data() + 192, nullptr, 0,
                            code.data(), code.size(), in.data() + 208))
            return -8;
    }
    // Signing with a key that is not the certificate's image key: for a
    // plain image this is known before the code passes.
    if (!cert_matches)
        return -1;
    if (!length_ok)
        return -5;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    Bytes in(data + 1, data + size);
    if (in.size() >= 256) {
        if (options & 2)
            write_le32(in.data() + 12, uint32_t(in.size() - 256));
        if (options & 1)
            fuzz::reference_restamp(in.data());
    }
    SecureBytes aes_key((options & 16) ? 24 : (options & 8) ? 32 : 16);
    for (size_t i = 0; i < aes_key.size(); ++i)
        aes_key[i] = uint8_t(0x40 + i);
    uint8_t cert[format::kCertSize];
    for (size_t i = 0; i < sizeof cert; ++i)
        cert[i] = uint8_t(i * 7);
    // The image key fields: the signing key's n and e, little-endian.
    const bool cert_matches = !(options & 32);
    if (cert_matches) {
        ossl::BignumPtr n = fuzz::key_number(fuzz::signing_key(), "n");
        ossl::BignumPtr e = fuzz::key_number(fuzz::signing_key(), "e");
        FUZZ_CHECK(BN_bn2lebinpad(n.get(), cert + 4, 256) == 256 &&
                   BN_bn2lebinpad(e.get(), cert + 260, 4) == 4);
    }

    Bytes out = in;
    const bool piped = (options & 64) != 0;
    const image::SignOutcome outcome =
        image::sign_image_in_memory(out, cert, fuzz::signing_key_file(),
                                    (options & 4) ? &aes_key : nullptr, nullptr,
                                    piped ? SizeKnown::AtEnd : SizeKnown::Before);
    const int code = image::console_line(outcome.status).code;
    FUZZ_CHECK(code == expected_code(in, (options & 4) ? &aes_key : nullptr, cert_matches, piped));
    // A file with no image header is called what it is, with its reason.
    const bool not_an_image = in.size() < 256 || (read_le32(in.data()) != 0x48474D49 &&
                                                  !fuzz::reference_header_crc_ok(in.data()));
    FUZZ_CHECK(not_an_image == (outcome.status == image::SignStatus::ImageTooShort ||
                                outcome.status == image::SignStatus::NotAnImage));
    FUZZ_CHECK(!not_an_image || !outcome.detail.reason.empty());
    if (code != 0)
        FUZZ_CHECK(out == in); // a failure leaves the image as it was
    if (code != 0)
        return 0;

    const size_t s = in.size();
    const bool encrypted = in[4] & 0x10;
    FUZZ_CHECK(out.size() == s + 1036);
    FUZZ_CHECK(read_le32(out.data() + 4) == (encrypted ? 0x1Cu : 0x0Cu));
    FUZZ_CHECK(fuzz::reference_header_crc_ok(out.data()));
    // Only flags, header_crc and (encrypted) header_tag change; the code area
    // stays and the certificate follows it byte for byte.
    FUZZ_CHECK(std::equal(in.begin(), in.begin() + 4, out.begin()));
    FUZZ_CHECK(std::equal(in.begin() + 8, in.begin() + 188, out.begin() + 8));
    FUZZ_CHECK(
        std::equal(in.begin() + 192, in.begin() + (encrypted ? 240 : 256), out.begin() + 192));
    FUZZ_CHECK(std::equal(in.begin() + 256, in.end(), out.begin() + 256));
    FUZZ_CHECK(std::equal(cert, cert + sizeof cert, out.begin() + s));

    uint8_t digest[32];
    fuzz::image_digest(out.data(), s + 780, digest);
    FUZZ_CHECK(fuzz::verify_reversed_signature(fuzz::signing_key(), digest, out.data() + s + 780));
    if (encrypted)
        FUZZ_CHECK(fuzz::gcm_open(aes_key.data(), aes_key.size(), out.data() + 224, out.data(), 240,
                                  nullptr, 0, out.data() + 240));
    return 0;
}
