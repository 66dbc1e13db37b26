/*
 * Parses a date and time from text under a strptime-like format. The parse loop walks the format
 * and hands each conversion to directive(), which calls parse() again for composite ones such as
 * %T. Both return the position after the matched text, or null on a mismatch, which ends the whole
 * parse. A Context passed through all levels carries the century and short year, so %C and %y
 * combine even across nested formats.
 */
#include "base/time_parser.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace base {

namespace {

// The index of a name is stored directly as tm_wday, so Sunday must stay first.
const char *const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
// The index becomes tm_mon, which counts from 0 for January.
const char *const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

/// What the directives learnt so far that later ones depend on.
struct Context {
  std::tm *time;
  long *zoneSeconds;
  int century = -1;   ///< from %C
  int shortYear = -1; ///< from %y
};

bool isSpace(char c) noexcept { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char *skipSpace(const char *p) noexcept {
  while (isSpace(*p)) {
    ++p;
  }
  return p;
}

/// Matches a full or abbreviated (three-letter) English name, without regard to case.
bool parseName(const char *&cursor, const char *const *names, int count, int &out) noexcept {
  // Full names are tried across the whole list first; otherwise "Monday" would match as "Mon" and
  // leave "day" unread.
  for (int i = 0; i < count; ++i) {
    const std::size_t full = std::strlen(names[i]);
    if (strncasecmp(cursor, names[i], full) == 0) {
      cursor += full;
      out = i;
      return true;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (strncasecmp(cursor, names[i], 3) == 0) {
      cursor += 3;
      out = i;
      return true;
    }
  }
  return false;
}

// Runs after %C and after %y, so their order does not matter: century 20 and year 24 give 2024 -
// 1900 = 124. Without a century, 68 means 2068 and 69 means 1969.
void applyYear(Context &c) noexcept {
  if (c.century >= 0) {
    c.time->tm_year = c.century * 100 + (c.shortYear >= 0 ? c.shortYear : 0) - 1900;
  } else if (c.shortYear >= 0) {
    c.time->tm_year = c.shortYear < 69 ? c.shortYear + 100 : c.shortYear;
  }
}

long localOffsetSeconds() noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

const char *parse(const char *text, const char *format, Context &c);

/// One directive at `text`; null when it does not match.
const char *directive(const char *text, char d, Context &c) {
  std::tm *t = c.time;
  int v = 0;
  const char *p = text;
  // Parses at p and advances it; the field is written only on success, shifted by offset to suit
  // std::tm's counting.
  auto number = [&](int &field, int min, int max, int offset) {
    if (!parseBoundedInt(p, v, min, max)) {
      return false;
    }
    field = v + offset;
    return true;
  };
  switch (d) {
  case '%':
    return *p == '%' ? p + 1 : nullptr;
  case 'a':
  case 'A':
    return parseName(p, kDays, 7, t->tm_wday) ? p : nullptr;
  case 'b':
  case 'B':
  case 'h':
    return parseName(p, kMonths, 12, t->tm_mon) ? p : nullptr;
  case 'C':
    if (!parseBoundedInt(p, v, 0, 99)) {
      return nullptr;
    }
    c.century = v;
    applyYear(c);
    return p;
  case 'D':
  case 'x':
    return parse(p, "%m/%d/%y", c);
  case 'H':
  case 'k':
    return number(t->tm_hour, 0, 23, 0) ? p : nullptr;
  case 'I':
  case 'l':
    if (!number(t->tm_hour, 1, 12, 0)) {
      return nullptr;
    }
    // Twelve becomes 0 so that a following %p can simply add 12: 12 AM stays 0 and 12 PM becomes
    // 12.
    if (t->tm_hour == 12) {
      t->tm_hour = 0;
    }
    return p;
  case 'M':
    return number(t->tm_min, 0, 59, 0) ? p : nullptr;
  case 'R':
    return parse(p, "%H:%M", c);
  case 'S':
    return number(t->tm_sec, 0, 61, 0) ? p : nullptr;
  case 'T':
  case 'X':
    return parse(p, "%H:%M:%S", c);
  case 'U':
  case 'W':
    // The week number is checked and consumed but not stored.
    return parseBoundedInt(p, v, 0, 53) ? p : nullptr;
  case 'Y':
    // Writes tm_year without touching the Context, so a later %C or %y replaces it.
    return number(t->tm_year, 0, 9999, -1900) ? p : nullptr;
  case 'c':
    return parse(p, "%x %X", c);
  case 'd':
  case 'e':
    return number(t->tm_mday, 1, 31, 0) ? p : nullptr;
  case 'j':
    return number(t->tm_yday, 1, 366, -1) ? p : nullptr;
  case 'm':
    return number(t->tm_mon, 1, 12, -1) ? p : nullptr;
  case 'n':
  case 't':
    return skipSpace(p);
  case 'p': {
    const bool am = strncasecmp(p, "AM", 2) == 0;
    const bool pm = strncasecmp(p, "PM", 2) == 0;
    // Adjusts the hour already stored, so the hour directive must come before %p in the format; an
    // hour of 12 or more does not match.
    if ((!am && !pm) || t->tm_hour > 11) {
      return nullptr;
    }
    if (pm) {
      t->tm_hour += 12;
    }
    return p + 2;
  }
  case 'r':
    return parse(p, "%I:%M:%S %p", c);
  case 'w':
    return number(t->tm_wday, 0, 6, 0) ? p : nullptr;
  case 'y':
    if (!parseBoundedInt(p, v, 0, 99)) {
      return nullptr;
    }
    c.shortYear = v;
    applyYear(c);
    return p;
  case 'z': {
    if (!parseBoundedInt(p, v, -2400, 2400)) {
      return nullptr;
    }
    const int magnitude = v < 0 ? -v : v;
    // The digits read as hhmm: 530 gives 5 * 3600 + 30 * 60 = 19800 seconds.
    const long seconds = (magnitude / 100) * 3600L + (magnitude % 100) * 60L;
    if (c.zoneSeconds != nullptr) {
      *c.zoneSeconds += (v < 0 ? -seconds : seconds) + localOffsetSeconds();
    }
    return p;
  }
  default:
    return nullptr;
  }
}

const char *parse(const char *text, const char *format, Context &c) {
  const char *p = text;
  for (const char *f = format; *f != '\0'; ++f) {
    // Whitespace in the format matches any run of whitespace in the text, including none.
    if (isSpace(*f)) {
      p = skipSpace(p);
      continue;
    }
    if (*f != '%') {
      if (*p != *f) {
        return nullptr;
      }
      ++p;
      continue;
    }
    ++f;
    while (*f == 'E' || *f == 'O') { // modifiers: ignored
      ++f;
    }
    // A format that ends inside a directive fails here, before the loop's increment could step
    // past the terminator.
    if (*f == '\0') {
      return nullptr;
    }
    p = directive(p, *f, c);
    if (p == nullptr) {
      return nullptr;
    }
  }
  return p;
}

} // namespace

// Leaves both cursor and out untouched on failure.
bool parseBoundedInt(const char *&cursor, int &out, int min, int max) noexcept {
  const char *p = cursor;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Largest magnitude allowed for the sign seen, widened so that negating the smallest int cannot
  // overflow. It is below zero when no number of that sign can be in range.
  const long long limit = negative ? -static_cast<long long>(min) : max;
  if (limit < 0 || !std::isdigit(static_cast<unsigned char>(*p))) {
    return false;
  }
  long long magnitude = 0;
  bool any = false;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    const long long next = magnitude * 10 + (*p - '0');
    // Stops before the digit that would exceed the limit and leaves it unread. This lets "%H%M"
    // split "1530": 153 is above 23, so the hour is 15 and "30" remains.
    if (next > limit) {
      break;
    }
    magnitude = next;
    any = true;
    ++p;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (!any || value < min || value > max) {
    return false;
  }
  out = static_cast<int>(value);
  cursor = p;
  return true;
}

// Returns the first unread character, so trailing text is left to the caller to judge. Fields that
// no directive sets stay 0, and after a failure those already parsed keep their values.
const char *parseTime(const char *text, const char *format, std::tm *time, long *zoneSeconds) {
  *time = std::tm{};
  Context c{time, zoneSeconds};
  return parse(text, format, c);
}

} // namespace base
