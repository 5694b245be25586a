/*
 * Delivers key bytes in two steps, open() for the size and read() for the bytes, so read() must
 * follow a successful open(). A file is already read whole in open(), and read() only hands it
 * over; a key in memory is copied.
 */
#include "image/secret_source.h"

#include "common/console_log.h"
#include "common/file_io.h"

#include <new>

namespace varnolt::image {

bool SecretFile::open(uint64_t& size) {
    InputFile in(path_);
    if (!in.open()) {
        console_log("open %s fail.\n", path_.c_str());
        return false;
    }
    switch (in.read(bytes_, limit_)) {
    case ReadStatus::Ok:
        size = bytes_.size();
        return true;
    case ReadStatus::TooLarge:
        // A size no check accepts; read() then refuses it too.
        too_large_ = true;
        size = limit_.max + 1;
        return true;
    case ReadStatus::OpenFailed:
    case ReadStatus::NoMemory:
    case ReadStatus::ReadFailed:
        break;
    }
    console_log("read key fail.\n");
    return false;
}

bool SecretFile::read(SecureBytes& out) {
    if (too_large_) {
        console_log("read key fail.\n");
        return false;
    }
    // The swap moves the key out without a copy, so it can be fetched only once per open().
    out.swap(bytes_);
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
