#pragma once

// The one place where the back-end reads whole files and writes outputs.
//
// Outputs that are regular files (or do not exist yet) are written to a
// temporary file in the same folder and renamed over the target once every
// byte is on disk, so a failed or short write never destroys what was there
// and never leaves a partial file. Anything else (a device node such as an SD
// card, a pipe) is opened and written directly.
#include "common/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt {

enum class ReadStatus {
    Ok,
    OpenFailed, // missing, unreadable, or a directory
    NoMemory,   // the buffer could not be allocated
    ReadFailed, // fewer bytes arrived than the file holds
};

// Reads the whole file into `out` (replacing its contents). `reserve_extra`
// bytes of capacity are kept free after the data, for callers that append.
[[nodiscard]] ReadStatus read_whole_file(const std::string& path, Bytes& out,
                                         size_t reserve_extra = 0);
[[nodiscard]] ReadStatus read_whole_file(const std::string& path, SecureBytes& out);

// True when both paths name one existing file (same device and inode), for
// refusing an output that would overwrite a private key being read.
[[nodiscard]] bool same_existing_file(const std::string& a, const std::string& b);

// Size of a file that can be opened for reading, or false.
[[nodiscard]] bool file_size(const std::string& path, uint64_t& size);

enum class FileAccess {
    Normal, // as a fresh file would get it; an existing file keeps its mode
    Secret, // owner read/write only (0600): key material
};

enum class WriteStatus {
    Ok,
    CreateFailed, // the output (or its temporary) could not be created
    WriteFailed,  // fewer bytes were written, or they could not be committed
};

// An output being written. Nothing is visible at the path until commit()
// succeeds (for regular files); destroying it uncommitted discards the work.
class OutputFile {
  public:
    explicit OutputFile(std::string path, FileAccess access = FileAccess::Normal);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    [[nodiscard]] bool open();
    [[nodiscard]] bool write(const void* data, size_t size);
    [[nodiscard]] bool commit();

  private:
    void discard();

    std::string path_;
    std::string temp_path_; // empty when writing the target directly
    FileAccess access_;
    int fd_ = -1;
    bool failed_ = false;
};

// open(), one write() and commit() in one call.
[[nodiscard]] WriteStatus write_file(const std::string& path, const void* data, size_t size,
                                     FileAccess access = FileAccess::Normal);

} // namespace varnolt
