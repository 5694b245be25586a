/*
 * Takes a private copy of an input file into memory, so that the bytes later steps read are the
 * ones that were hashed, even if the file changes meanwhile. take() reads the source once, and
 * each chunk goes to the digest, the copy and, up to a limit, to bytes_. The copy is then sealed
 * and searched for a private key, and path_ names it through /proc/self/fd. That path works only
 * in this process and while fd_ is open, so the object has to outlive its users.
 */
#include "recipe/input_copy.h"

#include "common/json_writer.h"
#include "common/ossl.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varnolt::recipe {
namespace {

// Called once S_ISREG has failed. The last text covers the types that have no test here.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

bool is_base64_or_line_end(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=' || c == '\r' || c == '\n';
}

// A private key's PEM block: a BEGIN line whose label ends in "PRIVATE KEY",
// then (after any header lines) a body of Base64. A bare label, as a PEM
// parser compiled into a program carries, is not a key.
bool holds_private_key_block(const uint8_t* data, size_t size) {
    static const char kBegin[] = "-----BEGIN ";
    static const char kLabelEnd[] = "PRIVATE KEY-----";
    // The lengths leave out the terminating zero that sizeof counts, since memmem() must not look
    // for it.
    const size_t begin_len = sizeof kBegin - 1, label_end_len = sizeof kLabelEnd - 1;
    // The shortest private key in PEM (EC P-256) has well over 100 Base64
    // characters.
    const size_t min_body = 100;
    const uint8_t* end = data + size;
    for (const uint8_t* at = data; at < end;) {
        const void* found = ::memmem(at, size_t(end - at), kBegin, begin_len);
        if (found == nullptr)
            return false;
        const uint8_t* p = static_cast<const uint8_t*>(found) + begin_len;
        // Moves past this marker before any test, so each continue below goes on with the rest of
        // the data and the loop comes to its end.
        at = p;
        const uint8_t* line_end = p;
        // Looks at 80 characters at most, so binary data without line ends is not scanned to its
        // end for each marker.
        while (line_end < end && *line_end != '\n' && line_end - p < 80)
            ++line_end;
        const size_t line_len = size_t(line_end - p);
        std::string line(reinterpret_cast<const char*>(p), line_len);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Compares the end of the line, so "EC PRIVATE KEY-----" matches as well as the bare
        // label. "PUBLIC KEY-----" has 15 characters, fewer than the 16 needed, and is passed
        // over.
        if (line.size() < label_end_len ||
            line.compare(line.size() - label_end_len, label_end_len, kLabelEnd) != 0)
            continue;
        // Header lines ("Proc-Type: ...") and the blank line after them.
        const uint8_t* q = line_end < end ? line_end + 1 : end;
        for (;;) {
            const uint8_t* next = q;
            while (next < end && *next != '\n')
                ++next;
            // A colon is no Base64 character, so a line that has one is a header and not the body.
            // At the end of the data the line is empty, nothing is found, and the loop stops.
            if (std::memchr(q, ':', size_t(next - q)) == nullptr)
                break;
            q = next < end ? next + 1 : end;
            if (q < end && (*q == '\n' || *q == '\r')) {
                while (q < end && (*q == '\n' || *q == '\r'))
                    ++q;
                break;
            }
        }
        // Line ends are passed over but not counted. The dash that opens the END line is not
        // Base64 and stops the count.
        size_t body = 0;
        while (q < end && is_base64_or_line_end(*q)) {
            if (*q != '\r' && *q != '\n')
                ++body;
            ++q;
        }
        if (body >= min_body)
            return true;
    }
    return false;
}

struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

InputCopy::~InputCopy() {
    release();
}

InputCopy::InputCopy(InputCopy&& other) noexcept {
    *this = std::move(other);
}

InputCopy& InputCopy::operator=(InputCopy&& other) noexcept {
    // Assigning an object to itself must not reach release(), which would close the copy it is
    // meant to keep.
    if (this != &other) {
        release();
        // Leaves -1 in the other object, so its destructor does not close the descriptor that now
        // belongs here.
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
        sha256_hex_ = std::move(other.sha256_hex_);
        bytes_ = std::move(other.bytes_);
        kind_ = other.kind_;
        private_key_pem_ = other.private_key_pem_;
        reason_ = std::move(other.reason_);
    }
    return *this;
}

void InputCopy::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // The path is dropped along with the descriptor: the system may give the same number to
    // another file, and the old path would then lead there.
    path_.clear();
    sha256_hex_.clear();
    bytes_.clear();
    private_key_pem_ = false;
}

