/*
 * Reads inputs into memory under a byte bound, and writes outputs through a temporary or a spool
 * that reaches its target at commit. Reading opens a descriptor at first use and runs through
 * read_bounded() and read_upto(), while the object keeps the first failure's reason. Writing is
 * open(), then write(), write_at() or copy_from(), then commit(): open() picks between a stream
 * and a temporary in the target's folder, and commit() sends the spool on or links or renames the
 * temporary into place. The methods of an output share its mode, descriptors and temporary name,
 * which discard() resets.
 */
#include "common/file_io.h"

#include "common/cancel_signal.h"
#include "common/interrupt_cleanup.h"
#include "common/reason.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

// Read by create_temporary(): false forces named temporaries even where the file system has
// O_TMPFILE. Atomic, so it can be switched while another thread opens an output.
std::atomic<bool> g_unnamed_temporaries{true};

// The first guess for an input whose size fstat() does not tell (a pipe, or a file that reports
// size 0), and the smallest chunk asked for after it unless the bound is nearer.
constexpr size_t kFirstChunk = 64 * 1024;
// Ends the growth of the chunks, so what is allocated beyond the end of a long stream is less than
// one chunk of this size.
constexpr size_t kLargestChunk = 64 * 1024 * 1024;

// Reads until `size` bytes or the end of the input; `got` tells how many.
// With `cancel`, each read first waits for bytes in poll() (the descriptor
// was opened O_NONBLOCK), so cancel() ends the wait; ECANCELED then.
bool read_upto(int fd, uint8_t* dst, size_t size, size_t& got,
               const CancelSignal* cancel = nullptr) {
    // Counted as the bytes arrive, so `got` is right after a failure too.
    got = 0;
    while (got < size) {
        if (cancel != nullptr && cancel->wait_for(fd, POLLIN) != CancelSignal::Wait::Ready)
            return false;
        const ssize_t n = ::read(fd, dst + got, size - got);
        // Even after poll() reported bytes, another reader may have taken them: EAGAIN goes back
        // to the wait. Without a cancel signal there is no wait to go back to, so it is an error
        // then.
        if (n < 0 && (errno == EINTR || (cancel != nullptr && errno == EAGAIN)))
            continue;
        if (n < 0)
            return false;
        // The end of the input is a success with got < size; callers compare the two to notice it.
        if (n == 0)
            break;
        got += size_t(n);
    }
    return true;
}

// Keeps `why` in `slot` unless a reason is there already (the first is the
// cause).
void keep_reason(Reason& slot, const Reason& why) {
    slot.keep(why);
}

Reason too_large(const std::string& path, const InputLimit& limit) {
    return Reason("%1: larger than %2 bytes, not %3",
                  {path, std::to_string(limit.max), limit.what});
}

