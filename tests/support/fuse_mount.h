#pragma once

// A FUSE file system for tests: a folder seen through bindfs, as on a mount
// whose renames take no flags (FUSE, NFS, SMB). Mounted in a private mount
// namespace of this process, so nothing outside the test sees it, and
// unmounted when the object goes (bindfs also ends with the test process).
#include <string>

namespace varnolt::test {

class FuseMount {
  public:
    // Why no FUSE mount can be made here, or empty when one can.
    static std::string unavailable();
    FuseMount(); // throws when unavailable()
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // The mounted folder; its files are kept in a plain folder behind it.
    const std::string& path() const { return mount_; }

  private:
    std::string source_, mount_;
    int pid_ = -1;
};

} // namespace varnolt::test
