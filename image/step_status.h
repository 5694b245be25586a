#pragma once

// The failures signing and encryption share, each mapped once to whichever
// status enum the operation reports (SignStatus, EncStatus): both name these
// failures alike, so one table serves both and a new stage is added here.
#include "image/image_digest.h"
#include "image/image_gcm.h"

namespace varnolt::image {

// Which SHA-256 of the image digest failed.
template <typename Status> [[nodiscard]] Status digest_status(DigestStage stage) {
    switch (stage) {
    case DigestStage::Whole:
        break;
    case DigestStage::Segment:
        return Status::SegmentDigestFailed;
    case DigestStage::Final:
        return Status::FinalDigestFailed;
    }
    return Status::DigestFailed;
}

// What stands between the image key and signing; Ok when nothing does.
template <typename Status> [[nodiscard]] Status image_key_status(ImageKeyCheck check) {
    switch (check) {
    case ImageKeyCheck::Ok:
        break;
    case ImageKeyCheck::Unusable:
        return Status::ImageKeyUnusable;
    case ImageKeyCheck::Not2048Bits:
        return Status::ImageKeyNot2048;
    case ImageKeyCheck::NotCertificateKey:
        return Status::ImageKeyNotCertKey;
    }
    return Status::Ok;
}

// Which step of setting up AES-GCM failed: the key expansion or GCM itself.
template <typename Status> [[nodiscard]] Status gcm_init_status(const GcmStream& gcm) {
    return gcm.failed_stage() == GcmStream::Stage::AesInit ? Status::AesInitFailed
                                                           : Status::GcmInitFailed;
}

} // namespace varnolt::image
