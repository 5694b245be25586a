#include "image/image_ops.h"

#include "common/console_log.h"
#include "common/file_io.h"
#include "keys/key_input.h"

namespace varnolt::image {

int write_image_output(const char* output_path, const Bytes& image,
                       std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (key != nullptr && keys::output_replaces_key(output_path, key))
            return -1;
    switch (write_file(output_path, image.data(), image.size())) {
    case WriteStatus::Ok:
        return 0;
    case WriteStatus::CreateFailed:
    case WriteStatus::Exists:
        console_log("create new image file %s fail.\n", output_path);
        return -1;
    case WriteStatus::WriteFailed:
        break;
    }
    console_log("write new image file fail.\n");
    return -1;
}

} // namespace varnolt::image
