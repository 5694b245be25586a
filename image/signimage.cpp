#include "image/signimage.h"

#include "common/failure_reason.h"
#include "common/file_io.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "format/image_header.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "image/image_digest.h"
#include "image/image_gcm.h"
#include "image/image_ops.h"
#include "image/step_status.h"
#include "keys/key_input.h"
#include "keys/token_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace varnolt {
namespace image {

using namespace varnolt::format;

namespace {

// Where the image to sign comes from.
class ImageSource {
  public:
    virtual ~ImageSource() = default;
    // The next bytes, up to `size`; `got` is below `size` only at the end.
    // False when the read failed.
    [[nodiscard]] virtual bool next(uint8_t* dst, size_t size, size_t& got) = 0;
    // The input's whole size where it is known before reading.
    [[nodiscard]] virtual bool size_hint(uint64_t& size) const = 0;
};

// Where the signed image goes; nothing is visible before commit().
class SignedSink {
  public:
    virtual ~SignedSink() = default;
    // Ok, OutputIsKey or CreateFailed (naming the path in `detail`).
    [[nodiscard]] virtual SignStatus open(OutcomeDetail& detail) = 0;
    [[nodiscard]] virtual bool write(const uint8_t* data, size_t size) = 0;
    [[nodiscard]] virtual bool commit() = 0;
};

class FileSource final : public ImageSource {
  public:
    explicit FileSource(InputFile& in) : in_(in) {}
    bool next(uint8_t* dst, size_t size, size_t& got) override {
        return in_.read_next(dst, size, got) == ReadStatus::Ok;
    }
    bool size_hint(uint64_t& size) const override { return in_.regular_size(size); }

  private:
    InputFile& in_;
};

class FileSink final : public SignedSink {
  public:
    FileSink(const char* path, const char* image_key, const char* aes_key)
        : path_(path), image_key_(image_key), aes_key_(aes_key != nullptr ? aes_key : ""),
          out_(path) {}
    SignStatus open(OutcomeDetail& detail) override {
        // A slip in the output path must not replace a key file.
        const keys::OutputCollision collision =
            keys::find_output_collision({path_}, {{image_key_, true}, {aes_key_, true}});
        if (collision.kind != keys::Collision::None) {
            detail.text = collision.paths;
            return SignStatus::OutputIsKey;
        }
        if (!out_.open()) {
            detail.text = path_;
            return SignStatus::CreateFailed;
        }
        return SignStatus::Ok;
    }
    bool write(const uint8_t* data, size_t size) override { return out_.write(data, size); }
    bool commit() override { return out_.commit(); }

  private:
    std::string path_, image_key_, aes_key_;
    OutputFile out_;
};

class MemorySource final : public ImageSource {
  public:
    MemorySource(const Bytes& image, SizeKnown size) : image_(image), size_(size) {}
    bool next(uint8_t* dst, size_t size, size_t& got) override {
        got = std::min(size, image_.size() - at_);
        std::copy(image_.begin() + long(at_), image_.begin() + long(at_ + got), dst);
        at_ += got;
        return true;
    }
    bool size_hint(uint64_t& size) const override {
        size = image_.size();
        return size_ == SizeKnown::Before;
    }

  private:
    const Bytes& image_;
    SizeKnown size_;
    size_t at_ = 0;
};

// Takes nothing: the image is only digested, for a signature made elsewhere.
// The digest's file may not replace a key file either.
class DigestOnlySink final : public SignedSink {
  public:
    DigestOnlySink(const char* digest_path, const char* image_key, const char* aes_key)
        : path_(digest_path), image_key_(image_key),
          aes_key_(aes_key != nullptr ? aes_key : "") {}
    SignStatus open(OutcomeDetail& detail) override {
        const keys::OutputCollision collision =
            keys::find_output_collision({path_}, {{image_key_, true}, {aes_key_, true}});
        if (collision.kind != keys::Collision::None) {
            detail.text = collision.paths;
            return SignStatus::OutputIsKey;
        }
        return SignStatus::Ok;
    }
    bool write(const uint8_t*, size_t) override { return true; }
    bool commit() override { return true; }

