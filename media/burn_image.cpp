#include "media/burn_image.h"

#include "common/file_io.h"
#include "format/burn_header.h"
#include "format/image_header.h"

#include <algorithm>
#include <memory>
#include <new>

namespace varnolt::media {

using namespace varnolt::format;

BurnStatus check_burn_header(const uint8_t* header, size_t got) {
    if (got < kHeaderSize)
        return BurnStatus::ImageTooShort;
    if (le32_at(header, kMagicOffset) != kMagic)
        return BurnStatus::BadMagic;
    if (!header_crc_ok(header))
        return BurnStatus::HeaderCrcMismatch;
    if (!known_flags(le32_at(header, kFlagsOffset)))
        return BurnStatus::BadFlags;
    return BurnStatus::Ok;
}

ConsoleLine console_line(BurnStatus status) {
    using Arg = ConsoleLine::Arg;
    static_assert(kMinEraseGran == 32, "the log line names the smallest erase unit");
    switch (status) {
    case BurnStatus::Ok:
        return {0, nullptr};
    case BurnStatus::ImageOpenFailed:
        return {-1, "open %s fail.\n", Arg::Text};
    case BurnStatus::EraseGranTooSmall:
        return {-1, "invalid flash_erase_gran %u, should be at least 32 bytes.\n", Arg::Number};
    case BurnStatus::NoMemory:
        return {-1, "Malloc fail.\n"};
    case BurnStatus::TooLarge:
        return {-1, "burn image too large: %s bytes exceed 4 GiB.\n", Arg::Text};
    case BurnStatus::ImageReadFailed:
        return {-1, "read %s fail.\n", Arg::Text};
    case BurnStatus::ImageTooShort:
        return {-1, "invalid image %s, too short for an image header.\n", Arg::Text};
    case BurnStatus::BadMagic:
        return {-1, "invalid image %s, bad magic.\n", Arg::Text};
    case BurnStatus::HeaderCrcMismatch:
        return {-1, "invalid image %s, image header crc check fail.\n", Arg::Text};
    case BurnStatus::BadFlags:
        return {-1, "invalid image %s, unknown flags.\n", Arg::Text};
    case BurnStatus::WrongSize:
        return {-1, "invalid image %s, wrong image length.\n", Arg::Text};
    case BurnStatus::CreateFailed:
        // "craete" stays: scripts match this log line byte for byte.
        return {-1, "craete %s fail.\n", Arg::Text};
    case BurnStatus::WriteFailed:
        return {-1, "write %s fail.\n", Arg::Text};
    }
    return {-1, nullptr};
}

namespace {

BurnOutcome outcome(BurnStatus status, const std::string& path, Reason why = {}) {
    return {status, {path, 0, std::move(why)}};
}

// Why `path` is not an image, as the refusal of the input.
BurnOutcome refuse_input(BurnStatus status, const std::string& path) {
    const char* words = nullptr;
    switch (status) {
    case BurnStatus::ImageTooShort:
        words = "%1 is shorter than the 256-byte image header; only an image (plain, signed or "
                "encrypted) can be laid out for the boot ROM";
        break;
    case BurnStatus::BadMagic:
        words = "%1 does not begin with the image header magic \"IMGH\"; only an image (plain, "
                "signed or encrypted) can be laid out for the boot ROM";
        break;
    case BurnStatus::HeaderCrcMismatch:
        words = "%1 has an image header whose header_crc does not match; only an image (plain, "
                "signed or encrypted) can be laid out for the boot ROM";
        break;
    case BurnStatus::BadFlags:
        words = "%1 has an image header with flags no image state has; only an image (plain, "
                "signed or encrypted) can be laid out for the boot ROM";
        break;
    case BurnStatus::WrongSize:
        words = "%1 has a size that does not fit its header's code_length and flags; only an "
                "image (plain, signed or encrypted) can be laid out for the boot ROM";
        break;
    default:
        return outcome(status, path);
    }
    return outcome(status, path, Reason(words, {path}));
}

BurnOutcome lay_out(const std::string& image_path, uint32_t erase_gran,
                    const std::string& output_path, uint32_t pagesize, uint32_t pagespblock) {
    InputFile in(image_path);
    if (!in.open())
        return outcome(BurnStatus::ImageOpenFailed, image_path, in.reason());
    const auto unread = [&] {
        return outcome(BurnStatus::ImageReadFailed, image_path, in.reason());
    };
    // Both erase units must hold a whole burn header.
    if (erase_gran < kMinEraseGran)
        return {BurnStatus::EraseGranTooSmall, {"", erase_gran}};

    // The image offset and the whole burn image are 32-bit numbers for the
    // boot ROM: the image gets what is left after the units.
    const uint64_t units = 2 * uint64_t(erase_gran);
    const uint64_t room = UINT32_MAX - std::min<uint64_t>(units, UINT32_MAX);
    const BurnOutcome too_large{
        BurnStatus::TooLarge,
        {"2 x " + std::to_string(erase_gran) + " + " + std::to_string(room + 1), 0}};

    // Only the header is read before the output is opened; the size comes
    // from the file system for a file, from the bytes for a pipe.
    uint64_t stated = 0;
    // A /proc file states 0 bytes whatever it holds.
    const bool known = in.regular_size(stated) && stated > 0;
    uint8_t header[kHeaderSize];
    size_t got = 0;
    if (in.read_next(header, size_t(std::min<uint64_t>(kHeaderSize, room + 1)), got) !=
        ReadStatus::Ok)
        return unread();
    if (got > room)
        return too_large;
    // Whatever follows the units is what the boot ROM boots: a key file or an
    // empty file laid out here would be written to the device.
    if (const BurnStatus s = check_burn_header(header, got); s != BurnStatus::Ok)
        return refuse_input(s, image_path);
    // An image the boot ROM cannot size in 32 bits is wrong wherever it lies.
    if (!boot_rom_size(header))
        return outcome(BurnStatus::WrongSize, image_path,
                       beyond_boot_rom(image_path, le32_at(header, kCodeLengthOffset),
                                       (flags_low_byte(header) & FLAG_SIGNED) != 0));
    const uint64_t expected = expected_image_size(header);
    if (known && stated != expected)
        return refuse_input(BurnStatus::WrongSize, image_path);
    if (!boot_rom_size(header, units))
        return too_large;

    // One buffer for the fill of the units and the copy of the image, as
    // large as the larger of the two or one chunk.
    const size_t buffer_size = stream_buffer_size(
        std::max<uint64_t>(erase_gran - kBurnHeaderSize, expected - kHeaderSize));
    const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[buffer_size]);
    if (!buffer)
        return outcome(BurnStatus::NoMemory, image_path);

