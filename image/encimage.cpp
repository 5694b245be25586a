#include "image/encimage.h"

#include "common/byte_stream.h"
#include "common/chunk_pipeline.h"
#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/signature.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"
#include "image/not_an_image.h"
#include "image/step_status.h"
#include "keys/key_file.h"
#include "keys/output_collision.h"
#include "keys/token_key.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace varnolt::image {

using namespace varnolt::format;

ConsoleLine console_line(EncStatus status) {
    using Arg = ConsoleLine::Arg;
    switch (status) {
    case EncStatus::Ok:
        return {0, nullptr};
    case EncStatus::MissingArgument:
        return {-1, nullptr};
    case EncStatus::AesKeyOpenFailed:
    case EncStatus::IvOpenFailed:
    case EncStatus::ImageKeyOpenFailed:
        return {-1, "open %s fail.\n", Arg::Text};
    case EncStatus::ImageOpenFailed:
        return {-1, "open %s fail!\n", Arg::Text};
    case EncStatus::AesKeySize:
        return {-2, "invalid keysize, should 16 or 32 bytes.\n"};
    case EncStatus::AesKeyReadFailed:
    case EncStatus::ImageKeyReadFailed:
        return {-1, "read key fail.\n"};
    case EncStatus::IvReadFailed:
        return {-1, "read iv fail.\n"};
    case EncStatus::IvTooShort:
        return {-3, "ivsize is too small, should larger than 24 bytes.\n"};
    case EncStatus::ImageReadFailed:
        return {-1, "read image fail.\n"};
    case EncStatus::AlreadyEncrypted:
        // "encryped" stays: scripts match this log line byte for byte.
        return {-4, "already encryped image!\n"};
    case EncStatus::NotAnImage: // its header_crc fails, whatever its first bytes
    case EncStatus::HeaderCrcMismatch:
        return {-5, "image header crc check fail.\n"};
    case EncStatus::ImageTooShort:
    case EncStatus::WrongSize:
    case EncStatus::ImageEndedEarly:
    case EncStatus::ImageTooLong:
        return {-6, "wrong image length!\n"};
    case EncStatus::ImageKeyMissing:
        return {-7, "error: Signed image need imgkeyfile!\n"};
    case EncStatus::ImageKeyUnusable:
        return {-8, nullptr};
    case EncStatus::ImageKeyNot2048:
        return {-8, "invalid image key, should be a 2048-bit RSA key.\n"};
    case EncStatus::ImageKeyNotCertKey:
        return {-8, "image key does not match the certificate's image key!\n"};
    case EncStatus::AesInitFailed:
        return {-8, "aesInit fail, err=%d.\n", Arg::Number};
    case EncStatus::GcmInitFailed:
        return {-8, "gcmInit fail, err=%d.\n", Arg::Number};
    case EncStatus::NoMemory:
        return {-1, "malloc fail.\n"};
    case EncStatus::OutputIsKey:
        return keys::collision_line(keys::Collision::OutputIsKey, -1);
    case EncStatus::OutputIsInput:
        return keys::collision_line(keys::Collision::OutputIsInput, -1);
    case EncStatus::CreateFailed:
        return {-1, "create new image file %s fail.\n", Arg::Text};
    case EncStatus::DigestFailed:
        return {-8, "sha256HashAlgo.compute fail, err=%d.\n", Arg::Number};
    case EncStatus::SegmentDigestFailed:
        return {-8, "Segment hash compute fail, err=%d.\n", Arg::Number};
    case EncStatus::FinalDigestFailed:
        return {-8, "Final digest compute fail, err=%d.\n", Arg::Number};
    case EncStatus::SignFailed:
        return {-8, "rsassaPkcs1v15Sign fail, err=%d.\n", Arg::Number};
    case EncStatus::EncryptFailed:
    case EncStatus::HeaderTagFailed:
        return {-8, "gcmEncrypt image fail, err=%d.\n", Arg::Number};
    case EncStatus::WriteFailed:
        return {-1, "write new image file fail.\n"};
    case EncStatus::SignatureRefused:
        return {-1, "invalid signature file %s.\n", Arg::Text};
    case EncStatus::NothingToSign:
        return {-7, nullptr};
    }
    return {-1, nullptr};
}

