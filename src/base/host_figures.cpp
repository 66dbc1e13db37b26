/*
 * Gathers clock, memory and process figures from the host, mostly by parsing the text files under
 * /proc. Memory figures are matched by key name, process figures by field position, and both end
 * up in kB or milliseconds. The tick length and page size needed for the process figures are kept
 * in two file-wide variables, filled on first use. A failed read of the memory file leaves zeros,
 * while a failed read of the process file keeps the earlier figures.
 */
#include "base/host_figures.h"

#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <strings.h>

namespace base {

namespace {

// Zero in either unit means not known yet and makes readProcessStat query the system again.
std::uint64_t msPerTick = 0;
std::uint64_t pageSize = 0;

/// Owns a C stream for the length of one read.
struct FileCloser {
  void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};

std::uint64_t nonNegative(long long value) noexcept {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

/// One "/proc/meminfo" value in kB: the digits after the ':' and the unit after them.
std::uint64_t memInfoValue(const char *afterColon) noexcept {
  const char *p = afterColon;
  // Stops at the first digit, so blanks and even a minus sign before the number are passed over.
  while (*p != '\0' && !std::isdigit(static_cast<unsigned char>(*p))) {
    ++p;
  }
  char *end = nullptr;
  std::uint64_t value = nonNegative(std::strtoll(p, &end, 10));
  p = end;
  while (*p == ' ' || *p == '\t') {
    ++p;
  }
  // The rest of the line is the unit. "kB" matches none of the cases below, so a value already in
  // kB stays as it is.
  std::string unit(p, std::strcspn(p, "\r\n"));
  if (strcasecmp(unit.c_str(), "b") == 0) {
    value >>= 10;
  } else if (strcasecmp(unit.c_str(), "mb") == 0) {
    value *= 1024;
  } else if (strcasecmp(unit.c_str(), "gb") == 0) {
    value *= 1048576;
  }
  return value;
}

} // namespace

std::uint64_t timeOfDayMs() noexcept {
  timeval now{};
  gettimeofday(&now, nullptr);
  // Microseconds are cut, not rounded: 12 s and 345678 us give 12345 ms.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_usec) / 1000;
}

void readMemInfo(MemInfo &info) { readMemInfo("/proc/meminfo", info); }

void readMemInfo(const char *path, MemInfo &info) {
  info = MemInfo{};
  std::FILE *raw = std::fopen(path, "r");
  if (raw == nullptr) {
    return;
  }
  std::unique_ptr<std::FILE, FileCloser> file(raw);
  static const char *const kKeys[] = {"MemTotal", "MemFree",   "Buffers",
                                      "Cached",   "SwapTotal", "SwapFree"};
  constexpr int kKeyCount = 6;
  int found = 0;
  char line[256];
  // A line without a colon or with an unlisted key is passed over; reading stops as soon as six
  // keys are found.
  while (found < kKeyCount && std::fgets(line, sizeof line, file.get()) != nullptr) {
    char *colon = std::strchr(line, ':');
    if (colon == nullptr) {
      continue;
    }
    *colon = '\0';
    // The search starts at the number of keys already found, which relies on the file listing them
    // in the order of kKeys. The whole name must match, so "SwapCached" is not taken for "Cached".
    for (int j = found; j < kKeyCount; ++j) {
      if (std::strcmp(line, kKeys[j]) != 0) {
        continue;
      }
      const std::uint64_t value = memInfoValue(colon + 1);
      switch (j) {
      case 0:
        info.total = value;
        break;
      case 1:
        info.free = value;
        break;
      case 2:
        // Buffers count as free memory. They are added to the MemFree value, which is assigned and
        // so has to come first.
        info.free += value;
        break;
      case 3:
        info.cached = value;
        break;
      case 4:
        info.swapTotal = value;
        break;
      default:
        info.swapFree = value;
        break;
      }
      ++found;
      break;
    }
  }
  // An incomplete set is dropped as a whole, so that the sums below are not formed from partial
  // figures.
  if (found < kKeyCount) {
    info = MemInfo{};
    return;
  }
  info.totalWithSwap = info.total + info.swapTotal;
  info.freeWithSwap = info.free + info.swapFree;
}

void cacheSystemUnits() {
  const long ticks = sysconf(_SC_CLK_TCK);
  const long page = sysconf(_SC_PAGESIZE);
  // At 100 ticks per second a tick is 10 ms; the division is a whole-number one.
  msPerTick = ticks > 0 ? static_cast<std::uint64_t>(1000 / ticks) : 0;
  pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 0;
}

// Skips `skip` space-separated fields and copies the next one, cut to fit the buffer. The returned
// character is the one that stopped the copy: a space, newline or EOF marks a complete field,
// anything else a field that was too long or not ASCII. That character is already consumed, so the
// next call starts right behind it.
int readStatField(std::FILE *file, int skip, char *buffer, std::size_t size) {
  int c = std::fgetc(file);
  for (;;) {
    while (c == ' ') {
      c = std::fgetc(file);
    }
    if (skip == 0 || c == EOF) {
      break;
    }
    while (c != ' ' && c != EOF) {
      c = std::fgetc(file);
    }
    --skip;
  }
  std::size_t length = 0;
  while (c != EOF && c != ' ' && c != '\n' && c >= 0 && c < 128 && length + 1 < size) {
    buffer[length++] = static_cast<char>(c);
    c = std::fgetc(file);
  }
  if (size > 0) {
    buffer[length] = '\0';
  }
  return c;
}

void readProcessStat(ProcessStat &stat) { readProcessStat("/proc/self/stat", stat); }

void readProcessStat(const char *path, ProcessStat &stat) {
  // Set before anything can fail, so the time is fresh even when the other figures stay old.
  stat.timeOfDayMs = timeOfDayMs();
  if (msPerTick == 0 || pageSize == 0) {
    cacheSystemUnits();
  }
  std::FILE *raw = std::fopen(path, "r");
  if (raw == nullptr) {
    return;
  }
  std::string text;
  {
    std::unique_ptr<std::FILE, FileCloser> file(raw);
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
      text.append(chunk, n);
    }
  }
  // Field 2 is the name in parentheses and may itself hold spaces and ")": fields 3 onwards
  // start after the last ")".
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return;
  }
  std::string rest = text.substr(close + 1);
  // The stream reads directly from the buffer of rest, which must therefore outlive it; closer is
  // declared later and so is destroyed first.
  std::FILE *fields = fmemopen(rest.data(), rest.size(), "r");
  if (fields == nullptr) {
    return;
  }
  std::unique_ptr<std::FILE, FileCloser> closer(fields);

