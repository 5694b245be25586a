#include "common/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {
namespace {

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool read_all(int fd, uint8_t* dst, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, dst + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

template <typename Buffer>
ReadStatus read_into(const std::string& path, Buffer& out, size_t reserve_extra) {
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        return ReadStatus::OpenFailed;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode))
        return ReadStatus::OpenFailed;

    try {
        out.clear();
        if (S_ISREG(st.st_mode)) {
            const uint64_t size = uint64_t(st.st_size);
            if (size > SIZE_MAX - reserve_extra)
                return ReadStatus::NoMemory;
            out.reserve(size_t(size) + reserve_extra);
            out.resize(size_t(size));
            if (!read_all(f.fd, out.data(), out.size()))
                return ReadStatus::ReadFailed;
            return ReadStatus::Ok;
        }
        // Pipes and devices: read until the end.
        uint8_t chunk[65536];
        for (;;) {
            ssize_t n = ::read(f.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return ReadStatus::ReadFailed;
            if (n == 0)
                break;
            out.insert(out.end(), chunk, chunk + n);
        }
        OPENSSL_cleanse(chunk, sizeof chunk);
        out.reserve(out.size() + reserve_extra);
        return ReadStatus::Ok;
    } catch (const std::bad_alloc&) {
        return ReadStatus::NoMemory;
    } catch (const std::length_error&) {
        return ReadStatus::NoMemory;
    }
}

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t default_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

ReadStatus read_whole_file(const std::string& path, Bytes& out, size_t reserve_extra) {
    return read_into(path, out, reserve_extra);
}

ReadStatus read_whole_file(const std::string& path, SecureBytes& out) {
    return read_into(path, out, 0);
}

bool same_existing_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool file_size(const std::string& path, uint64_t& size) {
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    size = uint64_t(st.st_size);
    return true;
}

OutputFile::OutputFile(std::string path, FileAccess access)
    : path_(std::move(path)), access_(access) {}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

bool OutputFile::open() {
    if (path_.empty())
        return false;

    std::string target = path_;
    struct stat st {};
    bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return false;
        // A device or a pipe: there is nothing to keep, write straight into it.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return fd_ >= 0;
    }
    if (exists) {
        // Replace what a symbolic link points at, not the link itself.
        char resolved[PATH_MAX];
        if (::realpath(path_.c_str(), resolved) != nullptr)
            target = resolved;
    }

    std::string templ = directory_of(target) + "/." + file_name_of(target) + ".XXXXXX";
    fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd_ < 0)
        return false;
    temp_path_ = templ;
    path_ = target;

    mode_t mode = 0600;
    if (access_ == FileAccess::Normal)
        mode = exists ? (st.st_mode & 07777) : default_file_mode();
    if (::fchmod(fd_, mode) != 0) {
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    if (fd_ < 0 || failed_)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0 || failed_) {
        discard();
        return false;
    }
    if (temp_path_.empty()) {
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }
    bool ok = ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok)
        ok = ::rename(temp_path_.c_str(), path_.c_str()) == 0;
    if (ok)
        temp_path_.clear();
    discard();
    return ok;
}

WriteStatus write_file(const std::string& path, const void* data, size_t size, FileAccess access) {
    OutputFile out(path, access);
    if (!out.open())
        return WriteStatus::CreateFailed;
    if (!out.write(data, size) || !out.commit())
        return WriteStatus::WriteFailed;
    return WriteStatus::Ok;
}

} // namespace varnolt