namespace {

// Where the encrypted image goes: `sink`, fed through a chunk pipeline so
// that writing one chunk overlaps reading and encrypting the next. `file` is
// the sink when it is a file, created only once every check that needs just
// the header and the keys has passed; `path` names it, and it must not
// replace any of `inputs`.
struct EncOutput {
    ByteSink& sink;
    FileSink* file = nullptr;
    const char* path = nullptr;
    std::vector<keys::ToolInput> inputs = {};
};

// The image key of a signed image: a file read only once the image shows it
// is signed, or bytes already in memory. Neither means none was given.
struct ImageKeyInput {
    const char* path = nullptr;
    const SecureBytes* bytes = nullptr;
};

EncStatus failed(EncStatus status, OutcomeDetail& detail, unsigned long number) {
    detail.number = number;
    return status;
}

// Takes no bytes: with --tbs nothing but the digest is written.
class DiscardSink final : public ByteSink {
  public:
    bool write(const uint8_t*, size_t) override { return true; }
    bool write_at(uint64_t, const uint8_t*, size_t) override { return true; }
    bool commit() override { return true; }
};

// Reads the image key file of a signed image and imports it; with a
// signature made elsewhere, n and e are enough.
EncStatus load_key(const ImageKeyInput& input, keys::SigningKey& key, OutcomeDetail& detail,
                   bool public_only) {
    if (input.path == nullptr && input.bytes == nullptr)
        return EncStatus::ImageKeyMissing;
    // The key file is read here unless its bytes are at hand; a key on a
    // token is no file to read. Whether it is the certificate's image key
    // shows once the certificate passes (pass_trailer).
    keys::OpenedKey opened = open_image_key(input.bytes, input.path, public_only);
    key = std::move(opened.key);
    if (!opened.ok())
        detail.reason = std::move(opened.reason);
    switch (opened.status) {
    case keys::KeyStatus::OpenFailed:
        detail.text = input.path;
        return EncStatus::ImageKeyOpenFailed;
    case keys::KeyStatus::NoMemory:
    case keys::KeyStatus::ReadFailed:
        return EncStatus::ImageKeyReadFailed;
    default:
        return image_key_status<EncStatus>(image_key_check(opened.status));
    }
}

// The stream after the header: everything from offset 256 is one GCM
// message. For a signed image the digest of the new signature takes the
// plaintext as it passes, and the signature replaces the old one in the
// message.
class EncStream {
  public:
    EncStream(ByteSource& in, ChunkPipeline& out, GcmStream& gcm, OutcomeDetail& detail)
        : in_(in), out_(out), gcm_(gcm), detail_(detail) {}

    // Reads `count` bytes, hashing them into `digest` when given, encrypts
    // and writes them.
    EncStatus pass(uint64_t count, ImageDigestStream* digest) {
        while (count > 0) {
            uint8_t* chunk = out_.acquire();
            if (chunk == nullptr)
                return EncStatus::WriteFailed;
            const size_t want = size_t(std::min<uint64_t>(count, out_.chunk_size()));
            size_t got = 0;
            if (const EncStatus s = read(chunk, want, got); s != EncStatus::Ok)
                return s;
            if (digest != nullptr) {
                if (const unsigned long err = digest->update(chunk, got))
                    return failed(digest_status<EncStatus>(digest->failed_stage()), detail_, err);
            }
            if (const unsigned long err = gcm_.update(chunk, chunk, got))
                return failed(EncStatus::EncryptFailed, detail_, err);
            if (!out_.submit(chunk, got))
                return EncStatus::WriteFailed;
            count -= got;
        }
        return EncStatus::Ok;
    }