  private:
    std::string path_, image_key_, aes_key_;
};

// Collects the signed image and puts it in place of the input at commit().
class MemorySink final : public SignedSink {
  public:
    explicit MemorySink(Bytes& image) : image_(image) {}
    SignStatus open(OutcomeDetail&) override {
        out_.reserve(image_.size() + kSignedTrailerSize);
        return SignStatus::Ok;
    }
    bool write(const uint8_t* data, size_t size) override {
        out_.insert(out_.end(), data, data + size);
        return true;
    }
    bool commit() override {
        image_.swap(out_);
        return true;
    }

  private:
    Bytes& image_;
    Bytes out_;
};

// What names the AES key in failure reasons.
std::string aes_key_name(const char* path) {
    return path != nullptr ? std::string(path) : std::string("the AES key");
}

// Reads the AES key file of an encrypted image.
SignStatus read_aes_key(const char* path, SecureBytes& key, OutcomeDetail& detail) {
    switch (read_aes_key_file(path, key)) {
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
    const uint32_t image_key_size = field(h, kKeySizeOffset);
    if (key.size() != image_key_size) {
        note_failure(name + " holds a " + std::to_string(key.size()) +
                     "-byte AES key, but the image was encrypted with a key of key_size " +
                     std::to_string(image_key_size) + " bytes");
        detail.number = image_key_size;
        return SignStatus::AesKeyNotKeySize;
    }
    if (!header_tag_verifies(*aes, h)) {
        note_failure("the image's header_tag does not verify with " + name +
                     ": not the key it was encrypted with, or a changed header");
        return SignStatus::HeaderTagMismatch;
    }
    return SignStatus::Ok;
}

// The signed header: flags replaced whole, header_crc restamped, and for an
// encrypted image header_tag recomputed with the stored header_iv.
SignStatus stamp_signed_header(uint8_t* h, const std::optional<AesKey>& aes,
                               OutcomeDetail& detail) {
    set_field(h, kFlagsOffset, aes ? kFlagsSignedEncrypted : kFlagsSigned);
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

// Runs the code pass over one chunk on a helper thread while the caller
// writes that chunk and reads the next. Without a thread it runs inline.
// Joined when destroyed, before the operation returns.
class PassWorker {
  public:
    explicit PassWorker(CodePass& pass) : pass_(pass) {}
    ~PassWorker() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_one();
        thread_.join();
    }
    PassWorker(const PassWorker&) = delete;
    PassWorker& operator=(const PassWorker&) = delete;

    void start() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to spare: the pass runs inline.
        }
    }
    // Hands over a chunk once the previous one is done; the caller must not
    // change the previous chunk's bytes before this returns.
    void post(const uint8_t* data, size_t size) {
        if (!thread_.joinable()) {
            pass_.code(data, size);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return data_ == nullptr; });
        data_ = data;
        size_ = size;
        lock.unlock();
        work_.notify_one();
    }
    void wait() {
        if (!thread_.joinable())
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return data_ == nullptr; });
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return data_ != nullptr || stop_; });
            if (data_ == nullptr)
                return;
            const uint8_t* data = data_;
            const size_t size = size_;
            lock.unlock();
            pass_.code(data, size);
            lock.lock();
            data_ = nullptr;
            idle_.notify_all();
        }
    }

    CodePass& pass_;
    std::mutex mutex_;
    std::condition_variable work_, idle_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// The key material signing is given, already read.
struct SignKeys {
    const uint8_t* cert;             // kCertSize bytes
    const SecureBytes& image_key;    // the image key file's bytes
    const char* image_key_name;      // for failure reasons, or null
    const char* aes_key_path;        // an AES key file to read, or null
    const SecureBytes* aes_key;      // the AES key in memory, or null
    keys::OfflineSigning how;        // a signature made elsewhere
};

