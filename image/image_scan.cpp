/*
 * Reads an image front to back once and computes the checks over it as the bytes pass.
 * read_start() passes on the bytes in front of the image and leaves the header in an ImageStart;
 * scan() then needs that ImageStart with a complete header. Both rest on read(), which serves
 * bytes given back in pending_ before those of the source and keeps pos_ and ended_, from which
 * finish_size() derives the file's size. As the body passes only once, scan() runs both readings
 * of the code_tag side by side and picks the one that holds after the last byte.
 */
#include "image/image_scan.h"

#include "format/boot_checksum.h"
#include "format/encrypt_info.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace varnolt::image {

using namespace varnolt::format;

// The header goes to GCM as associated data with no message, so only the tag is checked. An error
// number wins over the verdict: a cipher that could not run says nothing about the key.
TagCheck check_header_tag(const uint8_t* h, const AesKey& key) {
    if (!gcm_counter_ok(h + kHeaderCounterOffset))
        return TagCheck::BadCounter;
    GcmStream gcm;
    unsigned long err = 0;
    if (gcm.init(key, GcmStream::Direction::Decrypt) != 0 ||
        gcm.start(h + kHeaderIvOffset, h, kHeaderTagCovered) != 0)
        return TagCheck::Error;
    const bool ok = gcm.finish_decrypt(h + kHeaderTagOffset, err);
    return err != 0 ? TagCheck::Error : ok ? TagCheck::Ok : TagCheck::Mismatch;
}

// Fills `dst` completely unless the source runs out: a short delivery is what sets ended_. A read
// that stops exactly at the file's last byte therefore leaves ended_ false, and only a further
// read shows the end. False means a read error, never the end.
bool ImageReader::read(uint8_t* dst, size_t size, size_t& got) {
    got = 0;
    if (pending_at_ < pending_.size()) {
        got = std::min(size, pending_.size() - pending_at_);
        std::memcpy(dst, pending_.data() + pending_at_, got);
        pending_at_ += got;
    }
    while (got < size && !ended_) {
        size_t n = 0;
        if (!source_.next(dst + got, size - got, n))
            return false;
        got += n;
        ended_ = got < size;
    }
    pos_ += got;
    return true;
}

