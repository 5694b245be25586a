// Verification of a finished image, as the boot ROM checks it. The first
// byte chooses between a raw file (bit 7; bit 6 gives the AES key, bit 5 the
// key hash) and one of the base images tampered as the rest of the input
// says. An untouched base passes exactly when it should; a base that passes
// must fail once any byte of its image changes.
#include "fuzz_support.h"
#include "image_bases.h"

#include "image/image_inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnolt;
    using namespace varnolt::image;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const fuzz::BaseImage* base = nullptr;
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
        base = &bases[mode % bases.size()];
        file = fuzz::tampered(base->file, data + 1, size - 1);
        keys.aes_key = fuzz::base_aes_key().data();
        keys.aes_key_size = fuzz::base_aes_key().size();
        keys.key_hash = fuzz::base_key_hash();
    }

    VerifyReport report;
    FUZZ_CHECK(verify_image(file.data(), file.size(), keys, report));
    for (const CheckResult& c : report.checks) {
        if (c.id == CheckId::HeaderCrc && c.outcome == Outcome::Pass)
            FUZZ_CHECK(fuzz::reference_header_crc_ok(report.where.data));
    }
    if (base == nullptr)
        return 0;

    if (file == base->file) {
        FUZZ_CHECK(report.passed() == base->verifies);
        return 0;
    }
    // A change confined to the erase units may pass: only a checksum guards
    // the burn header, and nothing the fill.
    bool image_changed = file.size() != base->file.size();
    for (size_t i = base->erase_units(); i < file.size() && !image_changed; ++i)
        image_changed = file[i] != base->file[i];
    if (base->verifies && image_changed)
        FUZZ_CHECK(!report.passed());
    return 0;
}
