// Decryption of a finished image with its AES key. The first byte chooses
// between a raw file (bit 7; bit 6: a 32-byte key, bit 5: a key of a wrong
// size, else the 16-byte base key) and one of the encrypted base images
// tampered as the rest of the input says. Decryption either refuses and
// leaves the output alone, or gives back exactly the image as it was before
// encryption.
#include "fuzz_support.h"
#include "image_bases.h"

#include "image/image_decrypt.h"
#include "image/image_inspect.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    using namespace varnolt::format;
    using namespace varnolt::image;
    if (size < 1)
        return 0;
    static const std::vector<const fuzz::BaseImage*> encrypted = [] {
        std::vector<const fuzz::BaseImage*> v;
        for (const auto& b : fuzz::base_images())
            if (b.encrypted)
                v.push_back(&b);
        return v;
    }();

    const uint8_t mode = data[0];
    const fuzz::BaseImage* base = nullptr;
    Bytes file;
    SecureBytes key = fuzz::base_aes_key();
    if (mode & 0x80) {
        file.assign(data + 1, data + size);
        if (mode & 0x40)
            key.assign(32, 0x5A);
        else if (mode & 0x20)
            key.assign(20, 0x5A);
    } else {
        base = encrypted[mode % encrypted.size()];
        file = fuzz::tampered(base->file, data + 1, size - 1);
    }

    const Bytes sentinel{0xAB};
    Bytes out = sentinel;
    ProtectionOrder order = ProtectionOrder::None;
    const DecryptStatus status = decrypt_image(file.data(), file.size(), key, out, order);
    // Without the magic "IMGH" or a matching header_crc where the image
    // should start there is nothing to decrypt.
    const LocatedImage in = locate_image(file.data(), file.size());
    const bool header = in.data != nullptr && in.size >= 256 &&
                        (read_le32(in.data) == 0x48474D49 || fuzz::reference_header_crc_ok(in.data));
    FUZZ_CHECK(header == (status != DecryptStatus::NotAnImage));
    if (status != DecryptStatus::Ok) {
        FUZZ_CHECK(out == sentinel);
        FUZZ_CHECK(base == nullptr || file != base->file);
        return 0;
    }

    // The decrypted image: plain header fields back, header_crc valid.
    const LocatedImage where = locate_image(out.data(), out.size());
    FUZZ_CHECK(where.data != nullptr && where.size >= 256);
    const uint8_t* h = where.data;
    FUZZ_CHECK(fuzz::reference_header_crc_ok(h));
    FUZZ_CHECK(read_le32(h + 4) == 0x00 || read_le32(h + 4) == 0x0C);
    FUZZ_CHECK(read_le32(h + 24) == 0xFFFFFFFF);
    FUZZ_CHECK(std::all_of(h + 192, h + 256, [](uint8_t b) { return b == 0xFF; }));
    if (base == nullptr)
        return 0;

    // Whatever was tampered, what comes out is the image before encryption;
    // only the erase units in front are passed through as they are.
    Bytes expected = base->before_crypt;
    FUZZ_CHECK(out.size() == expected.size());
    std::copy(file.begin(), file.begin() + std::ptrdiff_t(base->erase_units()), expected.begin());
    FUZZ_CHECK(out == expected);
    return 0;
}
