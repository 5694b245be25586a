#include "image/signimage.h"

#include "common/byte_stream.h"
#include "common/chunk_pipeline.h"
#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"
#include "image/not_an_image.h"
#include "image/step_status.h"
#include "keys/key_file.h"
#include "keys/output_collision.h"
#include "keys/token_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace varnolt::image {

using namespace varnolt::format;

namespace {

// Where the signed image goes: `sink`, or nowhere when only the digest is
// wanted (a signature made elsewhere). `path` names the output file, or the
// digest's file, which must not replace any of `inputs`; null in memory.
// `file` is the sink when it is a file, created once the checks have passed.
struct SignOutput {
    ByteSink* sink = nullptr;
    FileSink* file = nullptr;
    const char* path = nullptr;
    std::vector<keys::ToolInput> inputs;
};

// Ok, OutputIsKey, OutputIsInput or CreateFailed (naming the path in
// `detail`).
SignStatus open_output(const SignOutput& out, OutcomeDetail& detail) {
    if (out.path != nullptr) {
        // A slip in the output path must not replace a file being read.
        keys::OutputCollision collision = keys::find_output_collision({out.path}, out.inputs);
        if (collision.kind != keys::Collision::None) {
            detail.text = collision.paths;
            detail.reason.keep(collision.reason);
            return collision.kind == keys::Collision::OutputIsKey ? SignStatus::OutputIsKey
                                                                  : SignStatus::OutputIsInput;
        }
    }
    if (out.file != nullptr && !out.file->open()) {
        detail.text = out.path;
        detail.reason.keep(out.file->reason());
        return SignStatus::CreateFailed;
    }
    return SignStatus::Ok;
}

// What names the AES key in failure reasons.
std::string aes_key_name(const char* path) {
    return path != nullptr ? std::string(path) : std::string("the AES key");
}

// Reads the AES key file of an encrypted image.
SignStatus read_aes_key(const char* path, SecureBytes& key, OutcomeDetail& detail) {
    const AesKeyResult read = format::read_aes_key(path, key);
    detail.reason.keep(read.reason);
    switch (read.status) {
    case AesKeyRead::Ok:
        return SignStatus::Ok;
    case AesKeyRead::OpenFailed:
        detail.text = path;
        return SignStatus::AesKeyOpenFailed;
    case AesKeyRead::WrongSize:
        return SignStatus::AesKeySize;
    case AesKeyRead::ReadFailed:
    case AesKeyRead::NoMemory:
        break;
    }
    return SignStatus::AesKeyReadFailed;
}

// Whether the GCM tag `tag` authenticates `aad` and an empty message.
bool header_tag_verifies(const AesKey& key, const uint8_t* h) {
    GcmStream gcm;
    unsigned long err = 0;
    return gcm_counter_ok(h + kHeaderCounterOffset) &&
           gcm.init(key, GcmStream::Direction::Decrypt) == 0 &&
           gcm.start(h + kHeaderIvOffset, h, kHeaderTagCovered) == 0 &&
           gcm.finish_decrypt(h + kHeaderTagOffset, err);
}

// The AES key must be the one that encrypted the image: another key would
// stamp a header_tag that the boot ROM refuses, leaving the code unbootable.
// Its length must be key_size and the stored header_tag must verify; the
// code_tag is checked as the code passes (CodePass).
SignStatus check_aes_key(const uint8_t* h, const SecureBytes& key, const std::string& name,
                         OutcomeDetail& detail) {
    const std::optional<AesKey> aes = AesKey::from(key.data(), key.size());
    if (!aes)
        return SignStatus::AesKeySize;
    const uint32_t image_key_size = le32_at(h, kKeySizeOffset);
    if (key.size() != image_key_size) {
        detail.reason =
            Reason("%1 holds a %2-byte AES key, but the image was encrypted with a key of key_size "
                   "%3 bytes",
                   {name, std::to_string(key.size()), std::to_string(image_key_size)});
        detail.number = image_key_size;
        return SignStatus::AesKeyNotKeySize;
    }
    if (!header_tag_verifies(*aes, h)) {
        detail.reason = Reason("the image's header_tag does not verify with %1: not the key it "
                               "was encrypted with, or a changed header",
                               {name});
        return SignStatus::HeaderTagMismatch;
    }
    return SignStatus::Ok;
}

// The signed header: flags replaced whole, header_crc restamped, and for an
// encrypted image header_tag recomputed with the stored header_iv.
SignStatus stamp_signed_header(uint8_t* h, const std::optional<AesKey>& aes,
                               OutcomeDetail& detail) {
    set_le32_at(h, kFlagsOffset, aes ? kFlagsSignedEncrypted : kFlagsSigned);
    restamp_header_crc(h);
    if (!aes)
        return SignStatus::Ok;
    GcmStream gcm;
    if (const unsigned long err = gcm.init(*aes, GcmStream::Direction::Encrypt)) {
        detail.number = err;
        return gcm_init_status<SignStatus>(gcm);
    }
    unsigned long err = gcm.start(h + kHeaderIvOffset, h, kHeaderTagCovered);
    if (err == 0)
        err = gcm.finish_encrypt(h + kHeaderTagOffset);
    if (err != 0) {
        detail.number = err;
        return SignStatus::HeaderTagFailed;
    }
    return SignStatus::Ok;
}

// What signing computes over the bytes it passes on: the image digest, and
// for an encrypted image the check of the stored code_tag (GCM decryption
// into a scratch chunk, wiped at the end).
class CodePass {
  public:
    // `chunk_size`: the most bytes one call of code() passes.
    [[nodiscard]] bool check_code_tag(const AesKey& key, const uint8_t* code_iv,
                                      size_t chunk_size) {
        scratch_.reset(new (std::nothrow) uint8_t[chunk_size]);
        if (!scratch_)
            return false;
        scratch_size_ = chunk_size;
        checking_ = true;
        gcm_ok_ = gcm_counter_ok(code_iv + kIvSize) &&
                  gcm_.init(key, GcmStream::Direction::Decrypt) == 0 &&
                  gcm_.start(code_iv, nullptr, 0) == 0;
        return true;
    }
    ~CodePass() {
        if (scratch_)
            OPENSSL_cleanse(scratch_.get(), scratch_size_);
    }
    // For a key on a token, which may hash the signed bytes itself.
    void keep_message() { digest_.keep_message(); }
    [[nodiscard]] keys::SignedMessage signed_message(const uint8_t digest[kSha256Size]) const {
        return digest_.signed_message(digest);
    }
    // The header and the certificate are digested only.
    void digest(const uint8_t* data, size_t size) {
        if (digest_err_ == 0)
            digest_err_ = digest_.update(data, size);
    }
    // A piece of the code, at most the chunk size given to check_code_tag.
    void code(const uint8_t* data, size_t size) {
        digest(data, size);
        if (checking_ && gcm_ok_)
            gcm_ok_ = gcm_.update(data, scratch_.get(), size) == 0;
    }
    [[nodiscard]] bool code_tag_verifies(const uint8_t* tag) {
        unsigned long err = 0;
        return gcm_ok_ && gcm_.finish_decrypt(tag, err);
    }
    // 0, or the error number with `stage` telling which hash failed.
    [[nodiscard]] unsigned long finish(uint8_t digest[kSha256Size], DigestStage& stage) {
        if (digest_err_ == 0)
            digest_err_ = digest_.finish(digest);
        stage = digest_.failed_stage();
        return digest_err_;
    }