bool ImageReader::ensure_buffer(uint64_t remaining) {
    // A header may promise far more than the source holds: where the source
    // states its size, no more than the rest of it (and the byte that shows
    // it is longer) is asked for. Only a hint: a longer source takes more
    // reads through the same buffer. A /proc file states 0 whatever it holds.
    uint64_t stated = 0;
    // With 1000 bytes stated, pos_ at 256 and 5000 asked for, `remaining` becomes 745: the 744
    // left and one more.
    if (source_.stated_size(stated) && stated > 0)
        remaining = std::min(remaining, (stated > pos_ ? stated - pos_ : 0) + 1);
    try {
        const size_t size = stream_buffer_size(remaining);
        if (buffer_.size() < size)
            buffer_.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The size comes from the best evidence there is: the end itself if it was seen, else a stated
// size that pos_ has not already passed, else the bytes read so far as a lower bound.
void ImageReader::finish_size(ImageStart& start) {
    uint64_t stated = 0;
    start.size_unknown = false;
    if (ended_)
        start.file_size = pos_;
    else if (source_.stated_size(stated) && stated >= pos_)
        start.file_size = stated;
    else {
        start.file_size = pos_;
        start.size_unknown = true;
    }
    if (start.where.data != nullptr)
        start.where.size = size_t(start.file_size - start.where.offset);
}

ScanStatus ImageReader::read_image_header(ImageStart& start) {
    start = ImageStart{};
    try {
        start.header = std::make_shared<HeaderBytes>();
    } catch (const std::bad_alloc&) {
        return ScanStatus::NoMemory;
    }
    start.header->fill(0);
    size_t n = 0;
    if (!read(start.header->data(), kHeaderSize, n))
        return ScanStatus::ReadFailed;
    start.header_bytes = n;
    start.where.data = start.header->data();
    start.where.size = n;
    start.file_size = pos_;
    return ScanStatus::Ok;
}

ScanStatus ImageReader::read_start(ImageStart& start, ByteSink* before) {
    HeaderBytes head{};
    size_t n = 0;
    if (!read(head.data(), kHeaderSize, n))
        return ScanStatus::ReadFailed;
    const LocatedImage loc = locate_image(head.data(), n);
    if (!loc.is_burn_image) {
        // No burn header: the bytes go back to be read again as the image header, with pos_
        // rewound so that they are counted once.
        pending_.assign(head.begin(), head.begin() + std::ptrdiff_t(n));
        pending_at_ = 0;
        pos_ = 0;
        return read_image_header(start);
    }

    // A burn image: the erase units pass through to `before`; the second
    // unit's burn header is kept to compare with the first.
    BurnHeader b = loc.burn;
    // The file's size is not known yet, so the offset rules are asked with the largest size there
    // is; they are asked again below with pos_, the bytes that really arrived.
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const uint64_t unit = b.image_offset / 2;
    // How far to read in front of the image: up to it when the offset is valid, else just past the
    // second burn header if that can be compared, else nothing.
    const uint64_t end = burn_offset_ok(b.image_offset, max) ? b.image_offset
                   : burn_copy_in_file(b.image_offset, max) ? unit + kBurnHeaderSize
                                                            : 0;
    uint8_t copy[kBurnHeaderSize] = {};
    auto pass = [&](const uint8_t* data, size_t size, uint64_t at) {
        // The part of [at, at + size) that falls on the second burn header.
        const uint64_t lo = std::max(at, unit);
        const uint64_t hi = std::min(at + size, unit + kBurnHeaderSize);
        if (lo < hi)
            std::memcpy(copy + (lo - unit), data + (lo - at), size_t(hi - lo));
        return before == nullptr || before->write(data, size);
    };
    const size_t front = size_t(std::min<uint64_t>(end, n));
    if (!pass(head.data(), front, 0))
        return ScanStatus::WriteFailed;
    if (front < n) {
        pending_.assign(head.begin() + std::ptrdiff_t(front), head.begin() + std::ptrdiff_t(n));
        pending_at_ = 0;
        pos_ = front;
    }
    if (pos_ < end && !ensure_buffer(end - pos_))
        return ScanStatus::NoMemory;
    while (pos_ < end && !ended_) {
        const uint64_t at = pos_;
        size_t got = 0;
        if (!read(buffer_.data(), size_t(std::min<uint64_t>(buffer_.size(), end - pos_)), got))
            return ScanStatus::ReadFailed;
        if (!pass(buffer_.data(), got, at))
            return ScanStatus::WriteFailed;
    }
    // Read up to `end` (or to the file's end): the rules see the same as
    // with the whole file.
    b.offset_ok = burn_offset_ok(b.image_offset, pos_);
    b.copy_in_file = burn_copy_in_file(b.image_offset, pos_);
    b.copy_ok = b.copy_in_file && std::equal(head.data(), head.data() + kBurnHeaderSize, copy);
    // Without a valid offset no image header is read: start.header stays null, so scan() must not
    // follow.
    if (!b.offset_ok) {
        start = ImageStart{};
        start.where.is_burn_image = true;
        start.where.burn = b;
        start.where.data = nullptr;
        finish_size(start);
        return ScanStatus::Ok;
    }
    // This resets `start`, so the burn fields can be filled in only afterwards.
    const ScanStatus s = read_image_header(start);
    start.where.is_burn_image = true;
    start.where.burn = b;
    start.where.offset = b.image_offset;
    return s;
}

namespace {

// The header as it stood before encryption: encrypt_info onwards 0xFF, as the
// pre-header leaves it.
HeaderBytes header_before_encryption(const uint8_t* h) {
    HeaderBytes out;
    std::copy(h, h + kHeaderSize, out.begin());
    std::fill(out.begin() + kEncryptInfoOffset, out.end(), 0xFF);
    return out;
}

} // namespace

ScanStatus ImageReader::scan(ImageStart& start, const ScanRequest& request, ScanResult& out) {
    out = ScanResult{};
    const uint8_t* h = start.header->data();
    const uint8_t low = flags_low_byte(h);
    const bool is_signed = (low & FLAG_SIGNED) != 0;
    const bool is_encrypted = (low & FLAG_ENCRYPTED) != 0;
    const uint64_t code_length = le32_at(h, kCodeLengthOffset);
    const uint64_t body = expected_image_size(h) - kHeaderSize;
    // Sizes past the boot ROM's 32 bits (counting a burn image's erase units)
    // make no image: nothing after the header is read.
    const bool fits = boot_rom_size(h, start.where.offset).has_value();
    // Signed range after the header: code and certificate.
    const uint64_t signed_end = code_length + kCertSize;

    if (is_encrypted && is_signed)
        out.order = ProtectionOrder::Unknown;
    GcmStream whole; // code, certificate and signature: signed, then encrypted
    GcmStream code;  // the code alone: encrypted, then signed
    // `_on` says that a cipher started, `_failed` that it met an error. A bad counter sets
    // neither, so it is reported as BadCounter and not as Error.
    bool whole_on = false, code_on = false, whole_failed = false, code_failed = false;
    bool code_counter_ok = false;
    if (is_encrypted && request.key != nullptr) {
        out.header_tag = check_header_tag(h, *request.key);
        code_counter_ok = gcm_counter_ok(h + kCodeCounterOffset);
        if (code_counter_ok) {
            whole_on = whole.init(*request.key, GcmStream::Direction::Decrypt) == 0 &&
                       whole.start(h + kCodeIvOffset, nullptr, 0) == 0;
            whole_failed = !whole_on;
            if (is_signed) {
                code_on = code.init(*request.key, GcmStream::Direction::Decrypt) == 0 &&
                          code.start(h + kCodeIvOffset, nullptr, 0) == 0;
                code_failed = !code_on;
            }
        }
    }
    const bool opening = whole_on;
    std::optional<ImageDigestStream> stored, plain;
    bool digest_failed = false, plain_failed = false;
    try {
        if (!ensure_buffer(fits ? body + 1 : 0))
            return ScanStatus::NoMemory;
        // The second cipher's output is not used, but it needs a place of its own: written into
        // buffer_, it would spoil the stored bytes for the first cipher.
        if (code_on && scratch_.size() < buffer_.size())
            scratch_.resize(buffer_.size());
        if (request.digests && is_signed) {
            stored.emplace();
            digest_failed = stored->update(h, kHeaderSize) != 0;
            if (opening) {
                plain.emplace();
                const HeaderBytes before = header_before_encryption(h);
                plain_failed = plain->update(before.data(), kHeaderSize) != 0;
            }
        }
    } catch (const std::bad_alloc&) {
        return ScanStatus::NoMemory;
    }

    uint32_t crc = kBootChecksumInitial;
    uint64_t got_total = 0;
    bool longer = false;
    while (fits && got_total < body + 1 && !ended_) {
        // One byte past the image, only to see that the file is longer.
        const size_t want = size_t(std::min<uint64_t>(buffer_.size(), body + 1 - got_total));
        size_t got = 0;
        if (!read(buffer_.data(), want, got))
            return ScanStatus::ReadFailed;
        // With a body of 1000 and 900 read, `want` is at most 101; if all 101 arrive, the file is
        // longer, and the extra byte is cut off before any check sees it.
        if (got_total + got > body) {
            longer = true;
            got = size_t(body - got_total);
        }
        uint8_t* d = buffer_.data();
        const uint64_t at = got_total;
        const uint64_t end = at + got;
        // The parts of this chunk inside the code and inside the signed range, both starting at
        // `d`. With code_length 1000, a chunk of 200 bytes at 900 gives 1000 - 900 = 100, and one
        // at 1100 gives 0.
        const size_t code_part = size_t(std::min<uint64_t>(end, code_length) - std::min(at, code_length));
        const size_t signed_part = size_t(std::min(end, signed_end) - std::min(at, signed_end));
        // Stored bytes: the digest as stored, the certificate and signature.
        if (stored && signed_part > 0 && !digest_failed)
            digest_failed = stored->update(d, signed_part) != 0;
        if (is_signed && end > code_length) {
            const uint64_t lo = std::max(at, code_length);
            std::memcpy(out.trailer.data() + (lo - code_length), d + (lo - at), size_t(end - lo));
        }
        // Whatever needs the stored bytes, this cipher included, must run before whole.update()
        // decrypts the chunk in place.
        if (code_on && code_part > 0 && !code_failed)
            code_failed = code.update(d, scratch_.data(), code_part) != 0;
        if (!is_encrypted && code_part > 0)
            crc = boot_checksum32(d, uint32_t(code_part), crc);
        if (whole_on && got > 0 && !whole_failed) {
            whole_failed = whole.update(d, d, got) != 0;
            // GCM decrypts the code alike wherever the message ends; only the tag differs. So this
            // crc, and the code sent to the sink, serve both orders.
            if (code_part > 0)
                crc = boot_checksum32(d, uint32_t(code_part), crc);
            if (plain && signed_part > 0 && !plain_failed)
                plain_failed = plain->update(d, signed_part) != 0;
            // If the image was encrypted first and signed after, these bytes are not the real
            // trailer; trailer_opened then stays false.
            if (is_signed && end > code_length) {
                const uint64_t lo = std::max(at, code_length);
                std::memcpy(out.plain_trailer.data() + (lo - code_length), d + (lo - at),
                            size_t(end - lo));
            }
            // The code goes out before its tag can be checked: only code_tag, set after the loop,
            // tells the caller whether it holds.
            if (request.sink != nullptr && code_part > 0 && !request.sink->write(d, code_part))
                return ScanStatus::WriteFailed;
        }
        got_total += got;
        if (longer)
            break;
    }
    finish_size(start);
    out.size_ok = fits && got_total == body && !longer;

    if (!is_encrypted) {
        // The code can be whole though the file is too short for its trailer, or too long, so this
        // does not wait for size_ok.
        out.code_crc_known = got_total >= code_length;
        out.code_crc = crc;
    }
    if (is_encrypted && request.key != nullptr) {
        if (!out.size_ok)
            out.code_tag = TagCheck::NotReached;
        else if (!code_counter_ok)
            out.code_tag = TagCheck::BadCounter;
        else {
            unsigned long err = 0;
            // The whole body is tried first. Only a plain mismatch in a signed image leads to the
            // second reading, over the code alone; a cipher error ends as Error.
            const bool whole_ok =
                !whole_failed && whole.finish_decrypt(h + kCodeTagOffset, err) && err == 0;
            if (whole_ok) {
                out.code_tag = TagCheck::Ok;
                out.order = is_signed ? ProtectionOrder::SignedThenEncrypted : ProtectionOrder::None;
                out.trailer_opened = is_signed;
            } else if (!whole_failed && err == 0 && is_signed) {
                const bool code_ok =
                    !code_failed && code.finish_decrypt(h + kCodeTagOffset, err) && err == 0;
                if (code_ok) {
                    out.code_tag = TagCheck::Ok;
                    out.order = ProtectionOrder::EncryptedThenSigned;
                } else {
                    out.code_tag = code_failed || err != 0 ? TagCheck::Error : TagCheck::Mismatch;
                }
            } else {
                out.code_tag = whole_failed || err != 0 ? TagCheck::Error : TagCheck::Mismatch;
            }
            if (out.code_tag == TagCheck::Ok) {
                out.code_crc_known = true;
                out.code_crc = crc;
            }
        }
    }
    out.has_trailer = is_signed && out.size_ok;
    if (out.size_ok && stored && !digest_failed)
        out.digest_known = stored->finish(out.digest) == 0;
    // Only the signed-then-encrypted reading turns the certificate back into clear bytes, so the
    // plain digest needs trailer_opened, which also implies that the tag held.
    if (out.size_ok && plain && !plain_failed && out.trailer_opened)
        out.plain_digest_known = plain->finish(out.plain_digest) == 0;
    return ScanStatus::Ok;
}

} // namespace varnolt::image