    // Exactly `size` bytes, or ImageEndedEarly.
    EncStatus read(uint8_t* dst, size_t size, size_t& got) {
        if (!in_.next(dst, size, got))
            return EncStatus::ImageReadFailed;
        return got == size ? EncStatus::Ok : EncStatus::ImageEndedEarly;
    }

    // Writes `size` bytes (no more than a chunk holds), encrypted when asked.
    EncStatus put(const uint8_t* data, size_t size, bool encrypt) {
        uint8_t* chunk = out_.acquire();
        if (chunk == nullptr)
            return EncStatus::WriteFailed;
        if (encrypt) {
            if (const unsigned long err = gcm_.update(data, chunk, size))
                return failed(EncStatus::EncryptFailed, detail_, err);
        } else {
            std::copy_n(data, size, chunk);
        }
        return out_.submit(chunk, size) ? EncStatus::Ok : EncStatus::WriteFailed;
    }

  private:
    ByteSource& in_;
    ChunkPipeline& out_;
    GcmStream& gcm_;
    OutcomeDetail& detail_;
};

// Re-signs as the certificate passes: the certificate (which the key must
// match) completes the digest, and the new signature takes the old one's
// place in the message.
// With --tbs, `digest_written` says the digest went to its file and the run
// ends there.
EncStatus pass_trailer(EncStream& stream, ImageDigestStream& digest, const keys::SigningKey& key,
                       const char* key_name, const keys::OfflineSigning& how, OutcomeDetail& detail,
                       bool& digest_written) {
    uint8_t trailer[kSignedTrailerSize];
    uint8_t* cert = trailer;
    uint8_t* signature = trailer + kCertSize;
    size_t got = 0;
    if (const EncStatus s = stream.read(trailer, sizeof trailer, got); s != EncStatus::Ok)
        return s;
    if (const ImageKeyCheck check = check_image_key_cert(key.key(), cert, key_name, detail.reason);
        check != ImageKeyCheck::Ok)
        return image_key_status<EncStatus>(check);
    if (const unsigned long err = digest.update(cert, kCertSize))
        return failed(digest_status<EncStatus>(digest.failed_stage()), detail, err);
    uint8_t hash[kSha256Size];
    if (const unsigned long err = digest.finish(hash))
        return failed(digest_status<EncStatus>(digest.failed_stage()), detail, err);
    unsigned long err = 0;
    switch (keys::finish_signature(key, how, digest.signed_message(hash), signature, err,
                                   detail.reason)) {
    case keys::SignStep::Signed:
        break;
    case keys::SignStep::ToBeSignedWritten:
        detail.text = how.to_be_signed;
        digest_written = true;
        return EncStatus::Ok;
    case keys::SignStep::SignFailed:
        return failed(EncStatus::SignFailed, detail, err);
    case keys::SignStep::ToBeSignedCreateFailed:
        detail.text = how.to_be_signed;
        return EncStatus::CreateFailed;
    case keys::SignStep::ToBeSignedWriteFailed:
        return EncStatus::WriteFailed;
    case keys::SignStep::SignatureRefused:
        detail.text = how.signature;
        return EncStatus::SignatureRefused;
    }
    return stream.put(trailer, sizeof trailer, true);
}

// Sets up the pipeline for an image of `size` bytes and creates the output.
EncStatus open_output(ChunkPipeline& pipeline, uint64_t size, const EncOutput& out,
                      OutcomeDetail& detail) {
    if (!pipeline.start(size))
        return EncStatus::NoMemory;
    if (out.path == nullptr)
        return EncStatus::Ok;
    detail.text = out.path;
    keys::OutputCollision collision = keys::find_output_collision({out.path}, out.inputs);
    detail.reason.keep(collision.reason);
    switch (collision.kind) {
    case keys::Collision::None:
        break;
    case keys::Collision::OutputIsKey:
        return EncStatus::OutputIsKey;
    case keys::Collision::OutputIsSource:
    case keys::Collision::OutputIsInput:
    case keys::Collision::OutputsAreOne:
        return EncStatus::OutputIsInput;
    }
    if (out.file == nullptr || out.file->open())
        return EncStatus::Ok;
    detail.reason.keep(out.file->reason());
    return EncStatus::CreateFailed;
}

// The operation over any source and sink. The checks that need only the
// keys and the header run before the sink is opened; the rest as the data
// passes, and a failure leaves the sink uncommitted.
// `image_name` names the image in failure reasons (null in memory).
EncStatus encrypt_stream(const AesKey& aes_key, const uint8_t* iv, ByteSource& in,
                         const char* image_name, const EncOutput& out,
                         const ImageKeyInput& image_key, const keys::OfflineSigning& how,
                         OutcomeDetail& detail) {
    uint8_t header[kHeaderSize];
    size_t got = 0;
    if (!in.next(header, kHeaderSize, got))
        return EncStatus::ImageReadFailed;
    // Before any flag: a raw program's fifth byte is no flags word. Too short
    // for a header is the wrong length, any other the header's checksum.
    detail.reason = not_an_image(image_name, header, got);
    if (!detail.reason.empty())
        return got < kHeaderSize ? EncStatus::ImageTooShort : EncStatus::NotAnImage;
    const uint8_t input_flags = flags_low_byte(header);
    if (input_flags & FLAG_ENCRYPTED)
        return EncStatus::AlreadyEncrypted;
    if (!header_crc_ok(header))
        return EncStatus::HeaderCrcMismatch;
    const bool is_signed = (input_flags & FLAG_SIGNED) != 0;
    if (how.offline() && !is_signed) {
        detail.reason = Reason("the image is not signed: %1 has no signature to make; encrypt "
                               "it without",
                               {how.to_be_signed != nullptr ? "--tbs" : "--signature"});
        return EncStatus::NothingToSign;
    }
    // Encryption keeps the size, which the boot ROM holds in 32 bits.
    if (!boot_rom_size(header)) {
        detail.reason = beyond_boot_rom("the image", le32_at(header, kCodeLengthOffset), is_signed);
        return EncStatus::WrongSize;
    }
    const uint64_t size = expected_image_size(header);
    uint64_t known = 0;
    if (in.stated_size(known) && known != size)
        return EncStatus::WrongSize;
    set_le32_at(header, kFlagsOffset, is_signed ? kFlagsSignedEncrypted : kFlagsEncrypted);
    set_le32_at(header, kKeySizeOffset, uint32_t(aes_key.size()));
    restamp_header_crc(header);

    keys::SigningKey key;
    if (is_signed) {
        if (const EncStatus s = load_key(image_key, key, detail, how.offline()); s != EncStatus::Ok)
            return s;
    }
    GcmStream gcm;
    if (const unsigned long err = gcm.init(aes_key, GcmStream::Direction::Encrypt))
        return failed(gcm_init_status<EncStatus>(gcm), detail, err);

    // The new signature covers the header as it now stands, encrypt_info
    // still holding the input's bytes.
    ImageDigestStream digest;
    if (key.on_token() && !how.offline())
        digest.keep_message();
    if (is_signed) {
        if (const unsigned long err = digest.update(header, kHeaderSize))
            return failed(digest_status<EncStatus>(digest.failed_stage()), detail, err);
    }
    fill_encrypt_info(header, iv);

    ChunkPipeline pipeline([&out](const uint8_t* data, size_t size, Reason& why) {
        if (out.sink.write(data, size))
            return true;
        why = out.sink.reason();
        return false;
    });
    if (const EncStatus s = open_output(pipeline, size, out, detail); s != EncStatus::Ok)
        return s;
    EncStream stream(in, pipeline, gcm, detail);
    // The tags follow once the whole message has passed.
    if (const EncStatus s = stream.put(header, kHeaderSize, false); s != EncStatus::Ok)
        return s;
    if (const unsigned long err = gcm.start(header + kCodeIvOffset, nullptr, 0))
        return failed(EncStatus::EncryptFailed, detail, err);
    const uint64_t code_length = le32_at(header, kCodeLengthOffset);
    if (const EncStatus s = stream.pass(code_length, is_signed ? &digest : nullptr);
        s != EncStatus::Ok)
        return s;
    if (is_signed) {
        bool digest_written = false;
        if (const EncStatus s =
                pass_trailer(stream, digest, key, image_key.path, how, detail, digest_written);
            s != EncStatus::Ok || digest_written)
            return s;
    }
    // One byte more shows an input longer than its header says; an endless
    // one is never read further.
    uint8_t extra = 0;
    if (!in.next(&extra, 1, got))
        return EncStatus::ImageReadFailed;
    if (got != 0)
        return EncStatus::ImageTooLong;

    if (const unsigned long err = gcm.finish_encrypt(header + kCodeTagOffset))
        return failed(EncStatus::EncryptFailed, detail, err);
    // Last: its additional data holds every other header byte in final form.
    unsigned long err = gcm.start(header + kHeaderIvOffset, header, kHeaderTagCovered);
    if (err == 0)
        err = gcm.finish_encrypt(header + kHeaderTagOffset);
    if (err != 0)
        return failed(EncStatus::HeaderTagFailed, detail, err);
    if (!pipeline.finish() ||
        !out.sink.write_at(kEncryptInfoOffset, header + kEncryptInfoOffset, kEncryptInfoSize) ||
        !out.sink.commit())
        return EncStatus::WriteFailed;
    return EncStatus::Ok;
}

EncOutcome encrypt_file(const char* aes_key_path, const EncIv& iv, const char* image_path,
                        const char* output_path, const char* image_key_path,
                        const keys::OfflineSigning& how);

} // namespace

