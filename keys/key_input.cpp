#include "keys/key_input.h"

#include "common/console_log.h"
#include "common/file_io.h"

namespace varnolt::keys {

bool read_key_input(const char* path, SecureBytes& out) {
    switch (read_whole_file(path, out)) {
    case ReadStatus::Ok:
        return true;
    case ReadStatus::OpenFailed:
        console_log("open %s fail.\n", path);
        return false;
    case ReadStatus::NoMemory:
        console_log("Malloc fail.\n");
        return false;
    case ReadStatus::ReadFailed:
        break;
    }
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
