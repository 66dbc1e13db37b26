#pragma once
#include <ctime>

namespace base {

/// Reads an optional sign and decimal digits at `cursor`, stopping before the magnitude would
/// exceed the bound of its sign (max, or -min for "-"). True, with the value in `out` and the
/// cursor past the digits, when at least one digit was read and the value lies in [min, max];
/// false otherwise (cursor unchanged).
bool parseBoundedInt(const char *&cursor, int &out, int min, int max) noexcept;

/// Parses `text` by a strptime-style `format` into `time` (cleared first). Whitespace in the
/// format skips any whitespace; other characters must match; the directives are %% %a %A %b %B
/// %h %C %D %x %E %O %H %k %I %l %M %R %S %T %X %U %W %Y %c %d %e %j %m %n %t %p %r %w %y %z.
/// Two-digit years 0-68 mean 2000-2068, 69-99 mean 1969-1999. %z adds its offset (+hhmm or
/// -hhmm) in seconds, plus the local time zone's offset from UTC, to `zoneSeconds`. Returns the
/// position after the parsed text, or null when the text does not match.
const char *parseTime(const char *text, const char *format, std::tm *time, long *zoneSeconds);

} // namespace base
