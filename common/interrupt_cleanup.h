#pragma once

// Named temporary files that an interrupted run must not leave behind. The
// output writer registers each named temporary while it exists; SIGINT,
// SIGTERM and SIGHUP then remove every registered one and end the process
// with the signal's default action. Unnamed temporaries (O_TMPFILE) need no
// registration: they vanish with the process, even after SIGKILL.
namespace varnolt {

// Installs the handlers; called once by each program's main. A signal that is
// ignored when the program starts (nohup) stays ignored.
void install_interrupt_cleanup();

// `name` inside the folder open as `dir_fd` (which must stay open until the
// temporary is forgotten). Returns a slot for forget_temporary(), or -1 when
// every slot is taken (the file is then not removed on a signal).
[[nodiscard]] int register_temporary(int dir_fd, const char* name);
// The same for a temporary folder of plain files: its files, then the folder.
[[nodiscard]] int register_temporary_folder(int dir_fd, const char* name);
void forget_temporary(int slot);

// Removes the files of the folder `name` inside `dir_fd`, then the folder;
// false (with errno) when it could not all go. Only plain files are
// expected: anything else stays and keeps the folder. Async-signal-safe.
bool remove_flat_folder(int dir_fd, const char* name);

} // namespace varnolt