  private:
    ImageDigestStream digest_;
    unsigned long digest_err_ = 0;
    GcmStream gcm_;
    bool checking_ = false;
    bool gcm_ok_ = false;
    std::unique_ptr<uint8_t[]> scratch_;
    size_t scratch_size_ = 0;
};

// The key material signing is given, already read.
struct SignKeys {
    const uint8_t* cert;          // kCertSize bytes
    const SecureBytes& image_key; // the image key file's bytes
    const char* image_key_name;   // for failure reasons, or null
    const char* aes_key_path;     // an AES key file to read, or null
    const SecureBytes* aes_key;   // the AES key in memory, or null
    keys::OfflineSigning how;     // a signature made elsewhere
};

// `image_name` names the image in failure reasons (null in memory).
SignOutcome sign_stream(ByteSource& src, const SignOutput& output, const SignKeys& keys,
                        const char* image_name) {
    SignOutcome outcome{SignStatus::Ok, {}};
    OutcomeDetail& detail = outcome.detail;
    const auto fail = [&outcome, &src, &output](SignStatus status) {
        outcome.status = status;
        // The reason this step met, or else why the image could not be read
        // or the output written.
        outcome.detail.reason.keep(src.reason());
        if (output.sink != nullptr)
            outcome.detail.reason.keep(output.sink->reason());
        return outcome;
    };

    uint8_t input_header[kHeaderSize];
    size_t got = 0;
    if (!src.next(input_header, kHeaderSize, got))
        return fail(SignStatus::ImageReadFailed);
    const uint8_t* in = input_header;
    // Before any flag: a raw program's fifth byte is no flags word. Too short
    // for a header is the wrong length, any other the header's checksum.
    detail.reason = not_an_image(image_name, in, got);
    if (!detail.reason.empty())
        return fail(got < kHeaderSize ? SignStatus::ImageTooShort : SignStatus::NotAnImage);
    if (flags_low_byte(in) & FLAG_SIGNED)
        return fail(SignStatus::AlreadySigned);
    if (!header_crc_ok(in))
        return fail(SignStatus::HeaderCrcMismatch);
    const uint32_t code_length = le32_at(in, kCodeLengthOffset);
    // The boot ROM could not take the signed image: its sizes are 32 bits.
    if (!boot_rom_size(code_length, true)) {
        detail.reason = beyond_boot_rom("the signed image", code_length, true);
        return fail(SignStatus::WrongSize);
    }
    // Where the size is known now, a wrong one is refused before anything is
    // written; elsewhere the bytes that arrive decide.
    uint64_t size = 0;
    if (src.stated_size(size) && size != plain_image_size(code_length))
        return fail(SignStatus::WrongSize);

    const bool encrypted = (flags_low_byte(in) & FLAG_ENCRYPTED) != 0;
    SecureBytes aes_bytes;
    std::optional<AesKey> aes;
    if (encrypted) {
        const SecureBytes* key = keys.aes_key;
        if (key == nullptr) {
            if (keys.aes_key_path == nullptr)
                return fail(SignStatus::AesKeyMissing);
            const SignStatus read = read_aes_key(keys.aes_key_path, aes_bytes, detail);
            if (read != SignStatus::Ok)
                return fail(read);
            key = &aes_bytes;
        }
        const SignStatus checked = check_aes_key(in, *key, aes_key_name(keys.aes_key_path), detail);
        if (checked != SignStatus::Ok)
            return fail(checked);
        aes = AesKey::from(key->data(), key->size());
    }

    uint8_t header[kHeaderSize];
    std::copy(in, in + kHeaderSize, header);
    const SignStatus stamped = stamp_signed_header(header, aes, detail);
    if (stamped != SignStatus::Ok)
        return fail(stamped);

    // A key or output failure is reported after the code_tag of an encrypted
    // image, which the checks have always put first: the code still passes,
    // with nothing written.
    keys::SigningKey image_key;
    Reason key_reason;
    ImageKeyCheck key_check = load_image_key(keys.image_key, keys.image_key_name, image_key,
                                             keys.how.offline(), key_reason);
    if (key_check == ImageKeyCheck::Ok)
        key_check =
            check_image_key_cert(image_key.key(), keys.cert, keys.image_key_name, key_reason);
    SignStatus held = image_key_status<SignStatus>(key_check);
    if (held == SignStatus::Ok)
        held = open_output(output, detail);
    if (held != SignStatus::Ok && !encrypted) {
        if (!key_reason.empty())
            detail.reason = key_reason;
        return fail(held);
    }
    // Its reason waits too: a code_tag mismatch, if any, is the cause.
    Reason held_reason;
    if (held != SignStatus::Ok) {
        held_reason = !key_reason.empty() ? key_reason : detail.reason;
        detail.reason = {};
    }
    bool writing = held == SignStatus::Ok;
    bool write_failed = false;
    const auto put = [&](const uint8_t* data, size_t n) {
        if (writing && output.sink != nullptr && !output.sink->write(data, n)) {
            writing = false;
            write_failed = true;
        }
    };

    // The digest (and the code_tag check) of each chunk runs on the
    // pipeline's helper beside the write of that chunk and the read of the
    // next.
    CodePass pass;
    ChunkPipeline pipeline([&pass](const uint8_t* data, size_t size, Reason&) {
        pass.code(data, size);
        return true;
    });
    if (!pipeline.start(code_length) ||
        (aes && !pass.check_code_tag(*aes, in + kCodeIvOffset, pipeline.max_chunk_size())))
        return fail(SignStatus::NoMemory);
    if (image_key.on_token())
        pass.keep_message();
    pass.digest(header, kHeaderSize);
    put(header, kHeaderSize);
    if (write_failed && !encrypted)
        return fail(SignStatus::WriteFailed);

    for (uint64_t remaining = code_length; remaining > 0;) {
        uint8_t* chunk = pipeline.acquire();
        const size_t want = size_t(std::min<uint64_t>(remaining, pipeline.chunk_size()));
        if (!src.next(chunk, want, got))
            return fail(SignStatus::ImageReadFailed);
        if (got < want)
            return fail(SignStatus::WrongSize);
        (void)pipeline.submit(chunk, got); // the pass never fails
        // Still readable until the next acquire().
        put(chunk, got);
        if (write_failed && !encrypted)
            return fail(SignStatus::WriteFailed);
        remaining -= got;
    }
    // One byte more would make the image longer than its header says.
    uint8_t extra = 0;
    if (!src.next(&extra, 1, got))
        return fail(SignStatus::ImageReadFailed);
    if (got != 0)
        return fail(SignStatus::WrongSize);
    (void)pipeline.finish();

    if (aes && !pass.code_tag_verifies(in + kCodeTagOffset)) {
        detail.reason = Reason(
            "the image's code_tag does not verify with %1: its encrypted code has been changed",
            {aes_key_name(keys.aes_key_path)});
        return fail(SignStatus::CodeTagMismatch);
    }
    if (held != SignStatus::Ok) {
        detail.reason = held_reason;
        return fail(held);
    }

    // Header, code and certificate; the signature follows them.
    pass.digest(keys.cert, kCertSize);
    uint8_t digest[kSha256Size];
    DigestStage stage = DigestStage::Whole;
    if (const unsigned long err = pass.finish(digest, stage)) {
        detail.number = err;
        return fail(digest_status<SignStatus>(stage));
    }
    uint8_t signature[kSignatureSize];
    unsigned long err = 0;
    switch (keys::finish_signature(image_key, keys.how, pass.signed_message(digest), signature, err,
                                   detail.reason)) {
    case keys::SignStep::Signed:
        break;
    case keys::SignStep::ToBeSignedWritten:
        detail.text = keys.how.to_be_signed;
        return outcome;
    case keys::SignStep::SignFailed:
        detail.number = err;
        return fail(SignStatus::SignFailed);
    case keys::SignStep::ToBeSignedCreateFailed:
        detail.text = keys.how.to_be_signed;
        return fail(SignStatus::CreateFailed);
    case keys::SignStep::ToBeSignedWriteFailed:
        return fail(SignStatus::WriteFailed);
    case keys::SignStep::SignatureRefused:
        detail.text = keys.how.signature;
        return fail(SignStatus::SignatureRefused);
    }
    put(keys.cert, kCertSize);
    put(signature, sizeof signature);
    if (write_failed || (output.sink != nullptr && !output.sink->commit()))
        return fail(SignStatus::WriteFailed);
    return outcome;
}

// A failure before the image streams, with why the file that failed could
// not be opened or read.
SignOutcome failed_before(SignStatus status, OutcomeDetail detail = {},
                          const InputFile* file = nullptr) {
    if (file != nullptr)
        detail.reason.keep(file->reason());
    return {status, std::move(detail)};
}

SignOutcome sign_file(const SignPaths& paths) {
    if (paths.cert == nullptr || paths.image_key == nullptr || paths.image == nullptr ||
        paths.output == nullptr)
        return {SignStatus::MissingArgument, {}};
    try {
        // All three are opened before any is read; the certificate's size is
        // what its read delivers, so a pipe is as good as a file.
        InputFile cert_file(paths.cert), key_input(paths.image_key), image_file(paths.image);
        if (!cert_file.open())
            return failed_before(SignStatus::CertOpenFailed, {paths.cert, 0, {}}, &cert_file);
        // A key on a token is no file to read.
        const bool key_on_token = keys::is_token_uri(paths.image_key);
        if (!key_on_token && !key_input.open())
            return failed_before(SignStatus::ImageKeyOpenFailed, {paths.image_key, 0, {}},
                                 &key_input);
        if (!image_file.open())
            return failed_before(SignStatus::ImageOpenFailed, {paths.image, 0, {}}, &image_file);
        Bytes cert;
        const ReadStatus cert_read = cert_file.read(cert, kCertFileLimit);
        if (cert_read == ReadStatus::TooLarge ||
            (cert_read == ReadStatus::Ok && cert.size() != kCertSize)) {
            OutcomeDetail detail{{}, kCertSize, {}};
            if (cert_read == ReadStatus::Ok)
                detail.reason =
                    Reason("%1: %2 bytes, not a key certificate of %3",
                           {paths.cert, std::to_string(cert.size()), std::to_string(kCertSize)});
            return failed_before(SignStatus::CertSize, std::move(detail), &cert_file);
        }
        if (cert_read != ReadStatus::Ok)
            return failed_before(SignStatus::CertReadFailed, {}, &cert_file);
        SecureBytes key_file;
        if (!key_on_token && key_input.read(key_file, keys::kKeyFileLimit) != ReadStatus::Ok)
            return failed_before(SignStatus::ImageKeyReadFailed, {}, &key_input);

        FileSource source(image_file);
        const SignKeys keys{cert.data(),   key_file, paths.image_key,
                            paths.aes_key, nullptr,  paths.how};
        // The signed image may replace the image it signs; the digest may
        // not, nor may either replace any other input.
        const auto given = [](const char* path) { return path != nullptr ? path : ""; };
        SignOutput output{nullptr,
                          nullptr,
                          paths.output,
                          {{paths.image_key, true},
                           {given(paths.aes_key), true},
                           {paths.cert, false, false},
                           {given(paths.how.signature), false, false}}};
        if (paths.how.to_be_signed != nullptr) {
            output.path = paths.how.to_be_signed;
            output.inputs.push_back({paths.image, false, false});
            return sign_stream(source, output, keys, paths.image);
        }
        FileSink file(paths.output);
        output.sink = output.file = &file;
        return sign_stream(source, output, keys, paths.image);
    } catch (const std::bad_alloc&) {
        return failed_before(SignStatus::NoMemory);
    } catch (const std::system_error&) {
        // The helper thread's lock could not be taken.
        return failed_before(SignStatus::NoMemory);
    }
}

} // namespace