SignOutcome sign_stream(ImageSource& src, SignedSink& sink, const SignKeys& keys) {
    SignOutcome outcome{SignStatus::Ok, {}};
    OutcomeDetail& detail = outcome.detail;
    const auto fail = [&outcome](SignStatus status) {
        outcome.status = status;
        return outcome;
    };

    uint8_t input_header[kHeaderSize];
    size_t got = 0;
    if (!src.next(input_header, kHeaderSize, got))
        return fail(SignStatus::ImageReadFailed);
    // Too short to hold a header: neither flags nor header_crc can be read.
    if (got < kHeaderSize)
        return fail(SignStatus::TooShort);
    const uint8_t* in = input_header;
    if (flags_low_byte(in) & FLAG_SIGNED)
        return fail(SignStatus::AlreadySigned);
    if (!header_crc_ok(in))
        return fail(SignStatus::HeaderCrc);
    const uint32_t code_length = field(in, kCodeLengthOffset);
    // The boot ROM could not take the signed image: its sizes are 32 bits.
    if (!boot_rom_size(code_length, true)) {
        note_beyond_boot_rom("the signed image", code_length, true);
        return fail(SignStatus::WrongLength);
    }
    // Where the size is known now, a wrong one is refused before anything is
    // written; elsewhere the bytes that arrive decide.
    uint64_t size = 0;
    if (src.size_hint(size) && size != plain_image_size(code_length))
        return fail(SignStatus::WrongLength);

    const bool encrypted = (flags_low_byte(in) & FLAG_ENCRYPTED) != 0;
    SecureBytes aes_bytes;
    std::optional<AesKey> aes;
    if (encrypted) {
        const SecureBytes* key = keys.aes_key;
        if (key == nullptr) {
            if (keys.aes_key_path == nullptr)
                return fail(SignStatus::NoAesKey);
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
    ImageKeyCheck key_check =
        load_image_key(keys.image_key, keys.image_key_name, image_key, keys.how.offline());
    if (key_check == ImageKeyCheck::Ok)
        key_check = check_image_key_cert(image_key.key(), keys.cert, keys.image_key_name);
    SignStatus held = image_key_status<SignStatus>(key_check);
    if (held == SignStatus::Ok)
        held = sink.open(detail);
    if (held != SignStatus::Ok && !encrypted)
        return fail(held);
    // Its reason waits too: a code_tag mismatch, if any, is the cause.
    const std::string held_reason = held != SignStatus::Ok ? take_failure_reason() : std::string();
    bool writing = held == SignStatus::Ok;
    bool write_failed = false;
    const auto put = [&](const uint8_t* data, size_t n) {
        if (writing && !sink.write(data, n)) {
            writing = false;
            write_failed = true;
        }
    };

    // Code that fits one chunk is read into one buffer of its size and passed
    // inline; longer code alternates two chunks between this thread and the
    // helper that digests them.
    const size_t chunk_size = stream_buffer_size(code_length);
    const bool pipelined = code_length > kStreamChunkSize;
    std::unique_ptr<uint8_t[]> chunks[2] = {
        std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[chunk_size]),
        std::unique_ptr<uint8_t[]>(pipelined ? new (std::nothrow) uint8_t[chunk_size] : nullptr)};
    CodePass pass;
    if (!chunks[0] || (pipelined && !chunks[1]) ||
        (aes && !pass.check_code_tag(*aes, in + kCodeIvOffset, chunk_size)))
        return fail(SignStatus::NoMemory);
    pass.digest(header, kHeaderSize);
    put(header, kHeaderSize);
    if (write_failed && !encrypted)
        return fail(SignStatus::WriteFailed);

    {
        // The digest (and the code_tag check) of each chunk runs beside the
        // write of that chunk and the read of the next.
        PassWorker worker(pass);
        if (pipelined)
            worker.start();
        uint64_t remaining = code_length;
        for (int which = 0; remaining > 0; which = pipelined ? which ^ 1 : 0) {
            uint8_t* chunk = chunks[which].get();
            const size_t want = size_t(std::min<uint64_t>(remaining, chunk_size));
            if (!src.next(chunk, want, got))
                return fail(SignStatus::ImageReadFailed);
            if (got < want)
                return fail(SignStatus::WrongLength);
            worker.post(chunk, got);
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
            return fail(SignStatus::WrongLength);
        worker.wait();
    }

    if (aes && !pass.code_tag_verifies(in + kCodeTagOffset)) {
        note_failure("the image's code_tag does not verify with " +
                     aes_key_name(keys.aes_key_path) + ": its encrypted code has been changed");
        return fail(SignStatus::CodeTagMismatch);
    }
    if (held != SignStatus::Ok) {
        if (!held_reason.empty())
            note_failure(held_reason);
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
    switch (keys::finish_signature(image_key, keys.how, digest, signature, err)) {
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
    if (write_failed || !sink.commit())
        return fail(SignStatus::WriteFailed);
    return outcome;
}

} // namespace

SignOutcome sign_image_file(const SignPaths& paths) {
    if (paths.cert == nullptr || paths.image_key == nullptr || paths.image == nullptr ||
        paths.output == nullptr)
        return {SignStatus::MissingPath, {}};
    try {
        // All three are opened before any is read; the certificate's size is
        // what its read delivers, so a pipe is as good as a file.
        InputFile cert_file(paths.cert), key_input(paths.image_key), image_file(paths.image);
        if (!cert_file.open())
            return {SignStatus::CertOpenFailed, {paths.cert, 0}};
        // A key on a token is no file to read.
        const bool key_on_token = keys::is_token_uri(paths.image_key);
        if (!key_on_token && !key_input.open())
            return {SignStatus::ImageKeyOpenFailed, {paths.image_key, 0}};
        if (!image_file.open())
            return {SignStatus::ImageOpenFailed, {paths.image, 0}};
        Bytes cert;
        const ReadStatus cert_read = cert_file.read(cert, kCertFileLimit);
        if (cert_read == ReadStatus::TooLarge ||
            (cert_read == ReadStatus::Ok && cert.size() != kCertSize)) {
            if (cert_read == ReadStatus::Ok)
                note_failure(std::string(paths.cert) + ": " + std::to_string(cert.size()) +
                             " bytes, not a key certificate of " + std::to_string(kCertSize));
            return {SignStatus::CertSize, {{}, kCertSize}};
        }
        if (cert_read != ReadStatus::Ok)
            return {SignStatus::CertReadFailed, {}};
        SecureBytes key_file;
        if (!key_on_token && key_input.read(key_file, keys::kKeyFileLimit) != ReadStatus::Ok)
            return {SignStatus::ImageKeyReadFailed, {}};

        FileSource source(image_file);
        const SignKeys keys{cert.data(), key_file, paths.image_key, paths.aes_key, nullptr,
                            paths.how};
        if (paths.how.to_be_signed != nullptr) {
            DigestOnlySink digest_only(paths.how.to_be_signed, paths.image_key, paths.aes_key);
            return sign_stream(source, digest_only, keys);
        }
        FileSink sink(paths.output, paths.image_key, paths.aes_key);
        return sign_stream(source, sink, keys);
    } catch (const std::bad_alloc&) {
        return {SignStatus::NoMemory, {}};
    } catch (const std::system_error&) {
        // The helper thread's lock could not be taken.
        return {SignStatus::NoMemory, {}};
    }
}

SignOutcome sign_image_bytes(Bytes& image, const uint8_t* cert, const SecureBytes& image_key_file,
                             const SecureBytes* aes_key, const char* image_key_name,
                             SizeKnown size) {
    try {
        MemorySource source(image, size);
        MemorySink sink(image);
        return sign_stream(source, sink,
                           {cert, image_key_file, image_key_name, nullptr, aes_key, {}});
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
    case SignStatus::MissingPath:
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
    case SignStatus::TooShort:
    case SignStatus::WrongLength:
        return {-5, "wrong image length!\n"};
    case SignStatus::AlreadySigned:
        return {-3, "already signed image!\n"};
    case SignStatus::HeaderCrc:
        return {-4, "image header crc check fail.\n"};
    case SignStatus::NoAesKey:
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
    case SignStatus::ImageKeyNotCert:
        return {-1, "image key does not match the certificate's image key!\n"};
    case SignStatus::OutputIsKey:
        return keys::collision_line(keys::Collision::OutputIsKey, -1);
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

int signimage_buffer(Bytes& image, const uint8_t* cert, const SecureBytes& image_key_file,
                     const SecureBytes* aes_key, const char* image_key_name) {
    const SignOutcome outcome = sign_image_bytes(image, cert, image_key_file, aes_key,
                                                 image_key_name);
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace image

int signimage(const char* cert_path, const char* image_key_path, const char* image_path,
              const char* output_path, const char* aes_key_path) {
    const image::SignOutcome outcome =
        image::sign_image_file({cert_path, image_key_path, image_path, output_path, aes_key_path});
    return report_to_console(image::console_line(outcome.status), outcome.detail);
}

} // namespace varnolt
