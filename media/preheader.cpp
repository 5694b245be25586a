#include "media/preheader.h"

#include "common/chunk_pipeline.h"
#include "common/file_io.h"
#include "format/boot_checksum.h"
#include "keys/output_collision.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace varnolt::media {

using namespace varnolt::format;

namespace {

// The code area as it passes, in memory or streamed: its length, the bytes
// of code_word1 and code_crc so far. Both forms of the pre-header build
// their header here.
class CodeArea {
  public:
    void add(const uint8_t* data, size_t size) {
        // code_word1 is bytes 4..7 of the code.
        for (size_t i = 0; i < size && size_ + i < 8; ++i)
            if (size_ + i >= 4)
                word1_[size_ + i - 4] = data[i];
        while (size > 0) {
            const uint32_t piece = uint32_t(std::min<size_t>(size, size_t(1) << 30));
            crc_ = boot_checksum32(data, piece, crc_);
            data += piece;
            size -= piece;
            size_ += piece;
        }
    }
    uint64_t size() const { return size_; }
    // The 0xFF bytes that pad the code to a multiple of 16.
    size_t padding() const { return size_t(padded_code_length(size_) - size_); }
    // The 256 header bytes once the padding has been added: boot
    // configuration, encrypt_info all 0xFF, header_crc last.
    void header(const BootConfig& c, uint8_t* h) const {
        std::fill(h, h + kHeaderSize, uint8_t(0xFF));
        set_le32_at(h, kMagicOffset, kMagic);
        set_le32_at(h, kFlagsOffset, c.crc_check ? FLAG_CODE_CRC : 0);
        set_le32_at(h, kCodeLengthOffset, uint32_t(size_));
        set_le32_at(h, kCodeWord1Offset, read_le32(word1_));
        set_le32_at(h, kCodeCrcOffset, crc_);
        write_boot_config(h, c);
        restamp_header_crc(h);
    }

