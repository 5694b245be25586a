#include "keys/key_input.h"

#include "common/console_log.h"
#include "common/file_io.h"

namespace varnolt::keys {

bool read_key_input(const char* path, SecureBytes& out, const char* read_failure) {
    const ReadStatus status = read_whole_file(path, out);
    if (status == ReadStatus::Ok)
        return true;
    if (status == ReadStatus::OpenFailed)
        console_log("open %s fail.\n", path);
    else if (read_failure != nullptr)
        console_log("%s", read_failure);
    else if (status == ReadStatus::NoMemory)
        console_log("Malloc fail.\n");
    else
        console_log("read %s fail.\n", path);
    return false;
}

bool output_replaces_key(const char* output, const char* key) {
    if (!same_existing_file(output, key))
        return false;
    console_log("error: output %s is a key file\n", output);
    return true;
}

} // namespace varnolt::keys
