#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace base {

/// The machine's memory in kB, as "/proc/meminfo" gives it. All zero when it could not be read.
struct MemInfo {
  std::uint64_t total;         ///< MemTotal
  std::uint64_t free;          ///< MemFree + Buffers
  std::uint64_t cached;        ///< Cached
  std::uint64_t swapTotal;     ///< SwapTotal
  std::uint64_t swapFree;      ///< SwapFree
  std::uint64_t totalWithSwap; ///< total + swapTotal
  std::uint64_t freeWithSwap;  ///< free (with buffers) + swapFree
};

/// The process's own sizes and times.
struct ProcessStat {
  std::uint64_t virtualKB;   ///< virtual size
  std::uint64_t residentKB;  ///< resident set
  std::uint64_t swappedKB;   ///< swapped pages of the process and its children
  std::uint64_t userMs;      ///< user time, own plus waited-for children
  std::uint64_t systemMs;    ///< system time, own plus children
  std::uint64_t timeOfDayMs; ///< time of day since the epoch
};

/// Reads "/proc/meminfo". Every figure is 0 when the file cannot be opened or lacks one of
/// MemTotal, MemFree, Buffers, Cached, SwapTotal, SwapFree (expected in this order). Units "B",
/// "mB" and "gB" (any case) are converted to kB. Never throws.
void readMemInfo(MemInfo &info);
/// The same from a file of that format.
void readMemInfo(const char *path, MemInfo &info);

/// Caches the milliseconds per clock tick and the page size. `readProcessStat` does this itself
/// when nobody has yet.
void cacheSystemUnits();

/// Reads "/proc/self/stat". The time of day is always taken; the sizes and times stay as they
/// were when the file cannot be opened or is malformed. Fields are counted after the last ")",
/// so a process name with spaces or parentheses does not shift them. Never throws.
void readProcessStat(ProcessStat &stat);
/// The same from a file of that format.
void readProcessStat(const char *path, ProcessStat &stat);

/// Time of day in milliseconds since the epoch, the clock of `ProcessStat::timeOfDayMs`. Cheap:
/// reads no file.
std::uint64_t timeOfDayMs() noexcept;

/// Processor time of the process in seconds (clock()).
double processSeconds();

/// Length of a NUL-terminated text.
std::size_t textLength(const char *text) noexcept;

/// Skips `skip` space-separated fields of `file`, then reads the next field (characters below 128,
/// at most size - 1 of them) into `buffer`, NUL-terminated. Returns the character that ended the
/// field (EOF at the end of the file).
int readStatField(std::FILE *file, int skip, char *buffer, std::size_t size);

} // namespace base
