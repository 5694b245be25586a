#pragma once

// The exit statuses of varnolt-cli besides a back-end failure, which exits
// with its code negated (1 to 8).
namespace varnolt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // a file could not be read or written
inline constexpr int kExitUsage = 64;   // unknown command or option, wrong argument count
inline constexpr int kExitRefused = 65; // a refused argument or settings value
inline constexpr int kExitIoError = 74; // standard output could not be written (EX_IOERR)

} // namespace varnolt::cli
