#pragma once

// signimage, encimage and genburnimage as their path-level functions run
// them (the log line printed, the result code returned), with the reason the
// outcome gives beside the code.
#include "image/encimage.h"
#include "image/signimage.h"
#include "media/burn_image.h"

#include <cstdint>
#include <string>

namespace varnolt::test {

struct OperationRun {
    int code;
    std::string reason; // the outcome's reason in words; empty on success
};

inline OperationRun run_signimage(const char* cert, const char* image_key, const char* image,
                                  const char* output, const char* aes_key) {
    const image::SignOutcome o = image::sign_image({cert, image_key, image, output, aes_key});
    return {report_to_console(image::console_line(o.status), o.detail), o.detail.reason.text()};
}

inline OperationRun run_encimage(const char* aes_key, const char* iv, const char* image,
                                 const char* output, const char* image_key) {
    image::EncIv iv_file;
    iv_file.path = iv;
    const image::EncOutcome o = image::encrypt_image(aes_key, iv_file, image, output, image_key);
    return {report_to_console(image::console_line(o.status), o.detail), o.detail.reason.text()};
}

inline OperationRun run_genburnimage(const std::string& image, uint32_t erase_gran,
                                     const std::string& output, uint32_t pagesize,
                                     uint32_t pagespblock) {
    const media::BurnOutcome o =
        media::write_burn_image(image, erase_gran, output, pagesize, pagespblock);
    return {report_to_console(media::console_line(o.status), o.detail), o.detail.reason.text()};
}

} // namespace varnolt::test
