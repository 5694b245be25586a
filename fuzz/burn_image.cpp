// The burn image from an image file from outside. This target runs the whole
// file operation: bytes 0-1 give the erase unit (0x8000 set: below 32 bytes,
// which is refused), 2-5 the page size, 6-9 the pages per block, the rest is
// the image. Only an image in one of its states is laid out: the prediction
// reads the header here. The output is checked against the layout computed
// here.
#include "fuzz_support.h"

#include "media/burn_image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using namespace varnolt;
using media::genburnimage;

// An image header with its checksum, a flags word of one of the five states,
// and the size its code_length and FLAG_SIGNED call for.
bool is_image(const Bytes& f) {
    if (f.size() < 256 || read_le32(f.data()) != 0x48474D49 ||
        !fuzz::reference_header_crc_ok(f.data()))
        return false;
    const uint32_t flags = read_le32(f.data() + 4);
    if (flags != 0x00 && flags != 0x01 && flags != 0x14 && flags != 0x0C && flags != 0x1C)
        return false;
    const uint64_t size = uint64_t(read_le32(f.data() + 12)) + 256 + ((flags & 0x08) ? 1036 : 0);
    return f.size() == size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10)
        return 0;
    const uint16_t g_bits = read_le16(data);
    const uint32_t gran = (g_bits & 0x8000) ? g_bits % 32 : 32 + (g_bits & 0x0FFF);
    const uint32_t pagesize = read_le32(data + 2);
    const uint32_t pagespblock = read_le32(data + 6);
    const Bytes image(data + 10, data + size);

    const std::string in_path = fuzz::scratch() + "/image.bin";
    const std::string out_path = fuzz::scratch() + "/burn.bin";
    fuzz::write_scratch_file(in_path, image.data(), image.size());
    std::filesystem::remove(out_path);

    const int code = genburnimage(in_path.c_str(), gran, out_path.c_str(), pagesize, pagespblock);
    FUZZ_CHECK(fuzz::read_scratch_file(in_path) == image);
    if (gran < 32 || !is_image(image)) {
        FUZZ_CHECK(code == -1 && !std::filesystem::exists(out_path));
        return 0;
    }
    FUZZ_CHECK(code == 0);

    Bytes expected(2 * size_t(gran), 0xFF);
    uint8_t header[32];
    std::fill(header, header + 32, 0xFF);
    write_le32(header, 0x4F524448);
    write_le32(header + 4, 2 * gran);
    write_le32(header + 8, pagesize);
    write_le32(header + 12, pagespblock);
    write_le32(header + 28, fuzz::reference_checksum32(header, 28));
    std::copy(header, header + 32, expected.begin());
    std::copy(header, header + 32, expected.begin() + gran);
    expected.insert(expected.end(), image.begin(), image.end());
    FUZZ_CHECK(fuzz::read_scratch_file(out_path) == expected);
    return 0;
}