// Part of a long input, left uninitialised until the read fills it; wiped
// when it held a secret.
template <typename Buffer> struct Chunk {
    // read_upto() counts straight into `size`, so after a failed read the destructor still wipes
    // exactly the bytes that arrived.
    explicit Chunk(size_t capacity) : data(new uint8_t[capacity]), size(0) {}
    Chunk(Chunk&&) noexcept = default;
    ~Chunk() {
        // A chunk that was moved from, as when the vector grows, has null data and nothing left to
        // wipe.
        if (std::is_same_v<Buffer, SecureBytes> && data)
            OPENSSL_cleanse(data.get(), size);
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

// Reads until the end of the input or `bound` bytes, whichever comes first;
// with `full_is_too_large`, reaching `bound` is TooLarge (not noted) and what
// was read is dropped unassembled. The file system's size only decides how
// much to allocate first.
template <typename Buffer>
ReadStatus read_bounded(int fd, const std::string& path, Buffer& out, size_t bound,
                        size_t reserve_extra, bool full_is_too_large, const CancelSignal* cancel,
                        Reason& why) {
    out.clear();
    struct stat st {};
    size_t first = std::min(kFirstChunk, bound);
    // One byte more than the file holds, so the first read comes up short and shows the end
    // without a further chunk. A file of 1000 bytes with a bound of 5001 gives first = 1001 and
    // got = 1000, which is Ok below. A file that has grown meanwhile fills the 1001 bytes and goes
    // on in chunks.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        first = size_t(std::min(uint64_t(st.st_size) + 1, uint64_t(bound)));
    try {
        // Reserved before the resize, so the caller can append reserve_extra bytes to a full
        // buffer without moving it.
        out.reserve(first + reserve_extra);
        out.resize(first);
        size_t got = 0;
        if (!read_upto(fd, out.data(), first, got, cancel)) {
            keep_reason(why, os_reason("cannot read %1: %2", path, errno));
            out.clear();
            return ReadStatus::ReadFailed;
        }
        out.resize(got);
        // Tested before the Ok case below, which got == bound would satisfy as well.
        if (got == bound && full_is_too_large) {
            out.clear();
            return ReadStatus::TooLarge;
        }
        // Either the input ended, or a prefix read has all it asked for.
        if (got < first || got == bound)
            return ReadStatus::Ok;

        // Longer than the first guess: collect the rest in chunks, so a stream
        // never needs a buffer of twice its size while it grows.
        std::vector<Chunk<Buffer>> more;
        size_t total = got;
        while (total < bound) {
            // Each chunk is as large as all that was read so far, within the two limits and the
            // bound: a long pipe is read in pieces of 64, 64, 128 and 256 KiB, and so on.
            const size_t want =
                std::min(bound - total, std::clamp(total, kFirstChunk, kLargestChunk));
            more.emplace_back(want);
            Chunk<Buffer>& chunk = more.back();
            if (!read_upto(fd, chunk.data.get(), want, chunk.size, cancel)) {
                keep_reason(why, os_reason("cannot read %1: %2", path, errno));
                out.clear();
                return ReadStatus::ReadFailed;
            }
            total += chunk.size;
            // A chunk that was not filled means the end of the input.
            if (chunk.size < want)
                break;
        }
        if (total == bound && full_is_too_large) {
            out.clear();
            return ReadStatus::TooLarge;
        }
        // The total is known now, so the result is allocated once at its final size. The chunks
        // are freed on return.
        Buffer all;
        all.reserve(total + reserve_extra);
        all.insert(all.end(), out.begin(), out.end());
        for (const Chunk<Buffer>& chunk : more)
            all.insert(all.end(), chunk.data.get(), chunk.data.get() + chunk.size);
        out.swap(all);
        return ReadStatus::Ok;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Both handlers fall through to here: a size past what the container can ever hold throws
    // length_error and counts as lack of memory too.
    out.clear();
    keep_reason(why, Reason("not enough memory to read %1", {path}));
    return ReadStatus::NoMemory;
}

// Reads at most limit.max + 1 bytes: the extra byte is what tells TooLarge.
template <typename Buffer>
ReadStatus read_limited(int fd, const std::string& path, Buffer& out, const InputLimit& limit,
                        size_t reserve_extra, const CancelSignal* cancel, Reason& why) {
    // Keeps limit.max + 1 + reserve_extra within size_t. A limit of UINT64_MAX would otherwise
    // wrap to a bound of 0, and nothing would be read.
    if (limit.max >= uint64_t(SIZE_MAX) - reserve_extra - 1) {
        out.clear();
        keep_reason(why, Reason("not enough memory to read %1", {path}));
        return ReadStatus::NoMemory;
    }
    const ReadStatus status =
        read_bounded(fd, path, out, size_t(limit.max) + 1, reserve_extra, true, cancel, why);
    // read_bounded() knows only a bound, so the reason that names the limit is added here.
    if (status == ReadStatus::TooLarge)
        keep_reason(why, too_large(path, limit));
    return status;
}

// `no_wait`: a FIFO opens at once, without waiting for a writer (O_NONBLOCK).
int open_input(const std::string& path, bool no_wait, Reason& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_wait ? O_NONBLOCK : 0));
    if (fd < 0) {
        keep_reason(why, os_reason("cannot open %1: %2", path, errno));
        return -1;
    }
    struct stat st {};
    // A folder opens for reading without an error and would fail only at the first read, so it is
    // refused here as a failed open.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The reason is made before close(), which may change errno.
        keep_reason(why,
                    os_reason("cannot open %1: %2", path, S_ISDIR(st.st_mode) ? EISDIR : errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

// The mode a plain create would give, 0644 under a umask of 022. It is worked out by hand because
// the temporary is created with 0600 and fchmod() does not apply the umask.
mode_t default_file_mode() {
    return 0666 & ~current_umask();
}

// False when nothing follows `from`. At most nine digits, so atoi() cannot overflow: 999999999
// still fits an int.
bool all_digits(const std::string& s, size_t from) {
    if (from >= s.size() || s.size() - from > 9)
        return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The descriptor an output path names in this process, if it names one.
// Resolving such a path to the file behind it and renaming over that would
// destroy what the shell set up (">> log.bin").
bool stream_descriptor(const std::string& path, int& fd) {
    if (path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr") {
        fd = path == "/dev/stdin" ? 0 : path == "/dev/stdout" ? 1 : 2;
        return true;
    }
    // Paths are compared as text, unresolved. Of the numbered /proc folders only this process's
    // own matches, since a descriptor number of another process means nothing here.
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(::getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (path.compare(0, prefix.size(), prefix) == 0 && all_digits(path, prefix.size())) {
            fd = std::atoi(path.c_str() + prefix.size());
            return true;
        }
    }
    return false;
}

// ".varnolt-" and eight letters or digits: short, whatever the target's
// name, so a 255-byte output name still has a temporary.
std::string temporary_name() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    uint8_t random[8] = {};
    // GRND_NONBLOCK fails rather than waits while the random pool is not ready. The process id and
    // a counter then keep processes and calls apart. A clash does no harm: creating or linking a
    // taken name fails with EEXIST, and the callers try another.
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        const unsigned mix = unsigned(::getpid()) * 2654435761u + counter++;
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = uint8_t(mix >> (i * 4) ^ i * 37);
    }
    std::string name = ".varnolt-";
    for (uint8_t r : random)
        name += alphabet[r % (sizeof alphabet - 1)];
    return name;
}

} // namespace

// A rename asks only for write access to the folder and would replace a read-only file, so the
// permission that overwriting it would need is checked here. AT_EACCESS checks with the effective
// ids, the ones the later calls run under. On false, errno holds the cause for the caller's
// message.
bool may_replace_existing(int dir_fd, const std::string& name, const struct stat& st) {
    if (::faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    // Root passes every access check; a file nobody may write is still
    // meant to stay.
    if ((st.st_mode & 0222) == 0) {
        // Set by hand, as no system call has failed here.
        errno = EACCES;
        return false;
    }
    return true;
}

// Works on the text alone: "out.bin" gives ".", "/out.bin" gives "/", "a/b/out.bin" gives "a/b".
std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The other half of directory_of(): the name to use with a descriptor of that folder. Empty for a
// path that ends in a slash.
std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty when the path does not resolve, which includes a missing file; path_within() takes an
// empty path to be in no folder.
std::string canonical_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Whole components count: "/dev/sda" is within "/dev", but "/device" is not, as the character
// after the prefix is "i". The folder is within itself. "/" has its own case because it already
// ends in the slash that is looked for. Both paths must be canonical, or ".." and links mislead
// it.
bool path_within(const std::string& path, const std::string& folder) {
    return !path.empty() && !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || folder == "/" || path[folder.size()] == '/');
}

// Takes a result of canonical_path(). An empty one, from a path that did not resolve, gives false.
bool in_system_folder(const std::string& canonical) {
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        if (path_within(canonical, system))
            return true;
    }
    return false;
}

// umask() tells the mask only by setting a new one, so the old one is put back at once.
mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

namespace {

// Takes a mode from stat() or fstat(), which follow links, so a link never shows up here. What is
// none of the four tested kinds, such as a character or block device, is a Device.
FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Device;
}

Reason not_regular(const std::string& path, FileKind kind) {
    return Reason("%1 is %2, not a regular file", {path, file_kind_name(kind)});
}

} // namespace

