#pragma once

// The one place where the back-end reads whole files and writes outputs.
//
// Inputs are read up to a maximum that belongs to their format (InputLimit,
// defined beside each format); one byte more and the read stops with
// TooLarge. Only the bytes that arrive decide, never the size the file system
// states, so pipes, /dev/fd/N and /proc files are inputs like any other.
//
// Outputs:
// - A regular file, or a path that does not exist yet, is written to a
//   temporary in the same folder and put in place once every byte is on disk,
//   so a failed, short or interrupted write never destroys what was there and
//   never leaves a partial file. The temporary has no name (O_TMPFILE) where
//   the file system allows; elsewhere it is a short ".varnolt-XXXXXXXX" that
//   SIGINT and SIGTERM remove (common/interrupt_cleanup.h).
// - An existing file is replaced only when the user could open it for
//   writing; a file without any write permission bit is refused even for
//   root, as careful tools do. The replacement keeps the file's owner and
//   group (a file whose owner cannot be kept is refused) and, for Normal
//   outputs, its mode.
// - Existing::Keep never replaces anything, not even a file that appears
//   while the output is being written: the finished temporary is linked into
//   place without replacing, so of two runs at once exactly one wins.
// - Through a symbolic link, the file it points at is replaced; the link
//   stays.
// - /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N and /proc/self/fd/N (or
//   /proc/<own pid>/fd/N) are written through the descriptor already open:
//   at its offset, in its append mode, with no truncation and no rename.
// - Anything else that is not a regular file (a device such as an SD card, a
//   FIFO) is opened and written in place, without truncation.
// - Both kinds are spooled to an unnamed file in $TMPDIR (or /tmp) and
//   written at commit, so a run that fails half-way writes nothing to them;
//   only a character device that seeks (/dev/null) is written as it goes.
//   A block device smaller than the output is refused at commit with both
//   sizes, before anything is written to it.
//
// A whole folder of outputs is replaced by the same rules in
// common/staged_folder.h.
//
// Every failure gives its reason (common/reason.h), naming the path with the
// operating system's words: InputFile and OutputFile keep the first in
// reason(), the one-call functions return it beside their status.
#include "common/bytes.h"
#include "common/reason.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace varnolt {

class CancelSignal; // common/cancel_signal.h

// The most bytes an input of one format may hold, and what that format is
// called in "PATH: larger than MAX bytes, not WHAT".
struct InputLimit {
    uint64_t max;
    const char* what; // "an AES key"
};

enum class ReadStatus {
    Ok,
    OpenFailed, // missing, unreadable, or a directory
    NoMemory,   // the buffer could not be allocated
    ReadFailed, // the read itself failed
    TooLarge,   // more than the limit's bytes arrived
};

// What a path names, for inputs that must be regular files.
enum class FileKind {
    Regular,
    Missing,    // nothing at the path
    Unreadable, // there, but it could not be looked at or opened (the reason given)
    Folder,
    Fifo,
    Device,
    Socket,
};

// What is at `path`, following symbolic links, without opening it; for
// Unreadable, `why` gets the reason (unless it holds one already).
[[nodiscard]] FileKind file_kind(const std::string& path, Reason& why);
// The same, for a caller that needs no reason.
[[nodiscard]] FileKind file_kind(const std::string& path);

// "a folder", "a FIFO", "a device", "a socket"; empty for the other kinds.
[[nodiscard]] const char* file_kind_name(FileKind kind);

