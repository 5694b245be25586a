#pragma once

// The one place where the back-end replaces a whole folder of outputs.
//
// The new folder is made whole in a hidden temporary beside the target
// (".NAME.varnolt-XXXXXX") and put in its place only by commit(); nothing
// of it is visible at the target before.
//
// - check() looks at the target. A target that does not exist is made new.
//   An existing one is replaced only when it is a folder (not a symbolic
//   link) that holds nothing but regular files with the allowed names, and
//   only by the rules for replacing a file (common/file_io.h): the user could
//   write to the folder and to each of its files, each has a write
//   permission bit (refused even for root), and the new folder can be given
//   the old one's owner and group. It keeps them and the old folder's mode;
//   a new folder gets the mode a fresh folder would.
// - commit() looks again just before the swap: the target must be the same
//   folder (device and inode, owner and mode) holding exactly the entries
//   check() saw (names, inodes, sizes, modes, modification times), or absent
//   still when it was absent. Anything else is Changed: the new folder is
//   discarded and the target left as it is. The two folders then trade
//   places in one step (renameat2 RENAME_EXCHANGE; RENAME_NOREPLACE for a
//   new folder), and the old one is looked at once more under the
//   temporary's name: if something appeared in it meanwhile, they trade back
//   and the commit is Changed. Only the entries check() saw are removed.
// - Where the file system has no renameat2 flags (FUSE, NFS, SMB), the old
//   folder is renamed aside to a hidden name, the new one renamed in, and on
//   any failure the old one put back. A new folder is checked absent, then
//   renamed in: an empty folder made in that moment is replaced.
// - SIGINT, SIGTERM and SIGHUP remove the temporary while it is written
//   (common/interrupt_cleanup.h) and wait while commit() swaps.
// - No hidden folder is left once the object is gone: a folder that cannot
//   be removed is renamed to a visible "NAME.varnolt-old-XXXXXX" (or kept
//   under its hidden name when even that fails), and leftover() names it.
// - A process killed outright (SIGKILL, the OOM killer, a power cut) cannot
//   remove its temporary. While the temporary exists its owner holds an
//   flock on a lock file in it that names the target (and the host); commit()
//   empties and unlinks the file just before the swap. create() first removes the temporaries of
//   the same target whose lock nobody holds (the kernel drops it with the
//   dead process) and that hold nothing but the allowed names and the output
//   writer's temporaries; removed() names them. Anything else beside the
//   target (a live build's temporary, an old folder set aside by plain
//   renames, a visible "varnolt-old" folder, a look-alike) is left alone.
//
// reason() tells every failure, naming the target (common/reason.h).
#include "common/reason.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace varnolt {

enum class StagedStatus {
    Ok,
    // check()
    BadName,          // the target's last part is empty, "." or ".."
    NoParent,         // the folder that is to hold the target does not exist
    LookFailed,       // the target could not be looked at (error())
    IsSymlink,        // the target is a symbolic link
    NotAFolder,       // the target exists and is not a folder
    ReadFailed,       // the target's entries could not be read (error())
    Foreign,          // it holds entry(), which is not an allowed regular file
    NotWritable,      // the folder may not be replaced (error())
    EntryNotWritable, // it holds entry(), which may not be replaced (error())
    OwnerNotKept,     // the new folder cannot have the old one's owner and group
    // create(), commit()
    CreateFailed, // the temporary could not be made or prepared
    Changed,      // the target changed since check(); it is left as it is
    MoveFailed,   // the swap failed; the target is as it was
};

class StagedFolder {
  public:
    // `path`: the target folder.
    explicit StagedFolder(std::string path);
    ~StagedFolder(); // discards what was not committed
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // `allowed`: the names an old folder may hold to be replaced.
    [[nodiscard]] StagedStatus check(const std::vector<std::string>& allowed);
    // After a check() that was Ok: the target exists and will be replaced.
    [[nodiscard]] bool replacing() const { return replacing_; }
    // Makes the temporary, after a check() that was Ok, having removed the
    // temporaries that dead processes left for the same target.
    [[nodiscard]] StagedStatus create();
    // The temporary to write into.
    [[nodiscard]] const std::string& path() const { return temp_path_; }
    [[nodiscard]] StagedStatus commit();
    // Removes the temporary; false when it had to be kept (leftover()).
    bool discard();

    [[nodiscard]] const std::string& entry() const { return entry_; }
    [[nodiscard]] int error() const { return error_; }
    // Why the last check(), create() or commit() failed; empty after success.
    [[nodiscard]] const Reason& reason() const { return reason_; }
    // A folder left behind (the old one after a commit, or the temporary),
    // with a sentence on it in note(); empty when nothing was left.
    [[nodiscard]] const std::string& leftover() const { return leftover_; }
    [[nodiscard]] const std::string& note() const { return note_; }
    // The dead processes' temporaries create() removed, as paths.
    [[nodiscard]] const std::vector<std::string>& removed() const { return removed_; }

    // What check() saw of one entry, and of the target itself.
    struct Entry {
        std::string name;
        bool regular = false;
        ino_t ino = 0;
        off_t size = 0;
        mode_t mode = 0;
        struct timespec mtime {};
    };
    struct State {
        dev_t dev = 0;
        ino_t ino = 0;
        mode_t mode = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<Entry> entries; // sorted by name
    };
    // After a check() that was Ok and is replacing(): what it saw.
    [[nodiscard]] const State& seen() const { return state_; }

  private:
    StagedStatus fail(StagedStatus status, Reason reason, int error = 0);
    StagedStatus look(const std::string& name, State& state);
    std::string changed_since_check(const std::string& name);
    bool swap(std::string& old_at);
    bool swap_back(const std::string& old_at);
    bool remove_old(const std::string& name);
    void keep_visible(const std::string& name, const std::string& why);
    void lock_temporary();
    void remove_dead_temporaries();
    bool dead_and_ours(int folder_fd, std::vector<std::string>& names);
    void close_lock();

    std::string path_, parent_, name_;
    std::string temp_path_, temp_name_;
    int parent_fd_ = -1;
    int cleanup_slot_ = -1;
    int lock_fd_ = -1; // the lock file in the temporary, flocked while it exists
    std::vector<std::string> allowed_, removed_;
    bool checked_ = false;
    bool replacing_ = false;
    State state_;
    std::string entry_, leftover_, note_;
    Reason reason_;
    int error_ = 0;
};

// For tests: false makes every commit take the way of a file system without
// renameat2's flags.
void use_folder_exchange(bool enabled);
// For tests: called right after the swap with the old folder's path, in the
// last moment another program could still write into it. Empty: none.
void on_folder_swapped(std::function<void(const std::string& old_folder)> hook);

} // namespace varnolt