// Follows links, so a link that leads nowhere is Missing. Missing leaves `why` untouched, because
// a caller may expect it; the other failures give Unreadable with a reason.
FileKind file_kind(const std::string& path, Reason& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return kind_of(st.st_mode);
    if (errno == ENOENT)
        return FileKind::Missing;
    keep_reason(why, os_reason("cannot open %1: %2", path, errno));
    return FileKind::Unreadable;
}

FileKind file_kind(const std::string& path) {
    Reason why;
    return file_kind(path, why);
}

// With the article, to fit "%1 is %2, not a regular file". Empty for the kinds that sentence is
// not used for.
const char* file_kind_name(FileKind kind) {
    switch (kind) {
    case FileKind::Folder:
        return "a folder";
    case FileKind::Fifo:
        return "a FIFO";
    case FileKind::Device:
        return "a device";
    case FileKind::Socket:
        return "a socket";
    case FileKind::Regular:
    case FileKind::Missing:
    case FileKind::Unreadable:
        break;
    }
    return "";
}

// Nothing is opened here. cancel_ has to be set before the first open(), which decides by it
// whether to use O_NONBLOCK.
InputFile::InputFile(std::string path) : path_(std::move(path)) {}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Opens once; later calls keep the descriptor and its offset. After a failure the next call tries
// again, but reason_ still holds the first cause.
bool InputFile::open() {
    if (fd_ < 0)
        fd_ = open_input(path_, cancel_ != nullptr, reason_);
    return fd_ >= 0;
}

