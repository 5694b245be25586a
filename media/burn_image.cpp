#include "media/burn_image.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "common/file_io.h"
#include "image/boot_checksum.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace varnolt {
using namespace media;

int genburnimage(const char* image_path, uint32_t erase_gran, const char* output_path,
                 uint32_t pagesize, uint32_t pagespblock) {
    if (image_path == nullptr || output_path == nullptr)
        return -1;
    try {
        uint64_t n = 0;
        if (!file_size(image_path, n)) {
            console_log("open %s fail.\n", image_path);
            return -1;
        }
        // Both erase units must hold a whole burn header, and the image offset
        // and the whole burn image must fit the boot ROM's 32-bit numbers.
        if (erase_gran < kBurnHeaderSize) {
            console_log("invalid flash_erase_gran %u, should be at least %u bytes.\n",
                        unsigned(erase_gran), unsigned(kBurnHeaderSize));
            return -1;
        }
        const uint64_t units = 2 * uint64_t(erase_gran);
        if (units + n > UINT32_MAX) {
            console_log("burn image too large: 2 x %u + %llu bytes exceed 4 GiB.\n",
                        unsigned(erase_gran), static_cast<unsigned long long>(n));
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
        Bytes image;
        switch (read_whole_file(image_path, image)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::NoMemory:
            console_log("Malloc fail.\n");
            return -1;
        case ReadStatus::OpenFailed:
        case ReadStatus::ReadFailed:
            console_log("read %s fail.\n", image_path);
            return -1;
        }
        if (image.size() != n) {
            console_log("read %s fail.\n", image_path);
            return -1;
        }

        uint8_t* hdr = units_buffer.data();
        write_le32(hdr + kBurnMagicOffset, kBurnMagic);
        write_le32(hdr + kImageOffsetOffset, uint32_t(units));
        write_le32(hdr + kPageSizeOffset, pagesize);
        write_le32(hdr + kPagesPerBlockOffset, pagespblock);
        write_le32(hdr + kBurnCrcOffset, boot_checksum32(hdr, kBurnCrcOffset, 0xFFFFFFFFu));
        std::copy(hdr, hdr + kBurnHeaderSize, hdr + erase_gran);

        // The image is read whole and closed before the output is opened, so
        // the output may replace the image file itself.
        OutputFile out(output_path);
        if (!out.open()) {
            console_log("craete %s fail.\n", output_path);
            return -1;
        }
        if (!out.write(units_buffer.data(), units_buffer.size()) ||
            !out.write(image.data(), image.size()) || !out.commit()) {
            console_log("write %s fail.\n", output_path);
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        console_log("Malloc fail.\n");
        return -1;
    }
}

} // namespace varnolt