// The object can be used again, as an earlier copy is released first. On failure fd_ stays -1 and
// path_ empty, but bytes_ may already hold the start of the file, so callers must go by the
// status.
InputCopyStatus InputCopy::take(const std::string& path, uint64_t max_size, size_t keep) {
    release();
    size_ = 0;
    reason_ = Reason();
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0) {
        reason_ = os_reason("cannot open %1: %2", path, errno);
        return InputCopyStatus::OpenFailed;
    }
    Closer closer{in};
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        reason_ = os_reason("cannot look at %1: %2", path, errno);
        return InputCopyStatus::OpenFailed;
    }
    // Tested on the open descriptor, not on the path, so it is about the file that is read below.
    // The status and kind_ tell what was found; reason_ stays empty.
    if (!S_ISREG(st.st_mode)) {
        kind_ = kind_of(st.st_mode);
        return InputCopyStatus::NotRegular;
    }
    // Without MFD_ALLOW_SEALING the memory file could not be sealed further down.
    const int copy = ::memfd_create("varnolt-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) {
        reason_ = os_reason("cannot make an in-memory copy of %1: %2", path, errno);
        return InputCopyStatus::ReadFailed;
    }
    Closer copy_closer{copy};
    ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        reason_ = Reason("SHA-256 could not be set up");
        return InputCopyStatus::ReadFailed;
    }
    SecureBytes chunk(size_t(1) << 16);
    uint64_t size = 0;
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason_ = os_reason("cannot read %1: %2", path, errno);
            return InputCopyStatus::ReadFailed;
        }
        if (got == 0)
            break;
        size += uint64_t(got);
        // Counts the bytes really read, so a file that grows meanwhile is caught too. Exactly
        // max_size bytes are still accepted.
        if (size > max_size) {
            // Reading stops early, so the count may be far below the real size: for a file of 1
            // MiB and a limit of 4096, one chunk of at most 65536 bytes was read, and 1048576 is
            // reported.
            size_ = std::max(size, uint64_t(st.st_size));
            return InputCopyStatus::TooLarge;
        }
        if (EVP_DigestUpdate(ctx.get(), chunk.data(), size_t(got)) != 1) {
            reason_ = Reason("SHA-256 of %1 failed", {path});
            return InputCopyStatus::ReadFailed;
        }
        // A write may take fewer bytes than asked, so it goes on from where the last one stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(copy, chunk.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write that returns 0 sets no errno, so a full device is given as the cause.
                reason_ = os_reason("cannot copy %1: %2", path, put < 0 ? errno : ENOSPC);
                return InputCopyStatus::ReadFailed;
            }
            done += put;
        }
        if (bytes_.size() < keep) {
            // With keep at 100000 and full chunks, the first adds 65536 bytes, the second the
            // missing 34464, and later ones nothing.
            const size_t kept = std::min(keep - bytes_.size(), size_t(got));
            bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + kept);
        }
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        reason_ = Reason("SHA-256 of %1 failed", {path});
        return InputCopyStatus::ReadFailed;
    }
    // Sealed: the copy stays the bytes that were hashed.
    if (::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        reason_ = os_reason("cannot seal the in-memory copy of %1: %2", path, errno);
        return InputCopyStatus::ReadFailed;
    }
    // An empty file is left out because mmap() refuses a length of 0; private_key_pem_ is then
    // still false from release(). Searching the whole copy at once also finds a block that lies
    // across two chunks.
    if (size > 0) {
        void* mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, copy, 0);
        if (mapped == MAP_FAILED) {
            reason_ = os_reason("cannot look through %1: %2", path, errno);
            return InputCopyStatus::ReadFailed;
        }
        private_key_pem_ = holds_private_key_block(static_cast<const uint8_t*>(mapped), size);
        ::munmap(mapped, size_t(size));
    }
    // The results are set after the last step that can fail. The descriptor is taken out of
    // copy_closer, which would otherwise close it on return.
    size_ = size;
    sha256_hex_ = hex_lower(digest, length);
    fd_ = std::exchange(copy_closer.fd, -1);
    // Opening this path gives a new descriptor with its own position, so readers start at the
    // first byte although fd_ stands at the end after the writes.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    return InputCopyStatus::Ok;
}

} // namespace varnolt::recipe
