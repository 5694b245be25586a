#include "image/secret_source.h"

#include "common/console_log.h"
#include "common/file_io.h"

#include <new>

namespace varnolt::image {

bool SecretFile::open(uint64_t& size) {
    if (!file_size(path_, size)) {
        console_log("open %s fail.\n", path_.c_str());
        return false;
    }
    return true;
}

bool SecretFile::read(SecureBytes& out) {
    if (read_whole_file(path_, out) != ReadStatus::Ok) {
        console_log("read key fail.\n");
        return false;
    }
    return true;
}

bool SecretMemory::read(SecureBytes& out) {
    try {
        out = bytes_;
        return true;
    } catch (const std::bad_alloc&) {
        console_log("read key fail.\n");
        return false;
    }
}

} // namespace varnolt::image
