// The image digest over a range that arrives in pieces, against SHA-256
// computed here segment by segment with OpenSSL's one-shot digest.
#include "image/image_digest.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>

namespace varnolt::image {
namespace {

// Whole range hashed once when it fits a segment, else the hash of the
// concatenated segment hashes.
Bytes reference_digest(const Bytes& range) {
    if (range.size() <= kDigestSegmentSize)
        return test::sha256_of(range.data(), range.size());
    Bytes hashes;
    for (size_t at = 0; at < range.size(); at += kDigestSegmentSize) {
        const Bytes h = test::sha256_of(range.data() + at, std::min(kDigestSegmentSize, range.size() - at));
        hashes.insert(hashes.end(), h.begin(), h.end());
    }
    return test::sha256_of(hashes.data(), hashes.size());
}

TEST(ImageDigestStream, MatchesTheSegmentedDigestWhateverThePieces) {
    Bytes data(3 * kDigestSegmentSize + 5);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 9));
    const size_t sizes[] = {0, 1, kDigestSegmentSize - 1, kDigestSegmentSize,
                            kDigestSegmentSize + 1, 2 * kDigestSegmentSize, data.size()};
    const size_t pieces[] = {1 << 20, 4096, kDigestSegmentSize, 1000003};
    for (const size_t size : sizes) {
        const Bytes range(data.begin(), data.begin() + size);
        const Bytes expected = reference_digest(range);
        for (const size_t piece : pieces) {
            SCOPED_TRACE("size " + std::to_string(size) + ", piece " + std::to_string(piece));
            ImageDigestStream stream;
            for (size_t at = 0; at < size; at += piece)
                ASSERT_EQ(stream.update(range.data() + at, std::min(piece, size - at)), 0u);
            Bytes digest(32);
            ASSERT_EQ(stream.finish(digest.data()), 0u);
            EXPECT_EQ(digest, expected);
        }
    }
}

} // namespace
} // namespace varnolt::image