// When this call does the opening, the file stays open only if the result is Regular. If a
// descriptor is open already, its kind is told and it stays open whatever that is.
FileKind InputFile::open_regular() {
    if (fd_ >= 0) {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? kind_of(st.st_mode) : FileKind::Unreadable;
    }
    // Looked at first, so a device is never opened (opening one may rewind
    // a tape or wait for a carrier).
    FileKind kind = file_kind(path_, reason_);
    // file_kind() gives no reason for Missing, so it is added here, where a missing file is a
    // failure.
    if (kind == FileKind::Missing)
        fail(os_reason("cannot open %1: %2", path_, ENOENT));
    if (kind != FileKind::Regular) {
        if (kind != FileKind::Missing && kind != FileKind::Unreadable)
            fail(not_regular(path_, kind));
        return kind;
    }
    // The path may have changed since it was looked at. O_NONBLOCK keeps a FIFO from waiting for a
    // writer, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved because making the reason may change errno, which is needed once more below.
        const int error = errno;
        fail(os_reason("cannot open %1: %2", path_, error));
        return error == ENOENT ? FileKind::Missing : FileKind::Unreadable;
    }
    // What was opened decides: the path may name something else by now.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(os_reason("cannot open %1: %2", path_, errno));
        ::close(fd);
        return FileKind::Unreadable;
    }
    kind = kind_of(st.st_mode);
    // O_NONBLOCK was only for the opening; a regular file goes on without it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (kind == FileKind::Regular &&
        (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        fail(os_reason("cannot open %1: %2", path_, errno));
        ::close(fd);
        return FileKind::Unreadable;
    }
    if (kind != FileKind::Regular) {
        fail(not_regular(path_, kind));
        ::close(fd);
        return kind;
    }
    // Owned by the object only from here on, so each failure above closes `fd` itself.
    fd_ = fd;
    return kind;
}

void InputFile::fail(const Reason& why) {
    keep_reason(reason_, why);
}

// Reads from the current offset: after read_prefix() it gives what follows the prefix, and the
// limit counts from there.
ReadStatus InputFile::read(Bytes& out, const InputLimit& limit, size_t reserve_extra) {
    if (!open())
        return ReadStatus::OpenFailed;
    return read_limited(fd_, path_, out, limit, reserve_extra, cancel_, reason_);
}

ReadStatus InputFile::read(SecureBytes& out, const InputLimit& limit) {
    if (!open())
        return ReadStatus::OpenFailed;
    return read_limited(fd_, path_, out, limit, 0, cancel_, reason_);
}

// An input shorter than `count` is Ok, so the caller must look at out.size(). What lies beyond
// `count` stays unread for the next call.
ReadStatus InputFile::read_prefix(Bytes& out, size_t count) {
    if (!open())
        return ReadStatus::OpenFailed;
    return read_bounded(fd_, path_, out, count, 0, false, cancel_, reason_);
}

ReadStatus InputFile::read_prefix(SecureBytes& out, size_t count) {
    if (!open())
        return ReadStatus::OpenFailed;
    return read_bounded(fd_, path_, out, count, 0, false, cancel_, reason_);
}

// Ok with got < size means the end of the input. After ReadFailed, `got` still tells how many
// bytes of `dst` were filled.
ReadStatus InputFile::read_next(uint8_t* dst, size_t size, size_t& got) {
    got = 0;
    if (!open())
        return ReadStatus::OpenFailed;
    if (!read_upto(fd_, dst, size, got, cancel_)) {
        fail(os_reason("cannot read %1: %2", path_, errno));
        return ReadStatus::ReadFailed;
    }
    return ReadStatus::Ok;
}

// Does not open the file, so it is false before a successful open. The size is that of the whole
// file, not of what is left after the current offset.
bool InputFile::regular_size(uint64_t& size) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = uint64_t(st.st_size);
    return true;
}

// Opens, reads and closes in one call; the reason is handed over because `in` ends here.
ReadResult read_input(const std::string& path, Bytes& out, const InputLimit& limit,
                      size_t reserve_extra) {
    InputFile in(path);
    const ReadStatus status = in.read(out, limit, reserve_extra);
    return {status, in.reason()};
}

ReadResult read_input(const std::string& path, SecureBytes& out, const InputLimit& limit) {
    InputFile in(path);
    const ReadStatus status = in.read(out, limit);
    return {status, in.reason()};
}

ReadResult read_input_prefix(const std::string& path, SecureBytes& out, size_t count) {
    InputFile in(path);
    const ReadStatus status = in.read_prefix(out, count);
    return {status, in.reason()};
}

// For callers that need the status alone; the reason is dropped.
ReadStatus read_whole_file(const std::string& path, Bytes& out, const InputLimit& limit,
                           size_t reserve_extra) {
    return read_input(path, out, limit, reserve_extra).status;
}

ReadStatus read_whole_file(const std::string& path, SecureBytes& out, const InputLimit& limit) {
    return read_input(path, out, limit).status;
}

ReadStatus read_file_prefix(const std::string& path, SecureBytes& out, size_t count) {
    return read_input_prefix(path, out, count).status;
}

// Compares device and inode, so two hard links, or a link and its target, are the same file. False
// also when either path cannot be looked at, so it does not prove that two files differ.
bool same_existing_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Takes effect at the next open(); outputs already open keep the kind of temporary they have.
void use_unnamed_temporaries(bool enabled) {
    g_unnamed_temporaries = enabled;
}

// Touches nothing on disk; that starts with open().
OutputFile::OutputFile(std::string path, FileAccess access, Existing existing)
    : path_(std::move(path)), access_(access), existing_(existing) {}

// An output that was not committed loses its temporary or spool here, and nothing is put in place.
OutputFile::~OutputFile() {
    discard();
}