// An input opened once and read once, for operations that open all their
// inputs before reading any.
class InputFile {
  public:
    explicit InputFile(std::string path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Before open(): the open does not wait for a FIFO's writer and every
    // read waits in poll() until bytes come or `cancel` fires (the read then
    // fails with ECANCELED). For a caller off the window's thread.
    void wait_with(const CancelSignal& cancel) { cancel_ = &cancel; }
    [[nodiscard]] bool open(); // false for a missing file or a directory
    // For an input that must be a regular file (a settings file): anything
    // else is refused before it is opened, and the open itself does not wait
    // (O_NONBLOCK), so a FIFO put there meanwhile is refused too instead of
    // hanging until a writer comes. Regular once it is open; any other kind
    // leaves the input closed, with the reason in reason().
    [[nodiscard]] FileKind open_regular();
    // Reads to the end (opening first if needed), replacing `out`.
    // `reserve_extra` bytes of capacity are kept free after the data, for
    // callers that append.
    [[nodiscard]] ReadStatus read(Bytes& out, const InputLimit& limit, size_t reserve_extra = 0);
    [[nodiscard]] ReadStatus read(SecureBytes& out, const InputLimit& limit);
    // The first `count` bytes, or fewer when the input ends sooner; the rest
    // is never read.
    [[nodiscard]] ReadStatus read_prefix(Bytes& out, size_t count);
    [[nodiscard]] ReadStatus read_prefix(SecureBytes& out, size_t count);

    // Streaming: the next bytes of the input, up to `size`, into `dst`.
    // `got` is below `size` only at the end of the input. ReadFailed gives
    // the OS reason in reason().
    [[nodiscard]] ReadStatus read_next(uint8_t* dst, size_t size, size_t& got);
    // The size the file system states, for a regular file; false for a pipe
    // or a device. Only a hint: the reads decide.
    [[nodiscard]] bool regular_size(uint64_t& size) const;

    // Why the first failure happened (the open, or a read), naming the path;
    // empty while none did.
    [[nodiscard]] const Reason& reason() const { return reason_; }

  private:
    friend class OutputFile; // copies between descriptors
    void fail(const Reason& why);
    std::string path_;
    Reason reason_;
    int fd_ = -1;
    const CancelSignal* cancel_ = nullptr;
};

// The size of the one buffer a streaming operation reuses for its chunks.
inline constexpr size_t kStreamChunkSize = size_t(1) << 20;

// The buffer for streaming `total` bytes: one chunk, or the whole input when
// that is smaller, so a small image costs a small buffer (a chunk-sized
// allocation per call costs more than reading a few kilobytes). At least one
// byte, for the read that shows an input is longer than it should be.
[[nodiscard]] constexpr size_t stream_buffer_size(uint64_t total) {
    return total >= kStreamChunkSize ? kStreamChunkSize : total > 0 ? size_t(total) : 1;
}

// A whole input read in one call, or its first `count` bytes: the status and
// why it failed, naming the path.
struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    Reason reason; // empty when Ok
};
[[nodiscard]] ReadResult read_input(const std::string& path, Bytes& out, const InputLimit& limit,
                                    size_t reserve_extra = 0);
[[nodiscard]] ReadResult read_input(const std::string& path, SecureBytes& out,
                                    const InputLimit& limit);
[[nodiscard]] ReadResult read_input_prefix(const std::string& path, SecureBytes& out, size_t count);

// The same, for a caller that needs no reason (a test's fixture).
[[nodiscard]] ReadStatus read_whole_file(const std::string& path, Bytes& out,
                                         const InputLimit& limit, size_t reserve_extra = 0);
[[nodiscard]] ReadStatus read_whole_file(const std::string& path, SecureBytes& out,
                                         const InputLimit& limit);
[[nodiscard]] ReadStatus read_file_prefix(const std::string& path, SecureBytes& out, size_t count);

// The folder part of a path ("." for a bare name, "/" at the root) and the
// name after its last slash.
[[nodiscard]] std::string directory_of(const std::string& path);
[[nodiscard]] std::string file_name_of(const std::string& path);

// The path with every link, "." and ".." resolved, or empty when it does not
// exist.
[[nodiscard]] std::string canonical_path(const std::string& path);
// True when `path` is `folder` or lies below it (both canonical).
[[nodiscard]] bool path_within(const std::string& path, const std::string& folder);
// True when the canonical path lies in /dev, /proc or /sys: the system's own
// files, where no output folder belongs and no recipe has its folder.
[[nodiscard]] bool in_system_folder(const std::string& canonical);

// The process's file creation mask.
[[nodiscard]] mode_t current_umask();

// May the user replace (or remove) the existing `name` in the folder open as
// `dir_fd`, whose stat is `st`? Only when they could open it for writing and
// it has a write permission bit: root passes every access check, yet a file
// nobody may write is meant to stay. Sets errno when not.
[[nodiscard]] bool may_replace_existing(int dir_fd, const std::string& name, const struct stat& st);

// True when both paths name one existing file (same device and inode), for
// refusing an output that would overwrite a private key being read.
[[nodiscard]] bool same_existing_file(const std::string& a, const std::string& b);

enum class FileAccess {
    Normal, // as a fresh file would get it; an existing file keeps its mode
    Secret, // owner read/write only (0600): key material
};