  // (fields to skip, field number) for the ten figures used, counting the state as field 3.
  struct Wanted {
    int skip;
    int field;
  };
  // Each skip counts from the field after the last one read: 11 skips fields 3 to 13 to reach 14,
  // and after 17 a skip of 5 passes 18 to 22 to reach 23.
  static const Wanted kWanted[] = {{11, 14}, {0, 15}, {0, 16},  {0, 17},
                                   {5, 23},  {0, 24}, {11, 36}, {0, 37}};
  // Indexed by field number, with 37 the highest, hence 38 entries.
  long long value[38] = {};
  char buffer[64];
  for (const Wanted &w : kWanted) {
    const int ended = readStatField(fields, w.skip, buffer, sizeof buffer);
    if (buffer[0] == '\0' || (ended != ' ' && ended != '\n' && ended != EOF)) {
      return; // malformed: keep the old figures
    }
    value[w.field] = std::strtoll(buffer, nullptr, 10);
  }
  // Fields 16 and 17 are the times of waited-for children, added to the process's own.
  const std::uint64_t userTicks = nonNegative(value[14]) + nonNegative(value[16]);
  const std::uint64_t systemTicks = nonNegative(value[15]) + nonNegative(value[17]);
  stat.userMs = userTicks * msPerTick;
  stat.systemMs = systemTicks * msPerTick;
  stat.virtualKB = nonNegative(value[23]) >> 10;
  // Resident size is counted in pages: 300 pages of 4096 bytes give 1200 kB. Field 23 above is
  // already in bytes.
  stat.residentKB = (nonNegative(value[24]) * pageSize) >> 10;
  stat.swappedKB = ((nonNegative(value[36]) + nonNegative(value[37])) * pageSize) >> 10;
}

// Processor time, not elapsed time; POSIX fixes the clock() unit at one millionth of a second.
double processSeconds() { return static_cast<double>(std::clock()) / 1e6; }

std::size_t textLength(const char *text) noexcept { return std::strlen(text); }

} // namespace base
