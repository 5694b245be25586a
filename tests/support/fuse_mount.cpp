#include "support/fuse_mount.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnolt::test {
namespace {

constexpr long kFuseMagic = 0x65735546;
constexpr char kBindfs[] = "/usr/bin/bindfs";

std::string make_temp_dir(const char* what) {
    std::string templ =
        (std::filesystem::temp_directory_path() / (std::string("varnolt-") + what + "-XXXXXX"))
            .string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return templ;
}

bool is_fuse(const std::string& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

// bindfs in the foreground as a child that dies with this process; -1 when
// it cannot be started.
int start_bindfs(const std::string& source, const std::string& mount) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    ::execl(kBindfs, kBindfs, "-f", source.c_str(), mount.c_str(), nullptr);
    ::_exit(127);
}

// Waits for bindfs to have mounted, or to have ended.
bool wait_mounted(int pid, const std::string& mount) {
    for (int i = 0; i < 500; ++i) {
        if (is_fuse(mount))
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void stop(int pid, const std::string& mount) {
    ::umount2(mount.c_str(), MNT_DETACH);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// One private mount namespace for the whole process, entered on first use.
bool enter_private_mounts() {
    static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

} // namespace

std::string FuseMount::unavailable() {
    static const std::string reason = []() -> std::string {
        if (::access(kBindfs, X_OK) != 0)
            return "bindfs is not installed";
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return "/dev/fuse cannot be opened";
        ::close(fd);
        if (!enter_private_mounts())
            return "this process may not have a mount namespace of its own";
        const std::string source = make_temp_dir("fuse-src");
        const std::string mount = make_temp_dir("fuse");
        const int pid = start_bindfs(source, mount);
        const bool mounted = pid > 0 && wait_mounted(pid, mount);
        stop(pid, mount);
        ::rmdir(mount.c_str());
        ::rmdir(source.c_str());
        return mounted ? "" : "bindfs could not mount a folder here";
    }();
    return reason;
}

FuseMount::FuseMount() {
    if (!unavailable().empty())
        throw std::runtime_error(unavailable());
    source_ = make_temp_dir("fuse-src");
    mount_ = make_temp_dir("fuse");
    pid_ = start_bindfs(source_, mount_);
    if (pid_ < 0 || !wait_mounted(pid_, mount_)) {
        stop(pid_, mount_);
        throw std::runtime_error("bindfs did not mount");
    }
}

FuseMount::~FuseMount() {
    stop(pid_, mount_);
    std::error_code ec;
    std::filesystem::remove(mount_, ec);
    std::filesystem::remove_all(source_, ec);
}

} // namespace varnolt::test
