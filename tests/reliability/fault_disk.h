#pragma once

// Broken places to write to, for the fault tests: a disk that is full and a
// file size limit that stops a write part way.
#include "common/bytes.h"

#include <map>
#include <memory>
#include <string>

namespace varnolt::test {

// A small tmpfs in a private mount namespace of this process, so nothing
// outside the test sees it and it goes away with the process. Needs root (or
// CAP_SYS_ADMIN); available() tells whether this process can have one.
class SmallDisk {
  public:
    static bool available();
    SmallDisk();
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& path() const { return path_; }
    // Takes every free byte with a filler file; a later write fails ENOSPC.
    void fill();

  private:
    std::string path_;
};

// A block device over a file, as an SD card of the file's size (a whole
// number of 512-byte sectors): a loop device, detached when this goes away.
// Needs root and /dev/loop-control; unavailable() says why there is none.
class LoopDevice {
  public:
    // Empty when loop devices can be made here.
    static std::string unavailable();
    explicit LoopDevice(const std::string& backing_file);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return path_; }
    // Every byte the device holds, read through the device.
    Bytes contents() const;

  private:
    std::string path_;
    int fd_ = -1;
};

// file_sha256() of every entry of a folder, by name. Two equal snapshots
// mean nothing was added, removed or changed.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot snapshot(const std::string& folder);

} // namespace varnolt::test