  private:
    uint64_t size_ = 0;
    uint8_t word1_[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t crc_ = kBootChecksumInitial;
};

PreheaderOutcome outcome(PreheaderStatus status, const std::string& path, Reason why = {}) {
    return {status, {path, 0, std::move(why)}};
}

// What the program's size decides before anything is written; `known` is
// false for a pipe or a device, and for a file stating 0 bytes (a /proc
// file states 0 whatever it holds): their bytes decide later.
PreheaderStatus check_program_size(InputFile& in, bool& known, uint64_t& size) {
    known = in.regular_size(size) && size > 0;
    if (!known)
        return PreheaderStatus::Ok;
    // The image, header and padded code, must fit the boot ROM's 32-bit sums.
    if (size > kLargestProgramSize)
        return PreheaderStatus::TooLarge;
    return PreheaderStatus::Ok;
}

// Why the program's size or bytes refuse it; none for the other statuses.
Reason program_refusal(PreheaderStatus status, const std::string& path) {
    switch (status) {
    case PreheaderStatus::EmptyProgram:
        return Reason("the program file %1 is empty", {path});
    case PreheaderStatus::TooLarge:
        return Reason("the program file %1 is larger than %2 bytes: padded to 16 bytes behind "
                      "the 256-byte header, its image would pass the boot ROM's 32-bit sizes",
                      {path, std::to_string(kLargestProgramSize)});
    case PreheaderStatus::ProgramChanged:
        return Reason("the program file %1 changed its size while it was read", {path});
    default:
        return {};
    }
}

} // namespace

PreheaderOutcome check_preheader_program(const std::string& program_path) try {
    InputFile in(program_path);
    if (!in.open())
        return outcome(PreheaderStatus::ProgramOpenFailed, program_path, in.reason());
    bool known = false;
    uint64_t size = 0;
    PreheaderStatus status = check_program_size(in, known, size);
    // The window's programs are files: one stating 0 bytes is empty.
    if (!known && in.regular_size(size))
        status = PreheaderStatus::EmptyProgram;
    return outcome(status, program_path, program_refusal(status, program_path));
} catch (const std::bad_alloc&) {
    return {PreheaderStatus::NoMemory, {}};
}

namespace {

PreheaderOutcome stream_image(const BootConfig& config, const std::string& program_path,
                              const std::string& output_path) {
    InputFile in(program_path);
    if (!in.open())
        return outcome(PreheaderStatus::ProgramOpenFailed, program_path, in.reason());
    bool known = false;
    uint64_t stated = 0;
    if (const PreheaderStatus s = check_program_size(in, known, stated); s != PreheaderStatus::Ok)
        return outcome(s, program_path, program_refusal(s, program_path));
    // Never more than the stated size (or the largest program) plus one
    // byte: that byte shows the input is longer.
    const uint64_t limit = known ? stated : uint64_t(kLargestProgramSize);
    // The code's chunks are written by the pipeline: a program longer than
    // one chunk is read and checksummed while the chunk before it is written.
    OutputFile out(output_path);
    ChunkPipeline pipeline([&out](const uint8_t* data, size_t size, Reason& why) {
        if (out.write(data, size))
            return true;
        why = out.reason();
        return false;
    });
    if (!pipeline.start(limit + 1))
        return outcome(PreheaderStatus::NoMemory, program_path);
    uint8_t* buffer = pipeline.acquire();
    const auto read_chunk = [&](uint64_t so_far, size_t& got) {
        const size_t want = size_t(std::min<uint64_t>(pipeline.chunk_size(), limit + 1 - so_far));
        return in.read_next(buffer, want, got) == ReadStatus::Ok;
    };
    const auto refused = [&](PreheaderStatus s) {
        return outcome(s, program_path, program_refusal(s, program_path));
    };
    const auto unread = [&] {
        return outcome(PreheaderStatus::ProgramReadFailed, program_path, in.reason());
    };
    const auto unwritten = [&](PreheaderStatus s) { return outcome(s, output_path, out.reason()); };

    // The first chunk before the output is opened: an empty pipe or an
    // unreadable file never creates anything.
    size_t got = 0;
    if (!read_chunk(0, got))
        return unread();
    if (got == 0)
        return refused(known ? PreheaderStatus::ProgramChanged : PreheaderStatus::EmptyProgram);

    if (!out.open())
        return unwritten(PreheaderStatus::CreateFailed);
    // The header goes in last, by a positioned write, once code_crc is known;
    // until then its place holds 0xFF, as encrypt_info keeps.
    uint8_t header[kHeaderSize];
    std::fill(header, header + kHeaderSize, uint8_t(0xFF));
    if (!out.write(header, kEncryptInfoOffset))
        return unwritten(PreheaderStatus::HeaderWriteFailed);
    if (!out.write(header + kEncryptInfoOffset, kEncryptInfoSize))
        return unwritten(PreheaderStatus::EncryptInfoWriteFailed);

    CodeArea code;
    while (got > 0) {
        if (code.size() + got > limit)
            return refused(known ? PreheaderStatus::ProgramChanged : PreheaderStatus::TooLarge);
        code.add(buffer, got);
        if (!pipeline.submit(buffer, got) || (buffer = pipeline.acquire()) == nullptr)
            return unwritten(PreheaderStatus::CodeWriteFailed);
        if (!read_chunk(code.size(), got))
            return unread();
    }
    if (!pipeline.finish())
        return unwritten(PreheaderStatus::CodeWriteFailed);
    if (known && code.size() != stated)
        return refused(PreheaderStatus::ProgramChanged);

    const size_t pad = code.padding();
    uint8_t padding[16];
    std::fill(padding, padding + sizeof padding, uint8_t(0xFF));
    code.add(padding, pad);
    if (!out.write(padding, pad))
        return unwritten(PreheaderStatus::CodeWriteFailed);

    code.header(config, header);
    if (!out.write_at(0, header, kEncryptInfoOffset))
        return unwritten(PreheaderStatus::HeaderWriteFailed);
    // Committing puts the code on disk with the rest.
    if (!out.commit())
        return unwritten(PreheaderStatus::CodeWriteFailed);
    return {PreheaderStatus::Ok, {output_path, kHeaderSize + code.size()}};
}

} // namespace

PreheaderOutcome write_preheader_image(const BootConfig& config, const std::string& program_path,
                                       const std::string& output_path,
                                       const std::string& settings_path) {
    try {
        // The image may replace its program, never the settings it was made with.
        keys::OutputCollision collision =
            keys::find_output_collision({output_path}, {{settings_path, false, false}});
        if (collision.kind != keys::Collision::None)
            return outcome(PreheaderStatus::OutputIsInput, output_path,
                           std::move(collision.reason));
        return stream_image(config, program_path, output_path);
    } catch (const std::bad_alloc&) {
        return {PreheaderStatus::NoMemory, {}};
    }
}

PreheaderStatus build_preheader_image(const BootConfig& c, const uint8_t* program, size_t size,
                                      Bytes& image) {
    image.clear();
    if (size == 0)
        return PreheaderStatus::EmptyProgram;
    if (uint64_t(size) > kLargestProgramSize)
        return PreheaderStatus::TooLarge;
    const uint32_t code_length = padded_code_length(size);
    try {
        // encrypt_info and the code padding are 0xFF.
        image.assign(kHeaderSize + size_t(code_length), 0xFF);
    } catch (const std::bad_alloc&) {
        image.clear();
        return PreheaderStatus::NoMemory;
    } catch (const std::length_error&) {
        image.clear();
        return PreheaderStatus::NoMemory;
    }
    uint8_t* code = image.data() + kHeaderSize;
    std::copy(program, program + size, code);
    CodeArea area;
    area.add(code, code_length);
    area.header(c, image.data());
    return PreheaderStatus::Ok;
}

} // namespace varnolt::media