// What happens to a file already at the output path.
enum class Existing {
    Replace, // replaced whole (the window's save dialog has asked)
    Keep,    // kept: the output fails, nothing is written
};

enum class WriteStatus {
    Ok,
    CreateFailed, // the output (or its temporary) could not be created, or may not be replaced
    WriteFailed,  // fewer bytes were written, or they could not be committed
    Exists,       // Existing::Keep and the path exists
};

// An output being written. Nothing is visible at the path until commit()
// succeeds (for regular files); destroying it uncommitted discards the work.
class OutputFile {
  public:
    explicit OutputFile(std::string path, FileAccess access = FileAccess::Normal,
                        Existing existing = Existing::Replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Before open(): a FIFO's open waits for its reader, and the sending
    // for room in the pipe, only until `cancel` fires (ECANCELED then).
    void wait_with(const CancelSignal& cancel) { cancel_ = &cancel; }
    [[nodiscard]] bool open();
    [[nodiscard]] bool write(const void* data, size_t size);
    // Writes over bytes already written (header fields that depend on the
    // whole file), `offset` counted from the output's start. It never moves
    // where write() continues.
    [[nodiscard]] bool write_at(uint64_t offset, const void* data, size_t size);
    // Appends the next `count` bytes of `in`, in the kernel where both ends
    // allow (copy_file_range), else through `buffer`. A shorter input is
    // CopyStatus::ShortInput and the output is failed.
    enum class CopyStatus { Ok, ShortInput, ReadFailed, WriteFailed };
    [[nodiscard]] CopyStatus copy_from(InputFile& in, uint64_t count, uint8_t* buffer,
                                       size_t buffer_size);
    [[nodiscard]] bool commit();
    // After a failed open() or commit(): the path existed and Existing::Keep
    // kept it.
    [[nodiscard]] bool kept_existing() const { return kept_existing_; }
    // Why the first failure since open() happened, naming the path with the
    // system's words; empty while none did.
    [[nodiscard]] const Reason& reason() const { return reason_; }

  private:
    enum class Mode { Closed, Direct, Unnamed, Named };
    void fail(const Reason& why);
    void discard();
    bool create_temporary();
    bool link_unnamed(const std::string& name);
    bool put_in_place();
    bool write_fully(const void* data, size_t size, uint64_t* offset);
    bool start_spool();
    bool device_has_room();
    bool send_spool();

    std::string path_;        // as given, for messages
    std::string target_name_; // the file's name in dir_fd_
    std::string temp_name_;   // a named temporary in dir_fd_
    FileAccess access_;
    Existing existing_;
    Mode mode_ = Mode::Closed;
    int fd_ = -1;
    int dir_fd_ = -1;
    int temp_slot_ = -1;
    int stream_fd_ = -1; // a spooled output's real descriptor
    bool failed_ = false;
    bool kept_existing_ = false;
    Reason reason_;
    const CancelSignal* cancel_ = nullptr;
};

// The status of an output written in one call, and why it failed.
struct WriteResult {
    WriteStatus status = WriteStatus::Ok;
    Reason reason; // empty when Ok
};

// open(), one write() and commit() in one call.
[[nodiscard]] WriteResult write_output(const std::string& path, const void* data, size_t size,
                                       FileAccess access = FileAccess::Normal,
                                       Existing existing = Existing::Replace);

// The same with the output's bytes in parts, written in order.
struct OutputPart {
    const void* data;
    size_t size;
};
[[nodiscard]] WriteResult write_output(const std::string& path,
                                       std::initializer_list<OutputPart> parts,
                                       FileAccess access = FileAccess::Normal,
                                       Existing existing = Existing::Replace);

// write_output, for a caller that needs no reason (a test's fixture).
[[nodiscard]] WriteStatus write_file(const std::string& path, const void* data, size_t size,
                                     FileAccess access = FileAccess::Normal,
                                     Existing existing = Existing::Replace);
[[nodiscard]] WriteStatus write_file(const std::string& path,
                                     std::initializer_list<OutputPart> parts,
                                     FileAccess access = FileAccess::Normal,
                                     Existing existing = Existing::Replace);

// For tests: false makes every temporary a named one, as on a file system
// without O_TMPFILE.
void use_unnamed_temporaries(bool enabled);

} // namespace varnolt
