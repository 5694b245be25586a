// Verification of a finished image, as the boot ROM checks it. The first
// byte chooses between a raw file (bit 7; bit 6 gives the AES key, bit 5 the
// key hash) and an image tampered as the rest of the input says: one of the
// base images, or (bit 5) an image forged with the public exponent 1; bit 6
// then verifies without a key hash, as a board with none burnt. An untouched
// base passes exactly when it should; a base that passes must fail once any
// byte that a check covers changes; a forged image never passes.
#include "fuzz_support.h"
#include "image_bases.h"

#include "image/image_inspect.h"

#include <openssl/sha.h>

#include <algorithm>

namespace {

using varnolt::Bytes;

// EMSA-PKCS1-v1_5 encoding of a SHA-256 digest (RFC 8017, 9.2) as the
// 256-byte number it stands for, stored least significant byte first. With
// e = 1 it is its own signature under any larger modulus.
void forged_signature(const uint8_t* data, size_t size, uint8_t* out) {
    static const uint8_t kDigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x01, 0x05, 0x00, 0x04, 0x20};
    uint8_t em[256];
    std::fill(em, em + sizeof em, 0xFF);
    em[0] = 0x00;
    em[1] = 0x01;
    const size_t t = sizeof kDigestInfo + 32;
    em[sizeof em - t - 1] = 0x00;
    std::copy(kDigestInfo, kDigestInfo + sizeof kDigestInfo, em + sizeof em - t);
    SHA256(data, size, em + sizeof em - 32);
    std::reverse_copy(em, em + sizeof em, out);
}

// The plain base signed with a certificate whose root and image keys have
// e = 1: every signature in it is the padded digest itself.
const Bytes& forged_image() {
    static const Bytes image = [] {
        Bytes f = varnolt::fuzz::base_images()[0].file;
        FUZZ_CHECK((f[4] & 0x18) == 0);
        varnolt::write_le32(f.data() + 4, 0x0C);
        varnolt::fuzz::reference_restamp(f.data());
        Bytes cert(780, 0);
        cert[0] = 0x02;
        cert[1] = 0x03;
        cert[2] = 0x43;
        cert[3] = 0x4D;
        for (size_t i = 0; i < 256; ++i) {
            cert[4 + i] = uint8_t(0xA5 ^ i);
            cert[264 + i] = uint8_t(0x3D ^ i); // odd, as RSA needs
        }
        varnolt::write_le32(cert.data() + 260, 1);
        varnolt::write_le32(cert.data() + 520, 1);
        forged_signature(cert.data(), 524, cert.data() + 524);
        f.insert(f.end(), cert.begin(), cert.end());
        f.resize(f.size() + 256);
        forged_signature(f.data(), f.size() - 256, f.data() + f.size() - 256);
        return f;
    }();
    return image;
}

// The key hash of the forged root key, as a verifier fooled into burning it.
const uint8_t* forged_key_hash() {
    static uint8_t hash[32];
    static const bool done = [] {
        const Bytes& f = forged_image();
        SHA256(f.data() + f.size() - 256 - 780 + 264, 260, hash);
        return true;
    }();
    (void)done;
    return hash;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    using namespace varnolt::format;
    using namespace varnolt::image;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const fuzz::BaseImage* base = nullptr;
    const bool forged = !(mode & 0x80) && (mode & 0x20);
    Bytes file;
    VerifyKeys keys;
    if (mode & 0x80) {
        file.assign(data + 1, data + size);
        if (mode & 0x40) {
            keys.aes_key = fuzz::base_aes_key().data();
            keys.aes_key_size = fuzz::base_aes_key().size();
        }
        if (mode & 0x20)
            keys.key_hash = fuzz::base_key_hash();
    } else {
        const auto& bases = fuzz::base_images();
        if (forged) {
            file = fuzz::tampered(forged_image(), data + 1, size - 1);
        } else {
            base = &bases[(mode & 0x1F) % bases.size()];
            file = fuzz::tampered(base->file, data + 1, size - 1);
        }
        keys.aes_key = fuzz::base_aes_key().data();
        keys.aes_key_size = fuzz::base_aes_key().size();
        if (!(mode & 0x40))
            keys.key_hash = forged ? forged_key_hash() : fuzz::base_key_hash();
    }

    VerifyReport report;
    FUZZ_CHECK(verify_image(file.data(), file.size(), keys, report));
    for (const CheckResult& c : report.checks) {
        if (c.id == CheckId::HeaderCrc && c.outcome == Outcome::Pass)
            FUZZ_CHECK(fuzz::reference_header_crc_ok(report.where.data));
        // Only the key hash check needs the key hash.
        if (c.outcome == Outcome::Skipped)
            FUZZ_CHECK(keys.key_hash == nullptr);
    }
    if (forged) {
        FUZZ_CHECK(!report.passed());
        return 0;
    }
    if (base == nullptr)
        return 0;

    // Without a key hash an unsigned image is asked for no signature, so
    // every untouched base passes.
    const bool verifies = base->verifies || keys.key_hash == nullptr;
    if (file == base->file) {
        FUZZ_CHECK(report.passed() == verifies);
        return 0;
    }
    // A change confined to the erase units may pass: only a checksum guards
    // the burn header, and nothing the fill. Nor does anything cover
    // encrypt_info of an image neither signed nor encrypted.
    const size_t start = base->erase_units();
    const bool bare = (base->file[start + 4] & 0x18) == 0;
    bool image_changed = file.size() != base->file.size();
    for (size_t i = start; i < file.size() && !image_changed; ++i) {
        const bool unguarded = bare && i >= start + 192 && i < start + 256;
        image_changed = file[i] != base->file[i] && !unguarded;
    }
    if (verifies && image_changed)
        FUZZ_CHECK(!report.passed());
    return 0;
}