// Can be called in any state and more than once, as each member goes back to its empty value. The
// unlink needs dir_fd_, so the folder is closed last, and the temporary stays registered until it
// is gone. reason_, failed_ and kept_existing_ are left alone for the caller to ask about.
void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (stream_fd_ >= 0) {
        ::close(stream_fd_);
        stream_fd_ = -1;
    }
    if (!temp_name_.empty()) {
        ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
        temp_name_.clear();
    }
    forget_temporary(temp_slot_);
    temp_slot_ = -1;
    if (dir_fd_ >= 0) {
        ::close(dir_fd_);
        dir_fd_ = -1;
    }
    mode_ = Mode::Closed;
}

// Needs dir_fd_, the target's own folder, so that the later link or rename stays within one file
// system. On false, errno tells why. The mode is 0600 until open() sets the final one, so no other
// user can read the file before that.
bool OutputFile::create_temporary() {
    if (g_unnamed_temporaries) {
        fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // An unnamed file vanishes with its descriptor, so there is no name to register or
            // unlink.
            mode_ = Mode::Unnamed;
            return true;
        }
        // Only a file system (or kernel) without O_TMPFILE falls back.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name();
        // O_EXCL and O_NOFOLLOW make this fail rather than open a file or link that already has
        // the name.
        fd_ = ::openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
        if (fd_ >= 0) {
            temp_name_ = name;
            temp_slot_ = register_temporary(dir_fd_, name.c_str());
            mode_ = Mode::Named;
            return true;
        }
        // Only a taken name is worth another try; other errors would come back each time.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void OutputFile::fail(const Reason& why) {
    keep_reason(reason_, why);
}

// Descriptor paths, devices and FIFOs are written in Direct mode, all else goes through a
// temporary. A second call drops an output that was not committed and starts afresh. After false
// nothing stays open.
bool OutputFile::open() {
    discard();
    kept_existing_ = false;
    failed_ = false;
    reason_ = Reason();
    if (path_.empty()) {
        fail(Reason("cannot create an output with an empty name"));
        return false;
    }
    int stream_fd = -1;
    if (stream_descriptor(path_, stream_fd)) {
        // A stream is there already, so Existing::Keep refuses it like an existing file.
        if (existing_ == Existing::Keep) {
            kept_existing_ = true;
            fail(os_reason("cannot create %1: %2", path_, EEXIST));
            return false;
        }
        const int flags = ::fcntl(stream_fd, F_GETFL);
        // Found out now, since a spooled output would otherwise fail only at commit, after all of
        // it was produced.
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            fail(os_reason("cannot write to %1: %2", path_, EBADF));
            return false;
        }
        // The duplicate shares the offset and the append flag with the original, so output lands
        // where the shell pointed it, and closing it leaves the caller's stream open.
        fd_ = ::fcntl(stream_fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) {
            fail(os_reason("cannot write to %1: %2", path_, errno));
            return false;
        }
        mode_ = Mode::Direct;
        return start_spool();
    }

    struct stat st {};
    bool exists = ::stat(path_.c_str(), &st) == 0;
    // Only ENOENT means a new file, and a link that leads nowhere gives it too. Any other error
    // leaves unknown what is there, so the output is refused.
    if (!exists && errno != ENOENT) {
        fail(os_reason("cannot create %1: %2", path_, errno));
        return false;
    }
    // An early answer that saves the work. put_in_place() makes sure again at commit, as a file
    // may appear in between.
    if (exists && existing_ == Existing::Keep) {
        kept_existing_ = true;
        fail(os_reason("cannot create %1: %2", path_, EEXIST));
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        fail(os_reason("cannot create %1: %2", path_, EISDIR));
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: nothing to keep, written in place. With a
        // cancel signal a FIFO is opened without waiting for its reader
        // (ENXIO until one comes), so the wait can be ended.
        const int no_wait = cancel_ != nullptr ? O_NONBLOCK : 0;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | no_wait);
        while (fd_ < 0 && errno == ENXIO && cancel_ != nullptr) {
            // False ends the wait; ECANCELED then becomes the reason given below.
            if (!cancel_->pause(100)) {
                errno = ECANCELED;
                break;
            }
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | no_wait);
        }
        if (fd_ < 0) {
            fail(os_reason("cannot write to %1: %2", path_, errno));
            return false;
        }
        struct stat opened {};
        if (::fstat(fd_, &opened) == 0 && !S_ISREG(opened.st_mode)) {
            mode_ = Mode::Direct;
            return start_spool();
        }
        // It became a regular file meanwhile: replace it whole instead.
        ::close(fd_);
        fd_ = -1;
        // Looked at again because the owner and mode in `st` are what the replacement takes over
        // below.
        exists = ::stat(path_.c_str(), &st) == 0;
    }

    std::string target = path_;
    if (exists) {
        // Replace what a symbolic link points at, not the link itself.
        char resolved[PATH_MAX];
        if (::realpath(path_.c_str(), resolved) != nullptr)
            target = resolved;
    }
    // Held by descriptor, so the temporary and the target stay in this folder even if it is
    // renamed meanwhile. O_PATH needs no read permission on the folder.
    dir_fd_ = ::open(directory_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) {
        fail(os_reason("cannot create %1: %2", path_, errno));
        return false;
    }
    target_name_ = file_name_of(target);
    if (exists && !may_replace_existing(dir_fd_, target_name_, st)) {
        fail(os_reason("cannot replace %1: %2", path_, errno));
        discard();
        return false;
    }
    if (!create_temporary()) {
        fail(os_reason("cannot create %1: %2", path_, errno));
        discard();
        return false;
    }
    if (exists) {
        // The replacement belongs to whoever owned the file; when that
        // cannot be kept (another user's file), the file stays as it is.
        struct stat temp {};
        if (::fstat(fd_, &temp) != 0 || ((temp.st_uid != st.st_uid || temp.st_gid != st.st_gid) &&
                                         ::fchown(fd_, st.st_uid, st.st_gid) != 0)) {
            fail(os_reason("cannot replace %1: %2", path_, errno));
            discard();
            return false;
        }
    }
    // Set after the owner, because fchown() may clear the set-user-ID and set-group-ID bits. With
    // an access other than Normal the file gets 0600 even if the one it replaces was open to more
    // users.
    mode_t mode = 0600;
    if (access_ == FileAccess::Normal)
        mode = exists ? (st.st_mode & 07777) : default_file_mode();
    if (::fchmod(fd_, mode) != 0) {
        fail(os_reason("cannot create %1: %2", path_, errno));
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    return write_fully(data, size, nullptr);
}

