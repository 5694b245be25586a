/*
 * Writes an image to its output path, but first returns -1 when that path would replace one of the
 * files in `keys`; a null entry there is skipped, so optional keys can be passed as they are.
 */
#include "image/image_ops.h"

#include "common/console_log.h"
#include "common/file_io.h"
#include "common/tool_output.h"
#include "keys/key_input.h"

namespace varnolt::image {

int write_image_output(const char* output_path, const Bytes& image,
                       std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (key != nullptr && keys::output_replaces_key(output_path, key))
            return -1;
    return write_tool_output(output_path, {{image.data(), image.size()}},
                             {"create new image file %s fail.\n", "write new image file fail.\n"})
               ? 0
               : -1;
}

} // namespace varnolt::image