SignOutcome sign_image(const SignPaths& paths) {
    return sign_file(paths);
}

SignOutcome sign_image_in_memory(Bytes& image, const uint8_t* cert,
                                 const SecureBytes& image_key_file, const SecureBytes* aes_key,
                                 const char* image_key_name, SizeKnown size) {
    try {
        MemorySource source(image, size);
        MemorySink sink(image);
        if (!sink.reserve(image.size() + kSignedTrailerSize))
            return {SignStatus::NoMemory, {}};
        SignOutput output;
        output.sink = &sink;
        return sign_stream(source, output,
                           {cert, image_key_file, image_key_name, nullptr, aes_key, {}}, nullptr);
    } catch (const std::bad_alloc&) {
        return {SignStatus::NoMemory, {}};
    } catch (const std::system_error&) {
        return {SignStatus::NoMemory, {}};
    }
}

ConsoleLine console_line(SignStatus status) {
    using Arg = ConsoleLine::Arg;
    switch (status) {
    case SignStatus::Ok:
        return {0, nullptr};
    case SignStatus::MissingArgument:
    case SignStatus::ImageKeyUnusable: // the key import says nothing on the console
        return {-1, nullptr};
    case SignStatus::CertOpenFailed:
    case SignStatus::ImageKeyOpenFailed:
    case SignStatus::AesKeyOpenFailed:
        return {-1, "open %s fail.\n", Arg::Text};
    case SignStatus::ImageOpenFailed:
        return {-1, "open %s fail!\n", Arg::Text};
    case SignStatus::CertSize:
        return {-2, "invalid certsize, should %d bytes.\n", Arg::Number};
    case SignStatus::CertReadFailed:
        return {-1, "read cert fail.\n"};
    case SignStatus::ImageKeyReadFailed:
    case SignStatus::AesKeyReadFailed:
        return {-1, "read key fail.\n"};
    case SignStatus::ImageReadFailed:
    case SignStatus::NoMemory:
        return {-1, "read image fail.\n"};
    case SignStatus::ImageTooShort:
    case SignStatus::WrongSize:
        return {-5, "wrong image length!\n"};
    case SignStatus::AlreadySigned:
        return {-3, "already signed image!\n"};
    case SignStatus::NotAnImage: // its header_crc fails, whatever its first bytes
    case SignStatus::HeaderCrcMismatch:
        return {-4, "image header crc check fail.\n"};
    case SignStatus::AesKeyMissing:
        return {-6, "error: Encrypted image file need enckeyfile\n"};
    case SignStatus::AesKeySize:
        return {-7, "invalid keysize, should 16 or 32 bytes.\n"};
    case SignStatus::AesKeyNotKeySize:
        return {-7, "invalid keysize, image key_size is %u bytes.\n", Arg::Number};
    case SignStatus::HeaderTagMismatch:
        return {-8, "image header tag check fail.\n"};
    case SignStatus::CodeTagMismatch:
        return {-8, "image code tag check fail.\n"};
    case SignStatus::AesInitFailed:
        return {-8, "aesInit fail, err=%d.\n", Arg::Number};
    case SignStatus::GcmInitFailed:
        return {-8, "gcmInit fail, err=%d.\n", Arg::Number};
    case SignStatus::HeaderTagFailed:
        return {-8, "gcmEncrypt image fail, err=%d.\n", Arg::Number};
    case SignStatus::ImageKeyNot2048:
        return {-1, "invalid image key, should be a 2048-bit RSA key.\n"};
    case SignStatus::ImageKeyNotCertKey:
        return {-1, "image key does not match the certificate's image key!\n"};
    case SignStatus::OutputIsKey:
        return keys::collision_line(keys::Collision::OutputIsKey, -1);
    case SignStatus::OutputIsInput:
        return keys::collision_line(keys::Collision::OutputIsInput, -1);
    case SignStatus::CreateFailed:
        return {-1, "create new image file %s fail.\n", Arg::Text};
    case SignStatus::DigestFailed:
        return {-1, "sha256HashAlgo.compute fail, err=%d.\n", Arg::Number};
    case SignStatus::SegmentDigestFailed:
        return {-1, "Segment hash compute fail, err=%d.\n", Arg::Number};
    case SignStatus::FinalDigestFailed:
        return {-1, "Final digest compute fail, err=%d.\n", Arg::Number};
    case SignStatus::SignFailed:
        return {-1, "rsassaPkcs1v15Sign fail, err=%d.\n", Arg::Number};
    case SignStatus::SignatureRefused:
        return {-1, "invalid signature file %s.\n", Arg::Text};
    case SignStatus::WriteFailed:
        return {-1, "write new image file fail.\n"};
    }
    return {-1, nullptr};
}

int signimage(const char* cert_path, const char* image_key_path, const char* image_path,
              const char* output_path, const char* aes_key_path) {
    const SignOutcome outcome =
        sign_image({cert_path, image_key_path, image_path, output_path, aes_key_path});
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt::image