    // The output is a new file until commit, so it may be the image itself.
    OutputFile out(output_path);
    const auto unwritten = [&](BurnStatus s) { return outcome(s, output_path, out.reason()); };
    if (!out.open())
        return unwritten(BurnStatus::CreateFailed);
    uint8_t* ff = buffer.get();
    std::fill(ff, ff + buffer_size, uint8_t(0xFF));
    uint8_t burn_header[kBurnHeaderSize];
    write_burn_header(burn_header, uint32_t(units), pagesize, pagespblock);
    for (int unit = 0; unit < 2; ++unit) {
        if (!out.write(burn_header, kBurnHeaderSize))
            return unwritten(BurnStatus::WriteFailed);
        for (uint64_t left = erase_gran - kBurnHeaderSize; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, buffer_size));
            if (!out.write(ff, n))
                return unwritten(BurnStatus::WriteFailed);
            left -= n;
        }
    }

    // The image unchanged: its header as read, the rest copied in the kernel
    // where the files allow.
    if (!out.write(header, kHeaderSize))
        return unwritten(BurnStatus::WriteFailed);
    switch (out.copy_from(in, expected - kHeaderSize, buffer.get(), buffer_size)) {
    case OutputFile::CopyStatus::Ok:
        break;
    case OutputFile::CopyStatus::ShortInput:
        return refuse_input(BurnStatus::WrongSize, image_path);
    case OutputFile::CopyStatus::ReadFailed:
        return unread();
    case OutputFile::CopyStatus::WriteFailed:
        return unwritten(BurnStatus::WriteFailed);
    }
    // One byte more than the header allows shows a longer input.
    if (in.read_next(buffer.get(), 1, got) != ReadStatus::Ok)
        return unread();
    if (got != 0)
        return refuse_input(BurnStatus::WrongSize, image_path);
    if (!out.commit())
        return unwritten(BurnStatus::WriteFailed);
    return outcome(BurnStatus::Ok, output_path);
}

} // namespace

BurnOutcome write_burn_image(const std::string& image_path, uint32_t erase_gran,
                             const std::string& output_path, uint32_t pagesize,
                             uint32_t pagespblock) {
    try {
        return lay_out(image_path, erase_gran, output_path, pagesize, pagespblock);
    } catch (const std::bad_alloc&) {
        return {BurnStatus::NoMemory, {}};
    }
}

int genburnimage(const char* image_path, uint32_t erase_gran, const char* output_path,
                 uint32_t pagesize, uint32_t pagespblock) {
    if (image_path == nullptr || output_path == nullptr)
        return -1;
    const BurnOutcome o =
        write_burn_image(image_path, erase_gran, output_path, pagesize, pagespblock);
    return report_to_console(console_line(o.status), o.detail);
}

} // namespace varnolt::media