EncOutcome encrypt_image_in_memory(Bytes& image, const SecureBytes& aes_key, const uint8_t* iv,
                                   const SecureBytes* image_key_file, SizeKnown size) {
    EncOutcome outcome{EncStatus::AesKeySize, {}};
    const std::optional<AesKey> key = AesKey::from(aes_key.data(), aes_key.size());
    if (!key)
        return outcome;
    try {
        MemorySource in(image, size);
        MemorySink sink(image);
        if (!sink.reserve(image.size())) {
            outcome.status = EncStatus::NoMemory;
            return outcome;
        }
        ImageKeyInput image_key;
        image_key.bytes = image_key_file;
        outcome.status =
            encrypt_stream(*key, iv, in, nullptr, EncOutput{sink}, image_key, {}, outcome.detail);
    } catch (const std::bad_alloc&) {
        outcome.status = EncStatus::NoMemory;
    }
    return outcome;
}

EncOutcome encrypt_image(const char* aes_key_path, const EncIv& iv, const char* image_path,
                         const char* output_path, const char* image_key_path,
                         const keys::OfflineSigning& how) {
    return encrypt_file(aes_key_path, iv, image_path, output_path, image_key_path, how);
}

namespace {

EncOutcome encrypt_file(const char* aes_key_path, const EncIv& iv, const char* image_path,
                        const char* output_path, const char* image_key_path,
                        const keys::OfflineSigning& how) {
    EncOutcome outcome{EncStatus::Ok, {}};
    OutcomeDetail& detail = outcome.detail;
    auto fail = [&outcome](EncStatus status, const InputFile* file = nullptr) {
        outcome.status = status;
        if (file != nullptr)
            outcome.detail.reason.keep(file->reason());
        return outcome;
    };
    if (aes_key_path == nullptr || (iv.path == nullptr && iv.bytes == nullptr) ||
        image_path == nullptr || output_path == nullptr)
        return fail(EncStatus::MissingArgument);
    // All three are opened before any is read; sizes are what the reads
    // deliver, so pipes are as good as files.
    InputFile key_input(aes_key_path), iv_file(iv.path != nullptr ? iv.path : ""),
        image_file(image_path);
    if (!key_input.open()) {
        detail.text = aes_key_path;
        return fail(EncStatus::AesKeyOpenFailed, &key_input);
    }
    if (iv.path != nullptr && !iv_file.open()) {
        detail.text = iv.path;
        return fail(EncStatus::IvOpenFailed, &iv_file);
    }
    if (!image_file.open()) {
        detail.text = image_path;
        return fail(EncStatus::ImageOpenFailed, &image_file);
    }
    SecureBytes aes_key;
    const AesKeyResult aes_read = read_aes_key(key_input, aes_key_path, aes_key);
    detail.reason.keep(aes_read.reason);
    switch (aes_read.status) {
    case AesKeyRead::Ok:
        break;
    case AesKeyRead::WrongSize:
        return fail(EncStatus::AesKeySize);
    case AesKeyRead::OpenFailed:
    case AesKeyRead::ReadFailed:
    case AesKeyRead::NoMemory:
        return fail(EncStatus::AesKeyReadFailed);
    }
    // Only the two IVs are read; whatever follows them is ignored.
    Bytes iv_bytes;
    if (iv.path == nullptr)
        iv_bytes.assign(iv.bytes, iv.bytes + kIvFileMinSize);
    else if (iv_file.read_prefix(iv_bytes, kIvFileMinSize) != ReadStatus::Ok)
        return fail(EncStatus::IvReadFailed, &iv_file);
    if (iv_bytes.size() < kIvFileMinSize) {
        detail.reason =
            Reason("%1: %2 bytes, an IV file has at least %3",
                   {iv.path, std::to_string(iv_bytes.size()), std::to_string(kIvFileMinSize)});
        return fail(EncStatus::IvTooShort);
    }
    const std::optional<AesKey> key = AesKey::from(aes_key.data(), aes_key.size());
    FileSource in(image_file);
    FileSink file(output_path);
    DiscardSink nowhere;
    // With --tbs the output is not made. The encrypted image may replace the
    // image it encrypts; the digest may not, nor may either replace any other
    // input.
    const auto given = [](const char* path) { return path != nullptr ? path : ""; };
    std::vector<keys::ToolInput> inputs{{aes_key_path, true},
                                        {given(image_key_path), true},
                                        {given(iv.path), false, false},
                                        {given(how.signature), false, false}};
    if (how.to_be_signed != nullptr)
        inputs.push_back({image_path, false, false});
    EncOutput out = how.to_be_signed != nullptr
                        ? EncOutput{nowhere, nullptr, how.to_be_signed, std::move(inputs)}
                        : EncOutput{file, &file, output_path, std::move(inputs)};
    ImageKeyInput image_key;
    image_key.path = image_key_path;
    try {
        outcome.status =
            encrypt_stream(*key, iv_bytes.data(), in, image_path, out, image_key, how, detail);
        // Else why the image could not be read or the output written.
        if (outcome.status != EncStatus::Ok) {
            detail.reason.keep(in.reason());
            detail.reason.keep(out.sink.reason());
        }
    } catch (const std::bad_alloc&) {
        outcome.status = EncStatus::NoMemory;
    } catch (const std::system_error&) {
        // The helper thread's lock could not be taken.
        outcome.status = EncStatus::NoMemory;
    }
    return outcome;
}

} // namespace

int encimage(const char* aes_key_path, const char* iv_path, const char* image_path,
             const char* output_path, const char* image_key_path) {
    if (iv_path == nullptr)
        return report_to_console(console_line(EncStatus::MissingArgument), {});
    EncIv iv;
    iv.path = iv_path;
    const EncOutcome outcome =
        encrypt_image(aes_key_path, iv, image_path, output_path, image_key_path);
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt::image