// Every byte at the current offset, or at `*offset` (advanced) when given.
bool OutputFile::write_fully(const void* data, size_t size, uint64_t* offset) {
    // After one failure each later write is refused and commit() discards, so an output with a gap
    // is never put in place.
    if (fd_ < 0 || failed_)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n =
            offset != nullptr ? ::pwrite(fd_, p, size, off_t(*offset)) : ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat for ever, so it is reported as EIO.
        if (n <= 0) {
            fail(os_reason("cannot write %1: %2", path_, n < 0 ? errno : EIO));
            failed_ = true;
            return false;
        }
        p += n;
        size -= size_t(n);
        if (offset != nullptr)
            *offset += uint64_t(n);
    }
    return true;
}

// A direct output (a descriptor, a device, a FIFO) cannot be put in place
// whole: it is spooled to an unnamed file and sent on at commit, so a run
// that fails half-way leaves an SD card or a redirected file as it was. Only
// a character device that seeks (/dev/null) takes the bytes as they come.
bool OutputFile::start_spool() {
    struct stat st {};
    // fd_ stays the device and stream_fd_ stays -1, by which commit() knows that there is nothing
    // to send on.
    if (::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode) && ::lseek(fd_, 0, SEEK_CUR) >= 0)
        return true;
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    int spool = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Without O_TMPFILE a named file is made and unlinked at once, so this spool too vanishes with
    // its descriptor.
    if (spool < 0) {
        std::string name = folder + "/.varnolt-spool-XXXXXX";
        spool = ::mkostemp(name.data(), O_CLOEXEC);
        if (spool >= 0)
            ::unlink(name.c_str());
    }
    if (spool < 0) {
        fail(os_reason("cannot create a spool file in %1: %2", folder, errno));
        discard();
        return false;
    }
    // From here fd_ is the spool and stream_fd_ the real output. The write methods use fd_ in
    // every mode, so even an output to a pipe can be written at an offset.
    stream_fd_ = fd_;
    fd_ = spool;
    return true;
}

// A block device (an SD card) takes no more than it holds from where the
// output starts: a larger output is refused before a byte reaches it, so the
// card keeps what it had rather than a cut-off image.
bool OutputFile::device_has_room() {
    struct stat st {};
    // Only a block device has a fixed size to compare with; for other outputs the answer is yes.
    if (::fstat(stream_fd_, &st) != 0 || !S_ISBLK(st.st_mode))
        return true;
    uint64_t capacity = 0;
    if (::ioctl(stream_fd_, BLKGETSIZE64, &capacity) != 0) {
        fail(os_reason("cannot read the size of %1: %2", path_, errno));
        return false;
    }
    const off_t at = ::lseek(stream_fd_, 0, SEEK_CUR);
    // Moves the spool's offset, which does not matter: send_spool() keeps a position of its own.
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    if (at < 0 || size < 0) {
        fail(os_reason("cannot write %1: %2", path_, errno));
        return false;
    }
    // With a capacity of 1000 and a start at 600 there is room for 400 bytes, so an output of 401
    // is refused. A start past the end gives 0 rather than wrapping round.
    const uint64_t room = capacity > uint64_t(at) ? capacity - uint64_t(at) : 0;
    if (uint64_t(size) <= room)
        return true;
    if (at > 0)
        fail(Reason("%1 holds %2 bytes from offset %3, the output is %4 bytes",
                    {path_, std::to_string(room), std::to_string(at), std::to_string(size)}));
    else
        fail(Reason("%1 holds %2 bytes, the output is %3 bytes",
                    {path_, std::to_string(room), std::to_string(size)}));
    return false;
}

