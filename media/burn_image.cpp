#include "media/burn_image.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "common/failure_reason.h"
#include "common/file_io.h"
#include "common/tool_output.h"
#include "format/burn_header.h"
#include "format/image_header.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace varnolt {
namespace media {

using namespace varnolt::format;

BurnInput check_burn_input(const uint8_t* file, size_t size) {
    if (size < kHeaderSize)
        return BurnInput::NoHeader;
    if (field(file, kMagicOffset) != kMagic)
        return BurnInput::BadMagic;
    if (!header_crc_ok(file))
        return BurnInput::BadCrc;
    if (!known_flags(field(file, kFlagsOffset)))
        return BurnInput::BadFlags;
    if (uint64_t(size) != expected_image_size(file))
        return BurnInput::WrongSize;
    return BurnInput::Ok;
}

} // namespace media

namespace {

// Logs and notes why `path` is not an image; false when it is one.
bool refuse_burn_input(const char* path, const Bytes& image) {
    const char* what = nullptr;
    const char* log = nullptr; // in the image tools' words
    switch (media::check_burn_input(image.data(), image.size())) {
    case media::BurnInput::Ok:
        return false;
    case media::BurnInput::NoHeader:
        what = "is shorter than the 256-byte image header";
        log = "too short for an image header";
        break;
    case media::BurnInput::BadMagic:
        what = "does not begin with the image header magic \"IMGH\"";
        log = "bad magic";
        break;
    case media::BurnInput::BadCrc:
        what = "has an image header whose header_crc does not match";
        log = "image header crc check fail";
        break;
    case media::BurnInput::BadFlags:
        what = "has an image header with flags no image state has";
        log = "unknown flags";
        break;
    case media::BurnInput::WrongSize:
        what = "has a size that does not fit its header's code_length and flags";
        log = "wrong image length";
        break;
    }
    console_log("invalid image %s, %s.\n", path, log);
    note_failure(std::string(path) + " " + what +
                 "; only an image (plain, signed or encrypted) can be laid out for the boot ROM");
    return true;
}

} // namespace

using namespace media;

int genburnimage(const char* image_path, uint32_t erase_gran, const char* output_path,
                 uint32_t pagesize, uint32_t pagespblock) {
    if (image_path == nullptr || output_path == nullptr)
        return -1;
    try {
        InputFile image_file(image_path);
        if (!image_file.open()) {
            console_log("open %s fail.\n", image_path);
            return -1;
        }
        // Both erase units must hold a whole burn header, and the image offset
        // and the whole burn image must fit the boot ROM's 32-bit numbers.
        if (erase_gran < kMinEraseGran) {
            console_log("invalid flash_erase_gran %u, should be at least %u bytes.\n",
                        unsigned(erase_gran), unsigned(kMinEraseGran));
            return -1;
        }
        const uint64_t units = 2 * uint64_t(erase_gran);
        // The image gets what the 32-bit burn image leaves after the units;
        // its size is what the read delivers.
        const InputLimit limit{UINT32_MAX - std::min<uint64_t>(units, UINT32_MAX),
                               "an image that fits a 4 GiB burn image after its erase units"};

        Bytes image;
        switch (image_file.read(image, limit)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::NoMemory:
            console_log("Malloc fail.\n");
            return -1;
        case ReadStatus::TooLarge:
            console_log("burn image too large: 2 x %u + %llu bytes exceed 4 GiB.\n",
                        unsigned(erase_gran), static_cast<unsigned long long>(limit.max + 1));
            return -1;
        case ReadStatus::OpenFailed:
        case ReadStatus::ReadFailed:
            console_log("read %s fail.\n", image_path);
            return -1;
        }
        if (units + image.size() > UINT32_MAX) {
            console_log("burn image too large: 2 x %u + %llu bytes exceed 4 GiB.\n",
                        unsigned(erase_gran), static_cast<unsigned long long>(image.size()));
            return -1;
        }

        // The two erase units: a burn header each, the rest 0xFF.
        Bytes units_buffer;
        try {
            units_buffer.assign(size_t(units), 0xFF);
        } catch (const std::bad_alloc&) {
            console_log("Malloc fail.\n");
            return -1;
        }
        // Whatever follows the units is what the boot ROM boots: a key file
        // or an empty file laid out here would be written to the device.
        if (refuse_burn_input(image_path, image))
            return -1;

        uint8_t* hdr = units_buffer.data();
        write_burn_header(hdr, uint32_t(units), pagesize, pagespblock);
        std::copy(hdr, hdr + kBurnHeaderSize, hdr + erase_gran);

        // The image is read whole and closed before the output is opened, so
        // the output may replace the image file itself.
        return write_tool_output(
                   output_path,
                   {{units_buffer.data(), units_buffer.size()}, {image.data(), image.size()}},
                   {"craete %s fail.\n", "write %s fail.\n"})
                   ? 0
                   : -1;
    } catch (const std::bad_alloc&) {
        console_log("Malloc fail.\n");
        return -1;
    }
}

} // namespace varnolt
