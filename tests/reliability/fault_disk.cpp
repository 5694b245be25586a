/*
 * Makes the places that fault tests write to: a tmpfs small enough to fill, and a loop block
 * device over an ordinary file. SmallDisk first moves the process into its own mount namespace,
 * then mounts over a fresh temporary folder; LoopDevice claims a free loop number and holds its
 * descriptor until destruction. Both constructors throw when setup fails, so tests ask available()
 * or unavailable() first. snapshot() hashes a folder's entries so that its state before and after
 * a fault can be compared.
 */
#include "fault_disk.h"

#include "support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/loop.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varnolt::test {
namespace {

std::string make_temp_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "varnolt-disk-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own mutable buffer.
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return templ;
}

// One private mount namespace for the whole process, entered on first use
// (the process is still single-threaded then).
bool enter_private_mounts() {
    // The order matters: unshare alone can leave mounts shared with the parent namespace, and the
    // recursive MS_PRIVATE stops later mounts from propagating there. A failure is remembered too,
    // and is not retried.
    static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

constexpr const char* kDiskOptions = "size=256k,mode=0700";

} // namespace

bool SmallDisk::available() {
    static const bool ok = [] {
        if (!enter_private_mounts())
            return false;
        const std::string probe = make_temp_dir();
        const bool mounted = ::mount("tmpfs", probe.c_str(), "tmpfs", 0, kDiskOptions) == 0;
        if (mounted)
            ::umount2(probe.c_str(), MNT_DETACH);
        ::rmdir(probe.c_str());
        return mounted;
    }();
    return ok;
}

SmallDisk::SmallDisk() : path_(make_temp_dir()) {
    if (!available() || ::mount("tmpfs", path_.c_str(), "tmpfs", 0, kDiskOptions) != 0)
        throw std::runtime_error("cannot mount a tmpfs");
}

SmallDisk::~SmallDisk() {
    ::umount2(path_.c_str(), MNT_DETACH);
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void SmallDisk::fill() {
    // O_EXCL makes a second fill() on the same disk throw.
    const int fd = ::open((path_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create the filler");
    static const char block[4096] = {};
    // A short or failed write moves on to half the size: 4096, 2048, down to 1. A one-byte write
    // cannot be short, so the last loop ends on a real error, which sets errno.
    for (size_t chunk = sizeof block; chunk > 0; chunk /= 2) {
        while (::write(fd, block, chunk) == ssize_t(chunk)) {
        }
    }
    // Saved first because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (err != ENOSPC)
        throw std::runtime_error("the disk did not fill up");
}

std::string LoopDevice::unavailable() {
    if (::geteuid() != 0)
        return "loop devices need root";
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        return std::string("no /dev/loop-control: ") + std::strerror(errno);
    ::close(control);
    return {};
}

LoopDevice::LoopDevice(const std::string& backing_file) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(backing_file.c_str(), O_RDWR | O_CLOEXEC);
    if (control < 0 || backing < 0)
        throw std::runtime_error("cannot open /dev/loop-control or " + backing_file);
    // Another process may take the free device first: ask again.
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
        const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0)
            break;
        const std::string path = "/dev/loop" + std::to_string(n);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        loop_config config{};
        config.fd = unsigned(backing);
        // Detached by the kernel once the last descriptor closes, even if
        // the test dies.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            // The descriptor stays open because, with autoclear, closing the last one would detach
            // the device.
            fd_ = fd;
            path_ = path;
        } else {
            ::close(fd);
        }
    }
    ::close(backing);
    ::close(control);
    if (fd_ < 0)
        throw std::runtime_error("cannot set up a loop device over " + backing_file);
}

LoopDevice::~LoopDevice() {
    ::ioctl(fd_, LOOP_CLR_FD, 0);
    ::close(fd_);
}

Bytes LoopDevice::contents() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FolderSnapshot snapshot(const std::string& folder) {
    FolderSnapshot shot;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an empty snapshot.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        shot[name] = file_sha256(entry.path().string());
    }
    return shot;
}

} // namespace varnolt::test