// Sends the spooled bytes on to the stream, from the spool's start.
bool OutputFile::send_spool() {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0)
        return false;
    off_t at = 0;
    while (at < end) {
        // sendfile() advances `at` itself and leaves the spool's offset alone, so a partial send
        // simply goes on from there.
        const ssize_t n = ::sendfile(stream_fd_, fd_, &at, size_t(end - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && cancel_ != nullptr) {
            // A FIFO opened O_NONBLOCK whose reader is not reading yet.
            if (cancel_->wait_for(stream_fd_, POLLOUT) != CancelSignal::Wait::Ready)
                return false;
            continue;
        }
        if (n > 0)
            continue;
        // 0 means the spool ended before `end`. EINVAL and ENOSYS mean that sendfile() does not
        // serve this pair, for example a stream opened for appending.
        if (n == 0 || (errno != EINVAL && errno != ENOSYS))
            return false;
        // No sendfile between these two: through a buffer.
        uint8_t buffer[64 * 1024];
        const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
        if (got <= 0)
            return false;
        // A pipe may take less than the whole buffer, so the rest is offered again.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(stream_fd_, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && errno == EAGAIN && cancel_ != nullptr) {
                if (cancel_->wait_for(stream_fd_, POLLOUT) != CancelSignal::Wait::Ready)
                    return false;
                continue;
            }
            if (put <= 0)
                return false;
            done += put;
        }
        // Moved on only after the whole buffer went out; the next round tries sendfile() again.
        at += got;
    }
    return true;
}

// pwrite() does not move the current offset, so a header can be filled in between two calls of
// write().
bool OutputFile::write_at(uint64_t offset, const void* data, size_t size) {
    return write_fully(data, size, &offset);
}

// Copies from the input's current offset to the current offset here. Both ways of copying advance
// the two offsets, so changing over half-way loses and repeats nothing. buffer_size must not be 0,
// or `count` would never go down. Each failure makes the output unusable. The reason for
// ReadFailed is in `in`, not here.
OutputFile::CopyStatus OutputFile::copy_from(InputFile& in, uint64_t count, uint8_t* buffer,
                                             size_t buffer_size) {
    if (fd_ < 0 || failed_)
        return CopyStatus::WriteFailed;
    if (!in.open()) {
        failed_ = true;
        return CopyStatus::ReadFailed;
    }
    bool in_kernel = true;
    while (count > 0) {
        if (in_kernel) {
            // At most 1 GiB per call, which fits size_t whatever `count` is.
            const size_t want = size_t(std::min<uint64_t>(count, uint64_t(1) << 30));
            const ssize_t n = ::copy_file_range(in.fd_, nullptr, fd_, nullptr, want, 0);
            if (n > 0) {
                count -= uint64_t(n);
                continue;
            }
            if (n == 0) {
                failed_ = true;
                return CopyStatus::ShortInput;
            }
            if (errno == EINTR)
                continue;
            // These errors say that the kernel will not copy between these two descriptors, such
            // as a pipe or an output opened for appending. The buffered way takes over and, if
            // something is really wrong, meets the error itself.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EBADF && errno != EPERM && errno != ETXTBSY) {
                fail(os_reason("cannot copy into %1: %2", path_, errno));
                failed_ = true;
                return CopyStatus::WriteFailed;
            }
            in_kernel = false;
        }
        size_t got = 0;
        const size_t want = size_t(std::min<uint64_t>(count, buffer_size));
        if (in.read_next(buffer, want, got) != ReadStatus::Ok) {
            failed_ = true;
            return CopyStatus::ReadFailed;
        }
        // write() has noted the reason and set failed_ already.
        if (got > 0 && !write(buffer, got))
            return CopyStatus::WriteFailed;
        if (got < want) {
            failed_ = true;
            return CopyStatus::ShortInput;
        }
        count -= got;
    }
    return CopyStatus::Ok;
}

// Links the unnamed temporary as `name` in the folder; a link never replaces,
// so an existing `name` makes it fail with EEXIST.
bool OutputFile::link_unnamed(const std::string& name) {
    // Following this /proc link leads to the open file itself, which has no other path.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // ENOENT can also mean that the target's folder is gone; only a missing /proc makes the other
    // way worth trying.
    if (errno != ENOENT || ::faccessat(AT_FDCWD, "/proc/self/fd", F_OK, 0) == 0)
        return false;
    // No /proc: only a privileged process can link by descriptor.
    return ::linkat(fd_, "", dir_fd_, name.c_str(), AT_EMPTY_PATH) == 0;
}

