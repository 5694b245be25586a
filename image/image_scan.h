#pragma once

// Reading an image file front to back through one reused buffer: the burn
// header and its copy, the image header, then the code and the certificate
// with everything the boot ROM computes over them (code_crc, the image
// digests, both readings of code_tag), without holding the image. Never more
// is read than the headers say the file holds, plus one byte to see that it
// is longer.
#include "common/byte_stream.h"
#include "common/bytes.h"
#include "format/aes_key.h"
#include "format/burn_header.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace varnolt::image {

using HeaderBytes = std::array<uint8_t, format::kHeaderSize>;

// The start of an image file. `where.data` points into `header` (shared by
// copies), or is null when a burn header points outside the file;
// `where.size` is the image's size in the file.
struct ImageStart {
    format::LocatedImage where;
    std::shared_ptr<HeaderBytes> header;
    size_t header_bytes = 0; // below kHeaderSize: the file ends inside the header
    uint64_t file_size = 0;
    // The input is longer than the headers say and states no size: file_size
    // and where.size are then lower bounds.
    bool size_unknown = false;
};

enum class ScanStatus { Ok, ReadFailed, WriteFailed, NoMemory };

// Reads the image to its end as the header describes it. `key` opens the
// encrypted area; `digests` asks for the image digests of the signed range.
struct ScanRequest {
    const format::AesKey* key = nullptr;
    bool digests = false;
    ByteSink* sink = nullptr; // decryption's output; null for checks only
};

// Order of signing and encryption in an image with both flags (0x1C). The
// header cannot tell them apart; only the code_tag can.
enum class ProtectionOrder {
    None,                // not both signed and encrypted
    SignedThenEncrypted, // code_tag covers code, certificate and signature
    EncryptedThenSigned, // certificate and signature in clear after the encrypted code
    Unknown,             // neither reading of code_tag holds
};

enum class TagCheck {
    Ok,
    Mismatch,   // the tag does not authenticate the bytes: another key, or changed bytes
    BadCounter, // the 4 bytes after the IV are not 00 00 00 01, so J0 is not IV || 1
    NoKey,      // no AES key of 16 or 32 bytes to check with
    NotReached, // the file's size does not fit code_length and the flags
    Error,      // the cipher could not run
};

// What streaming the image found. Fields hold only where the size fits.
struct ScanResult {
    bool size_ok = false;
    // code_crc over the code in clear: the stored code, or the code opened
    // with the key; known when the code arrived whole (and opened).
    bool code_crc_known = false;
    uint32_t code_crc = 0;
    TagCheck header_tag = TagCheck::NoKey;
    TagCheck code_tag = TagCheck::NoKey;
    ProtectionOrder order = ProtectionOrder::None;
    // The certificate and signature as stored, and opened with the key when
    // they were encrypted with the code (signed, then encrypted).
    bool has_trailer = false;
    std::array<uint8_t, format::kSignedTrailerSize> trailer{};
    bool trailer_opened = false;
    std::array<uint8_t, format::kSignedTrailerSize> plain_trailer{};
    // Image digests of the signed range: as stored, and the range as it stood
    // before encryption (header with encrypt_info 0xFF, code and certificate
    // in clear).
    bool digest_known = false;
    uint8_t digest[format::kSha256Size] = {};
    bool plain_digest_known = false;
    uint8_t plain_digest[format::kSha256Size] = {};
    unsigned long crypto_error = 0;
};

// header_tag: GMAC with header_iv over header bytes 0..239.
[[nodiscard]] TagCheck check_header_tag(const uint8_t* header, const format::AesKey& key);

// Reads one image file front to back through one reused buffer.
class ImageReader {
  public:
    explicit ImageReader(ByteSource& source) : source_(source) {}
    // The file's start: burn header, its copy and the image header. Bytes in
    // front of the image (the erase units) go to `before` when given.
    [[nodiscard]] ScanStatus read_start(ImageStart& start, ByteSink* before);
    // The same for bytes that are an image, with no burn header looked for.
    [[nodiscard]] ScanStatus read_image_header(ImageStart& start);
    // Everything after the image header (after read_start found one with all
    // its 256 bytes). Sets start's sizes once the end is seen. With a sink,
    // the opened code goes to it as it passes; the certificate and signature
    // opened with it are left in `plain_trailer` for the caller.
    [[nodiscard]] ScanStatus scan(ImageStart& start, const ScanRequest& request,
                                  ScanResult& out);
    // Sets start's sizes from what was read (when the scan is not made).
    void finish_size(ImageStart& start);

  private:
    bool read(uint8_t* dst, size_t size, size_t& got);
    // The reused buffer, large enough for `remaining` bytes (no more than the
    // source states it still holds) or one chunk.
    bool ensure_buffer(uint64_t remaining);
    ByteSource& source_;
    Bytes pending_; // bytes read ahead and given back
    size_t pending_at_ = 0;
    uint64_t pos_ = 0; // file offset of the next byte read()
    bool ended_ = false;
    Bytes buffer_;
    Bytes scratch_;
};

} // namespace varnolt::image
