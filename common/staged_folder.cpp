#include "common/staged_folder.h"

#include "common/file_io.h"
#include "common/interrupt_cleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace varnolt {
namespace {

std::atomic<bool> g_exchange{true};
std::function<void(const std::string&)> g_swapped_hook;

// The system's words for `error`, as the folder's reasons end.
std::string os_words(int error) {
    return std::strerror(error);
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

Reason owner_not_kept(const std::string& path, uid_t uid, gid_t gid, int error) {
    return Reason("cannot replace the folder %1: its owner and group (%2:%3) cannot be kept: %4",
                  {path, std::to_string(uid), std::to_string(gid), os_words(error)});
}

// `why` says what changed, in a few words of its own.
Reason changed_while_built(const std::string& path, const std::string& why) {
    return Reason("%1 changed while the build ran (%2); it is left as it is", {path, why});
}

bool no_rename_flags(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

bool has_chown_capability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_CHOWN / 32].effective & (1u << (CAP_CHOWN % 32))) != 0;
}

bool in_group(gid_t gid) {
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(size_t(count), 0);
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether a folder this process makes can be given `uid` and `gid`: its own
// user and one of its groups, or anyone's with CAP_CHOWN.
bool can_give_owner(uid_t uid, gid_t gid) {
    return (uid == ::geteuid() && in_group(gid)) || has_chown_capability();
}

// The swap is a few steps; a signal between them would leave the target
// missing or the old folder under a hidden name. They wait until it is over.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// A fresh empty folder "<parent>/<prefix>XXXXXX"; its name, or empty (errno).
std::string make_folder(const std::string& parent, const std::string& prefix) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return file_name_of(pattern);
}

// ".NAME.varnolt-", or a shorter one where the interrupt cleanup's slots
// could not hold the name.
std::string hidden_prefix(const std::string& name) {
    const std::string prefix = "." + name + ".varnolt-";
    return prefix.size() + 6 >= 60 ? std::string(".varnolt-build-") : prefix;
}

// The lock file a temporary holds while its process lives. Its text names
// the target, so that a temporary under the short shared prefix is known to
// be this target's, and the host: on a network file system whose locks stay
// on each host, another host's lock cannot be seen, so its temporaries are
// never taken for dead ones.
constexpr char kLockName[] = ".varnolt-staging.lock";

std::string lock_text(const std::string& target_name) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return "varnolt temporary folder of " + target_name + " on " + host + "\n";
}