// On false, errno tells why, and a temporary that has a name is left for discard() to remove.
bool OutputFile::put_in_place() {
    const bool keep = existing_ == Existing::Keep;
    if (mode_ == Mode::Unnamed) {
        // One step is enough here: the link fails if the target exists, and otherwise the finished
        // file appears whole.
        if (keep)
            return link_unnamed(target_name_);
        // A name of its own first, then renamed over the target in one step.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = temporary_name();
            if (link_unnamed(name)) {
                // Noted at once, so that discard() removes the name if the rename below fails.
                temp_name_ = name;
                temp_slot_ = register_temporary(dir_fd_, name.c_str());
                break;
            }
            if (errno != EEXIST)
                return false;
        }
        if (temp_name_.empty())
            return false;
    }
    // The rename swaps old for new in one step: whoever opens the target gets the whole old file
    // or the whole new one.
    if (!keep)
        return ::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, target_name_.c_str()) == 0;
    if (::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, target_name_.c_str(), RENAME_NOREPLACE) ==
        0)
        return true;
    // Only a rename flag that is not supported leads on; EEXIST goes back to commit() as the
    // answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without the no-replace rename: a link cannot replace.
    if (::linkat(dir_fd_, temp_name_.c_str(), dir_fd_, target_name_.c_str(), 0) != 0)
        return false;
    ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
    return true;
}

// Ends the output whatever the result: after it the object is closed, and only open() makes it
// writable again.
bool OutputFile::commit() {
    if (fd_ < 0 || failed_) {
        discard();
        return false;
    }
    if (mode_ == Mode::Direct) {
        bool ok = stream_fd_ < 0 || (device_has_room() && send_spool());
        // device_has_room() may have given its own, more exact reason; the first one is kept, so
        // this one then has no effect.
        if (!ok)
            fail(os_reason("cannot write %1: %2", path_, errno));
        if (stream_fd_ >= 0) {
            ::close(fd_); // the spool
            fd_ = stream_fd_;
            stream_fd_ = -1;
        }
        // close() can be the first to report a write that failed late, so its result counts too.
        if (::close(fd_) != 0 && ok) {
            fail(os_reason("cannot write %1: %2", path_, errno));
            ok = false;
        }
        fd_ = -1;
        mode_ = Mode::Closed;
        return ok;
    }
    // The data must be on disk before the name points at it, or a crash could leave the target's
    // name on an empty or partial file.
    if (::fsync(fd_) != 0) {
        fail(os_reason("cannot write %1: %2", path_, errno));
        discard();
        return false;
    }
    // Closed first, so that an error from close() still stops the rename. An unnamed temporary has
    // to stay open, since link_unnamed() reaches it through its descriptor.
    if (mode_ == Mode::Named) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) {
            fail(os_reason("cannot write %1: %2", path_, errno));
            discard();
            return false;
        }
    }
    if (!put_in_place()) {
        // Saved before os_reason() and discard(), whose calls may change errno.
        const int err = errno;
        kept_existing_ = err == EEXIST && existing_ == Existing::Keep;
        fail(os_reason(kept_existing_ ? "cannot create %1: %2" : "cannot replace %1: %2", path_,
                       err));
        discard();
        return false;
    }
    // In place: the temporary's name, if it had one, is gone.
    temp_name_.clear();
    discard();
    return true;
}

WriteResult write_output(const std::string& path, const void* data, size_t size, FileAccess access,
                         Existing existing) {
    return write_output(path, {OutputPart{data, size}}, access, existing);
}

// The parts are written one after the other into one file, so a header and a body need not be
// joined in memory. Each early return destroys `out`, which drops the temporary.
WriteResult write_output(const std::string& path, std::initializer_list<OutputPart> parts,
                         FileAccess access, Existing existing) {
    OutputFile out(path, access, existing);
    if (!out.open())
        return {out.kept_existing() ? WriteStatus::Exists : WriteStatus::CreateFailed,
                out.reason()};
    for (const OutputPart& part : parts)
        if (!out.write(part.data, part.size))
            return {WriteStatus::WriteFailed, out.reason()};
    // Exists can come from here as well, when the file appeared after open() had found none.
    if (!out.commit())
        return {out.kept_existing() ? WriteStatus::Exists : WriteStatus::WriteFailed, out.reason()};
    return {};
}

// The status alone, for callers that do not show the reason.
WriteStatus write_file(const std::string& path, const void* data, size_t size, FileAccess access,
                       Existing existing) {
    return write_output(path, data, size, access, existing).status;
}

WriteStatus write_file(const std::string& path, std::initializer_list<OutputPart> parts,
                       FileAccess access, Existing existing) {
    return write_output(path, parts, access, existing).status;
}

} // namespace varnolt
