#include "image/image_decrypt.h"

#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/burn_header.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "image/not_an_image.h"

#include <algorithm>
#include <new>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

// The size does not fit the header; when it passes the boot ROM's 32 bits,
// the reason says so.
DecryptStatus wrong_size(const ImageStart& start, Reason& reason) {
    const uint8_t* h = start.header->data();
    if (!boot_rom_size(h, start.where.offset))
        reason.keep(beyond_boot_rom("the image", le32_at(h, kCodeLengthOffset),
                                    (flags_low_byte(h) & FLAG_SIGNED) != 0, start.where.offset));
    return DecryptStatus::WrongSize;
}

DecryptStatus scan_failure(ScanStatus s) {
    switch (s) {
    case ScanStatus::ReadFailed:
        return DecryptStatus::ImageReadFailed;
    case ScanStatus::WriteFailed:
        return DecryptStatus::WriteFailed;
    case ScanStatus::NoMemory:
    case ScanStatus::Ok:
        break;
    }
    return DecryptStatus::NoMemory;
}

// decrypt_image over a source; `name` names the image in the reason of a
// file that is none (null in memory).
DecryptStatus decrypt_stream(ByteSource& source, const SecureBytes& aes_key, ByteSink& sink,
                             ProtectionOrder& order, const char* name, Reason& reason) {
    order = ProtectionOrder::None;
    ImageReader reader(source);
    ImageStart start;
    // The erase units of a burn image pass through as they are.
    if (const ScanStatus s = reader.read_start(start, &sink); s != ScanStatus::Ok)
        return scan_failure(s);
    // Before any flag: a raw program's fifth byte is no flags word.
    if (!image_header_found(start.where)) {
        reason = start.where.data != nullptr
                     ? not_an_image(name, start.where.data, start.where.size)
                     : Reason(kNotAnImageWords, {name != nullptr ? name : kUnnamedImage});
        return DecryptStatus::NotAnImage;
    }
    const uint8_t* h = start.header->data();
    if (!(flags_low_byte(h) & FLAG_ENCRYPTED))
        return DecryptStatus::NotEncrypted;
    const std::optional<AesKey> key = AesKey::from(aes_key.data(), aes_key.size());
    if (!key)
        return DecryptStatus::AesKeySize;

    ScanResult scan;
    ScanRequest request;
    const TagCheck header_tag = check_header_tag(h, *key);
    if (header_tag != TagCheck::Ok) {
        // Only the size can still come first: read to the end the header
        // gives, nothing opened.
        if (const ScanStatus s = reader.scan(start, request, scan); s != ScanStatus::Ok)
            return scan_failure(s);
        if (!scan.size_ok)
            return wrong_size(start, reason);
        return header_tag == TagCheck::Error ? DecryptStatus::CryptoError
                                             : DecryptStatus::HeaderTagMismatch;
    }
    // The header in its place now, rewritten once the order is known.
    if (!sink.write(h, kHeaderSize))
        return DecryptStatus::WriteFailed;
    request.key = &*key;
    request.sink = &sink;
    if (const ScanStatus s = reader.scan(start, request, scan); s != ScanStatus::Ok)
        return scan_failure(s);
    if (!scan.size_ok)
        return wrong_size(start, reason);
    if (scan.header_tag == TagCheck::Error || scan.code_tag == TagCheck::Error)
        return DecryptStatus::CryptoError;
    if (scan.code_tag != TagCheck::Ok)
        return DecryptStatus::CodeTagMismatch;

    // Signed, then encrypted: certificate and signature follow in clear.
    // Encrypted, then signed: they cover the ciphertext and are left behind.
    const bool signed_first = scan.order == ProtectionOrder::SignedThenEncrypted;
    if (signed_first && !sink.write(scan.plain_trailer.data(), scan.plain_trailer.size()))
        return DecryptStatus::WriteFailed;
    HeaderBytes nh = *start.header;
    set_le32_at(nh.data(), kFlagsOffset, signed_first ? kFlagsSigned : 0);
    set_le32_at(nh.data(), kKeySizeOffset, kNoKeySize);
    erase_encrypt_info(nh.data());
    restamp_header_crc(nh.data());
    if (!sink.write_at(start.where.offset, nh.data(), nh.size()))
        return DecryptStatus::WriteFailed;
    order = scan.order;
    return DecryptStatus::Ok;
}

} // namespace

DecryptStatus decrypt_image(ByteSource& source, const SecureBytes& aes_key, ByteSink& sink,
                            ProtectionOrder& order) {
    Reason reason;
    return decrypt_stream(source, aes_key, sink, order, nullptr, reason);
}

DecryptStatus decrypt_image(const uint8_t* file, size_t size, const SecureBytes& aes_key,
                            Bytes& out, ProtectionOrder& order) {
    MemorySource source(file, size);
    MemorySink sink(out);
    const DecryptStatus s = decrypt_image(source, aes_key, sink, order);
    if (s == DecryptStatus::Ok)
        (void)sink.commit();
    return s == DecryptStatus::WriteFailed ? DecryptStatus::NoMemory : s;
}

DecryptOutcome decrypt_file(const std::string& in_path, const SecureBytes& aes_key,
                            const std::string& out_path) {
    DecryptOutcome outcome;
    InputFile in(in_path);
    if (!in.open()) {
        outcome.status = DecryptStatus::ImageOpenFailed;
        outcome.reason = in.reason();
        return outcome;
    }
    FileSource source(in);
    FileSink sink(out_path, FileAccess::Secret);
    outcome.status =
        decrypt_stream(source, aes_key, sink, outcome.order, in_path.c_str(), outcome.reason);
    if (outcome.status == DecryptStatus::Ok && !sink.commit())
        outcome.status = DecryptStatus::WriteFailed;
    // A read or a write that failed says why in its file.
    if (outcome.status != DecryptStatus::Ok) {
        outcome.reason.keep(source.reason());
        outcome.reason.keep(sink.reason());
    }
    return outcome;
}

} // namespace varnolt::image