// `name` ends at `from` with exactly `count` ASCII letters or digits, as
// mkdtemp and the output writer make them.
bool random_tail(const std::string& name, size_t from, size_t count) {
    if (name.size() != from + count)
        return false;
    for (size_t i = from; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A named temporary of the output writer (".varnolt-" and eight letters or
// digits), which a killed write leaves in the folder it wrote into.
bool writer_temporary(const std::string& name) {
    return name.rfind(".varnolt-", 0) == 0 && random_tail(name, 9, 8);
}

// The names in the folder open as `fd` (not "." or ".."); false when it
// could not be read.
bool folder_names(int fd, std::vector<std::string>& names) {
    const int list_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0)
        return false;
    DIR* folder = ::fdopendir(list_fd);
    if (folder == nullptr) {
        ::close(list_fd);
        return false;
    }
    errno = 0;
    while (const dirent* d = ::readdir(folder)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.emplace_back(d->d_name);
        errno = 0;
    }
    const bool read = errno == 0;
    ::closedir(folder);
    return read;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

void use_folder_exchange(bool enabled) {
    g_exchange = enabled;
}

void on_folder_swapped(std::function<void(const std::string& old_folder)> hook) {
    g_swapped_hook = std::move(hook);
}

StagedFolder::StagedFolder(std::string path) : path_(std::move(path)) {}

StagedFolder::~StagedFolder() {
    discard();
    close_lock();
    if (parent_fd_ >= 0)
        ::close(parent_fd_);
}

StagedStatus StagedFolder::fail(StagedStatus status, Reason reason, int error) {
    reason_ = std::move(reason);
    error_ = error;
    return status;
}

// What `name` in the parent is now: Ok with its state, or LookFailed (ENOENT
// when absent), IsSymlink, NotAFolder, ReadFailed, with error_ set.
StagedStatus StagedFolder::look(const std::string& name, State& state) {
    state = State{};
    error_ = 0;
    struct stat st {};
    if (::fstatat(parent_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error_ = errno;
        return StagedStatus::LookFailed;
    }
    if (S_ISLNK(st.st_mode))
        return StagedStatus::IsSymlink;
    if (!S_ISDIR(st.st_mode))
        return StagedStatus::NotAFolder;
    const int fd =
        ::openat(parent_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        error_ = errno;
        if (fd >= 0)
            ::close(fd);
        return StagedStatus::ReadFailed;
    }
    state.dev = st.st_dev;
    state.ino = st.st_ino;
    state.mode = st.st_mode;
    state.uid = st.st_uid;
    state.gid = st.st_gid;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        error_ = errno;
        ::close(fd);
        return StagedStatus::ReadFailed;
    }
    errno = 0;
    while (const dirent* d = ::readdir(folder)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        struct stat est {};
        if (::fstatat(::dirfd(folder), d->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) {
            error_ = errno;
            ::closedir(folder);
            return StagedStatus::ReadFailed;
        }
        state.entries.push_back(
            {d->d_name, S_ISREG(est.st_mode), est.st_ino, est.st_size, est.st_mode, est.st_mtim});
        errno = 0;
    }
    const int read_error = errno;
    ::closedir(folder);
    if (read_error != 0) {
        error_ = read_error;
        return StagedStatus::ReadFailed;
    }
    std::sort(state.entries.begin(), state.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return StagedStatus::Ok;
}

StagedStatus StagedFolder::check(const std::vector<std::string>& allowed) {
    checked_ = false;
    replacing_ = false;
    entry_.clear();
    reason_ = Reason();
    error_ = 0;
    allowed_ = allowed;
    parent_ = directory_of(path_);
    name_ = file_name_of(path_);
    struct stat pst {};
    if (::stat(parent_.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode))
        return fail(StagedStatus::NoParent,
                    Reason("the folder %1 that is to hold %2 does not exist", {parent_, path_}));
    if (name_.empty() || name_ == "." || name_ == "..")
        return fail(StagedStatus::BadName, Reason("%1 names no new folder", {path_}));
    if (parent_fd_ >= 0)
        ::close(parent_fd_);
    parent_fd_ = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd_ < 0)
        return fail(StagedStatus::LookFailed,
                    Reason("cannot open the folder %1: %2", {parent_, os_words(errno)}), errno);

    State state;
    switch (look(name_, state)) {
    case StagedStatus::Ok:
        break;
    case StagedStatus::LookFailed:
        if (error_ == ENOENT) {
            error_ = 0;
            checked_ = true;
            return StagedStatus::Ok;
        }
        return fail(StagedStatus::LookFailed,
                    Reason("cannot look at %1: %2", {path_, os_words(error_)}), error_);
    case StagedStatus::IsSymlink:
        return fail(StagedStatus::IsSymlink, Reason("%1 is a symbolic link", {path_}));
    case StagedStatus::NotAFolder:
        return fail(StagedStatus::NotAFolder, Reason("%1 exists and is not a folder", {path_}));
    default:
        return fail(StagedStatus::ReadFailed,
                    Reason("cannot read the folder %1: %2", {path_, os_words(error_)}), error_);
    }
    for (const Entry& e : state.entries) {
        if (!e.regular || std::find(allowed.begin(), allowed.end(), e.name) == allowed.end()) {
            entry_ = e.name;
            return fail(StagedStatus::Foreign,
                        Reason("%1 holds %2, which is not ours", {path_, e.name}));
        }
    }
    // The files' rules, for the folder and then for each file in it.
    struct stat folder_st {};
    folder_st.st_mode = state.mode;
    if (!may_replace_existing(parent_fd_, name_, folder_st))
        return fail(StagedStatus::NotWritable,
                    Reason("cannot replace the folder %1 (mode %2): %3",
                           {path_, octal(state.mode), os_words(errno)}),
                    errno);
    const int fd =
        ::openat(parent_fd_, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(StagedStatus::ReadFailed,
                    Reason("cannot read the folder %1: %2", {path_, os_words(errno)}), errno);
    for (const Entry& e : state.entries) {
        struct stat est {};
        est.st_mode = e.mode;
        if (!may_replace_existing(fd, e.name, est)) {
            const int error = errno;
            ::close(fd);
            entry_ = e.name;
            return fail(StagedStatus::EntryNotWritable,
                        Reason("cannot replace the folder %1: %2 in it (mode %3) may not be "
                               "written: %4",
                               {path_, e.name, octal(e.mode), os_words(error)}),
                        error);
        }
    }
    ::close(fd);
    if (!can_give_owner(state.uid, state.gid))
        return fail(StagedStatus::OwnerNotKept,
                    owner_not_kept(path_, state.uid, state.gid, EPERM), EPERM);
    state_ = std::move(state);
    replacing_ = true;
    checked_ = true;
    return StagedStatus::Ok;
}

StagedStatus StagedFolder::create() {
    if (!checked_ || !temp_name_.empty())
        return fail(StagedStatus::CreateFailed,
                    Reason("the folder %1 was not checked", {path_}));
    remove_dead_temporaries();
    temp_name_ = make_folder(parent_, hidden_prefix(name_));
    if (temp_name_.empty())
        return fail(StagedStatus::CreateFailed,
                    Reason("cannot make a temporary folder beside %1: %2", {path_, os_words(errno)}),
                    errno);
    temp_path_ = parent_ + "/" + temp_name_;
    cleanup_slot_ = register_temporary_folder(parent_fd_, temp_name_.c_str());
    lock_temporary();
    if (replacing_) {
        // The new folder belongs to whoever owned the old one.
        struct stat st {};
        if (::fstatat(parent_fd_, temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            ((st.st_uid != state_.uid || st.st_gid != state_.gid) &&
             ::fchownat(parent_fd_, temp_name_.c_str(), state_.uid, state_.gid,
                        AT_SYMLINK_NOFOLLOW) != 0)) {
            const int error = errno;
            discard();
            return fail(StagedStatus::OwnerNotKept,
                        owner_not_kept(path_, state_.uid, state_.gid, error), error);
        }
    }
    return StagedStatus::Ok;
}

// Marks the temporary as this process's for as long as it lives. Locked
// before the text is written: a lock file that names the target is held by
// its process or that process is dead. Where the file system refuses the
// lock, the temporary stays unmarked and no later run takes it for a dead
// one's.
void StagedFolder::lock_temporary() {
    const int dir =
        ::openat(parent_fd_, temp_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    const int fd =
        ::openat(dir, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0)
        return;
    const std::string text = lock_text(name_);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        ::close(fd);
        return;
    }
    lock_fd_ = fd;
}

// The lock file's text goes before the lock: from then on no run takes the
// temporary for a dead one's. (The file itself is unlinked only once closed:
// FUSE keeps an open file that is unlinked as a ".fuse_hidden" file, which
// would keep the folder.)
void StagedFolder::close_lock() {
    if (lock_fd_ >= 0) {
        const int emptied = ::ftruncate(lock_fd_, 0);
        (void)emptied; // the callers unlink the file right after
        ::close(lock_fd_);
    }
    lock_fd_ = -1;
}

// Whether the folder open as `folder_fd` is a temporary of this target whose
// process is dead: its lock file names the target and nobody holds it, and
// it holds nothing but allowed names and the writer's temporaries. The
// lock file is then emptied, so that no other run takes the folder too.
bool StagedFolder::dead_and_ours(int folder_fd, std::vector<std::string>& names) {
    const int lock_fd =
        ::openat(folder_fd, kLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lock_fd < 0)
        return false;
    const std::string want = lock_text(name_);
    char text[600];
    struct stat st {};
    struct stat named {};
    bool ours = ::fstat(lock_fd, &st) == 0 && S_ISREG(st.st_mode) &&
                ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0 &&
                // Still the file under that name: another run may have
                // removed the folder between the open and the lock.
                ::fstatat(folder_fd, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_ino == st.st_ino && named.st_dev == st.st_dev &&
                ::pread(lock_fd, text, sizeof text, 0) == ssize_t(want.size()) &&
                std::memcmp(text, want.data(), want.size()) == 0 && folder_names(folder_fd, names);
    for (size_t i = 0; ours && i < names.size(); ++i) {
        const std::string& name = names[i];
        struct stat est {};
        ours = ::fstatat(folder_fd, name.c_str(), &est, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(est.st_mode) &&
               (name == kLockName || writer_temporary(name) ||
                std::find(allowed_.begin(), allowed_.end(), name) != allowed_.end());
    }
    if (ours)
        ours = ::ftruncate(lock_fd, 0) == 0;
    ::close(lock_fd);
    return ours;
}

// Removes the temporaries of this target that dead processes left (a build
// killed outright). Only those proved dead and ours go; the rest stays.
void StagedFolder::remove_dead_temporaries() {
    removed_.clear();
    const std::string prefix = hidden_prefix(name_);
    std::vector<std::string> beside;
    if (!folder_names(parent_fd_, beside))
        return;
    for (const std::string& name : beside) {
        if (name.rfind(prefix, 0) != 0 || !random_tail(name, prefix.size(), 6))
            continue;
        const int fd =
            ::openat(parent_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::vector<std::string> names;
        if (dead_and_ours(fd, names)) {
            for (const std::string& entry : names)
                ::unlinkat(fd, entry.c_str(), 0);
            if (::unlinkat(parent_fd_, name.c_str(), AT_REMOVEDIR) == 0)
                removed_.push_back(parent_ + "/" + name);
        }
        ::close(fd);
    }
}

// Why `name` is no longer the folder check() saw, or empty when it is.
std::string StagedFolder::changed_since_check(const std::string& name) {
    State now;
    switch (look(name, now)) {
    case StagedStatus::Ok:
        break;
    case StagedStatus::LookFailed:
        return error_ == ENOENT ? "it was removed" : "cannot look at it: " + os_words(error_);
    case StagedStatus::IsSymlink:
        return "it is now a symbolic link";
    case StagedStatus::NotAFolder:
        return "it is now not a folder";
    default:
        return "cannot read it: " + os_words(error_);
    }
    if (now.dev != state_.dev || now.ino != state_.ino)
        return "it is now another folder";
    if (now.mode != state_.mode || now.uid != state_.uid || now.gid != state_.gid)
        return "its owner or mode changed";
    auto was = state_.entries.begin();
    auto is = now.entries.begin();
    while (was != state_.entries.end() || is != now.entries.end()) {
        if (is != now.entries.end() && (was == state_.entries.end() || is->name < was->name))
            return is->name + " appeared";
        if (is == now.entries.end() || was->name < is->name)
            return was->name + " was removed";
        if (is->regular != was->regular || is->ino != was->ino || is->size != was->size ||
            is->mode != was->mode || !same_time(is->mtime, was->mtime))
            return is->name + " changed";
        ++was;
        ++is;
    }
    return {};
}

// Puts the temporary in the target's place; `old_at` then names the old
// folder in the parent. False (errno) leaves both where they were.
bool StagedFolder::swap(std::string& old_at) {
    if (g_exchange) {
        if (::renameat2(parent_fd_, temp_name_.c_str(), parent_fd_, name_.c_str(),
                        RENAME_EXCHANGE) == 0) {
            old_at = temp_name_;
            return true;
        }
        if (!no_rename_flags(errno))
            return false;
    }
    // Aside, in, and back on failure. The aside name is a fresh empty folder
    // that the rename replaces, so nothing else can stand there.
    const std::string aside = make_folder(parent_, hidden_prefix(name_));
    if (aside.empty())
        return false;
    if (::renameat(parent_fd_, name_.c_str(), parent_fd_, aside.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(parent_fd_, aside.c_str(), AT_REMOVEDIR);
        errno = error;
        return false;
    }
    if (::renameat(parent_fd_, temp_name_.c_str(), parent_fd_, name_.c_str()) != 0) {
        const int error = errno;
        if (::renameat(parent_fd_, aside.c_str(), parent_fd_, name_.c_str()) != 0)
            keep_visible(aside, "the old folder " + path_ + " could not be put back (" +
                                    os_words(errno) + ")");
        errno = error;
        return false;
    }
    old_at = aside;
    return true;
}

// Undoes swap(): the old folder back at the target, the new one under the
// temporary's name.
bool StagedFolder::swap_back(const std::string& old_at) {
    if (old_at == temp_name_)
        return ::renameat2(parent_fd_, temp_name_.c_str(), parent_fd_, name_.c_str(),
                           RENAME_EXCHANGE) == 0;
    if (::renameat(parent_fd_, name_.c_str(), parent_fd_, temp_name_.c_str()) != 0)
        return false;
    if (::renameat(parent_fd_, old_at.c_str(), parent_fd_, name_.c_str()) == 0)
        return true;
    const int error = errno;
    ::renameat(parent_fd_, temp_name_.c_str(), parent_fd_, name_.c_str());
    errno = error;
    return false;
}

// Removes the entries check() saw, by inode, and then the folder: anything
// that came later keeps the folder.
bool StagedFolder::remove_old(const std::string& name) {
    const int fd =
        ::openat(parent_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int unlink_error = 0;
    for (const Entry& e : state_.entries) {
        struct stat st {};
        if (::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == e.ino &&
            S_ISREG(st.st_mode) && ::unlinkat(fd, e.name.c_str(), 0) != 0 && unlink_error == 0)
            unlink_error = errno;
    }
    ::close(fd);
    if (::unlinkat(parent_fd_, name.c_str(), AT_REMOVEDIR) == 0)
        return true;
    // A file that would not go says more than the folder's "not empty".
    if (unlink_error != 0)
        errno = unlink_error;
    return false;
}

// A folder that has to stay is given a visible name beside the target, so
// nobody has to find a hidden one.
void StagedFolder::keep_visible(const std::string& name, const std::string& why) {
    std::string prefix = name_ + ".varnolt-old-";
    if (prefix.size() + 6 > 255)
        prefix = "varnolt-old-";
    const std::string visible = make_folder(parent_, prefix);
    if (!visible.empty() &&
        ::renameat(parent_fd_, name.c_str(), parent_fd_, visible.c_str()) == 0) {
        leftover_ = parent_ + "/" + visible;
    } else {
        if (!visible.empty())
            ::unlinkat(parent_fd_, visible.c_str(), AT_REMOVEDIR);
        leftover_ = parent_ + "/" + name;
    }
    note_ = why + "; it is kept as " + leftover_;
}

StagedStatus StagedFolder::commit() {
    const SignalsHeld held;
    if (temp_name_.empty())
        return fail(StagedStatus::CreateFailed,
                    Reason("the folder %1 has no temporary", {path_}));
    // The lock file goes before the swap.
    close_lock();
    {
        const int dir = ::openat(parent_fd_, temp_name_.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0 || (::unlinkat(dir, kLockName, 0) != 0 && errno != ENOENT)) {
            const int error = errno;
            if (dir >= 0)
                ::close(dir);
            return fail(StagedStatus::CreateFailed,
                        Reason("cannot prepare the new folder: %1", {os_words(error)}), error);
        }
        ::close(dir);
    }
    const mode_t mode = replacing_ ? (state_.mode & 07777) : (0777 & ~current_umask());
    if (::fchmodat(parent_fd_, temp_name_.c_str(), mode, 0) != 0)
        return fail(StagedStatus::CreateFailed,
                    Reason("cannot set the mode of the new folder: %1", {os_words(errno)}), errno);
    const int temp_fd =
        ::openat(parent_fd_, temp_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (temp_fd < 0 || ::fsync(temp_fd) != 0) {
        const int error = errno;
        if (temp_fd >= 0)
            ::close(temp_fd);
        return fail(StagedStatus::CreateFailed,
                    Reason("cannot flush the new folder: %1", {os_words(error)}), error);
    }
    ::close(temp_fd);

    if (!replacing_) {
        struct stat st {};
        bool moved = false;
        int error = EEXIST;
        if (::fstatat(parent_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = EINVAL;
            if (g_exchange) {
                moved = ::renameat2(parent_fd_, temp_name_.c_str(), parent_fd_, name_.c_str(),
                                    RENAME_NOREPLACE) == 0;
                error = moved ? 0 : errno;
            }
            // Without the flag: checked absent just now, then a plain rename,
            // which cannot replace a folder that holds anything.
            if (!moved && no_rename_flags(error)) {
                if (::fstatat(parent_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    error = EEXIST;
                else if (::renameat(parent_fd_, temp_name_.c_str(), parent_fd_, name_.c_str()) == 0)
                    moved = true;
                else
                    error = errno;
            }
        }
        if (!moved) {
            if (error == EEXIST || error == ENOTEMPTY)
                return fail(StagedStatus::Changed,
                            Reason("%1 appeared while the build ran; it is left as it is", {path_}));
            return fail(StagedStatus::MoveFailed,
                        Reason("cannot move the new folder to %1: %2", {path_, os_words(error)}),
                        error);
        }
    } else {
        std::string why = changed_since_check(name_);
        if (!why.empty())
            return fail(StagedStatus::Changed, changed_while_built(path_, why));
        std::string old_at;
        if (!swap(old_at))
            return fail(StagedStatus::MoveFailed,
                        Reason("cannot put the new folder in place of %1: %2",
                               {path_, os_words(errno)}),
                        errno);
        if (g_swapped_hook)
            g_swapped_hook(parent_ + "/" + old_at);
        // The last moment something could have come into the old folder
        // was just before the swap: look once more.
        why = changed_since_check(old_at);
        if (!why.empty()) {
            if (swap_back(old_at))
                return fail(StagedStatus::Changed, changed_while_built(path_, why));
            keep_visible(old_at, "the old folder of " + path_ + " changed while it was replaced (" +
                                     why + ") and could not be put back");
        } else if (!remove_old(old_at)) {
            keep_visible(old_at, "the old folder of " + path_ + " could not be removed (" +
                                     os_words(errno) + ")");
        }
    }
    forget_temporary(cleanup_slot_);
    cleanup_slot_ = -1;
    temp_name_.clear();
    ::fsync(parent_fd_);
    return StagedStatus::Ok;
}

bool StagedFolder::discard() {
    if (temp_name_.empty())
        return true;
    forget_temporary(cleanup_slot_);
    cleanup_slot_ = -1;
    const std::string name = std::move(temp_name_);
    temp_name_.clear();
    close_lock();
    if (remove_flat_folder(parent_fd_, name.c_str()))
        return true;
    keep_visible(name, "the temporary folder of " + path_ + " could not be removed (" +
                           os_words(errno) + ")");
    return false;
}

} // namespace varnolt
