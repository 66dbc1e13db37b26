/*
 * Turns one text line of settings into changes to an option record, and supplies the XML text that
 * describes those options to the front end. A line is split at its first space, the name is looked
 * up in a table, and a switch parses, checks and stores the value. Refusals leave as
 * `ProtocolError`. Stored values reach a search when a new model checker is built from the record,
 * so most changes end by calling the caller's `dropChecker`. The option names, accepted ranges and
 * XML text are separate literals that have to be kept in step by hand.
 */
#include "server/option_commands.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "server/protocol_error.h"

namespace server {
namespace {

// One value per entry of `kOptionNames`; it lets `applyOptionLine` switch on an option instead of
// comparing strings again. A new option needs a value here, a table row and a case in that switch.
enum class OptionName {
  Order,
  Reduction,
  Representation,
  Reuse,
  Trace,
  Extrapolation,
  ZoneFormat,
  HashSize,
  Statistical,
  SmcParametric,
  Modest,
};

struct NamedOption {
  std::string_view name;
  OptionName option;
};

// Names are compared exactly: the front end sends them as listed, any other spelling is an
// option of some other version and is ignored.
constexpr NamedOption kOptionNames[] = {
    {"order", OptionName::Order},
    {"reduction", OptionName::Reduction},
    {"representation", OptionName::Representation},
    {"reuse", OptionName::Reuse},
    {"trace", OptionName::Trace},
    {"extrapolation", OptionName::Extrapolation},
    {"zoneFormat", OptionName::ZoneFormat},
    {"hashsize", OptionName::HashSize},
    {"statistical", OptionName::Statistical},
    {"smcparametric", OptionName::SmcParametric},
    {"modest", OptionName::Modest},
};

// Scans the table from the start and returns a pointer into it, so the result stays valid for the
// whole run. Null means the name is unknown, which the caller treats as nothing to do.
const NamedOption *lookupOption(std::string_view name) {
  for (const NamedOption &entry : kOptionNames)
    if (entry.name == name)
      return &entry;
  return nullptr;
}

/// Reads the next number of a "statistical" value at `*cursor`, advancing it; false when no
/// finite number starts there.
bool readNumber(const char **cursor, double &value) {
  // `strtod` skips leading white space and leaves `end` at the start when it converts nothing; the
  // cursor then stays where it was.
  char *end = nullptr;
  value = std::strtod(*cursor, &end);
  if (end == *cursor)
    return false;
  *cursor = end;
  // The cursor has already moved here, so "inf" or "1e999" returns false with the cursor advanced.
  // `applyStatistical` relies on this to tell a bad number from a missing one.
  return std::isfinite(value);
}

// Reads one number and applies `accepted` to it. The test runs after `readNumber` has succeeded,
// so the predicates see neither NaN nor infinity. `parameter` goes into the message that names the
// refused value.
double requireNumber(const char **cursor, const char *parameter, bool (*accepted)(double)) {
  double value;
  if (!readNumber(cursor, value) || !accepted(value))
    throw ProtocolError("Bad value for statistical parameter %s", parameter);
  return value;
}

// Both ends are excluded: 0 and 1 are refused, 0.05 passes.
bool isOpenUnit(double x) { return x > 0 && x < 1; }
bool isPositive(double x) { return x > 0; }
bool isNonNegative(double x) { return x >= 0; }
// Guards the cast to 32 bits rather than demanding a whole number. The bound is 2147483648,
// exclusive, so 2147483647.5 passes and truncates to 2147483647, and 2.7 becomes 2.
bool isNonNegativeInt(double x) {
  return x >= 0 && x < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0;
}

/// Reads up to eleven numbers; each is checked and stored before the next is read, so the
/// parameters before a refused one keep their new values.
void applyStatistical(std::string_view value, Options &options) {
  // A view need not end in a null character, which `strtod` requires; the copy supplies one and
  // must outlive `cursor`.
  const std::string text(value);
  const char *cursor = text.c_str();
  // The values carry no names, so the order of these reads is the format. It matches the
  // parameters numbered 0 to 10 in `optionsDocument`.
  options.deltaMinus = requireNumber(&cursor, "deltaMinus", isOpenUnit);
  options.deltaPlus = requireNumber(&cursor, "deltaPlus", isOpenUnit);
  options.alpha = requireNumber(&cursor, "alpha", isOpenUnit);
  options.beta = requireNumber(&cursor, "beta", isOpenUnit);
  options.epsilon = requireNumber(&cursor, "epsilon", isOpenUnit);
  options.u0 = requireNumber(&cursor, "u0", isPositive);
  options.u1 = requireNumber(&cursor, "u1", isPositive);
  options.bucketWidth = requireNumber(&cursor, "histogram bucket width", isNonNegative);
  options.bucketCount =
      static_cast<std::int32_t>(requireNumber(&cursor, "histogram bucket count", isNonNegativeInt));
  double resolution;
  if (!readNumber(&cursor, resolution) || !(resolution >= 256 && resolution <= 20000))
    throw ProtocolError("Resolution should be between 256 and 20000");
  // The range test came first, so the cast cannot overflow; a fraction is cut off, 300.9 giving
  // 300.
  options.resolution = static_cast<std::int32_t>(resolution);
  // Older front ends send ten numbers; their time step stays as it is. A step outside the range
  // the options document gives either never ends a look into a delay or looks past what curves
  // there.
  double dt = 0.0;
  // Remembers where the tenth number ended. After "1280" or "1280 " nothing converts and only
  // blanks remain, so the step is left alone. "1280 abc" leaves a letter behind, and "1280 1e999"
  // moves the cursor, so both go on to the error below.
  const char *const before = cursor;
  const bool read = readNumber(&cursor, dt);
  if (!read && cursor == before && before[std::strspn(before, " \t\r")] == '\0')
    return;
  if (!read || !(dt >= 1e-10 && dt <= 0.1))
    throw ProtocolError("Bad value for statistical parameter time step");
  options.dt = dt;
}

/// Stores `value` into `field`; true when it differs from what was there.
template <typename T> bool store(T &field, T value) {
  // An equal value reports false, so that resending a setting does not cost the caller its model
  // checker.
  if (field == value)
    return false;
  field = value;
  return true;
}

} // namespace

std::int32_t parseOptionInt(std::string_view text) {
  const std::string copy(text);
  const char *start = copy.c_str();
  char *end = nullptr;
  // `strtol` sets `errno` on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  // Where `long` has 64 bits, 3000000000 converts without ERANGE, and the explicit 32-bit limits
  // are what refuse it.
  if (end == start || errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    throw ProtocolError("Bad integer value");
  return static_cast<std::int32_t>(value);
}

bool parseOptionBool(std::string_view text) {
  // `front` is undefined on an empty view; the null character stands in and falls through to the
  // error.
  const char first = text.empty() ? '\0' : text.front();
  switch (first) {
  case 'T':
  case '1':
    return true;
  case 'F':
  case '0':
    return false;
  default:
    throw ProtocolError("Protocol violation: T, F, 0 or 1 expected");
  }
}

void applyOptionLine(std::string_view line, OptionSettings &settings,
                     const std::function<void()> &dropChecker) {
  // Only the space separates name and value: a tab belongs to the name.
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos)
    throw ProtocolError("$syntax_error");
  // Extra spaces before the value are skipped: "order   2" gives "2", while "order " has no value
  // and is an error. Both syntax checks precede the lookup, so an unknown name without a value
  // still throws.
  const std::size_t valueStart = line.find_first_not_of(' ', blank);
  if (valueStart == std::string_view::npos)
    throw ProtocolError("$syntax_error");
  const NamedOption *entry = lookupOption(line.substr(0, blank));
  if (entry == nullptr)
    return;
  const std::string_view value = line.substr(valueStart);
  Options &options = settings.record;
  bool changed = false;
  switch (entry->option) {
  case OptionName::Order: {
    const std::int32_t order = parseOptionInt(value);
    // Values other than 1 and 2 are folded to 0 instead of being refused, so 7 is stored as 0.
    changed = store(options.order, order == 1 || order == 2 ? order : 0);
    break;
  }
  case OptionName::Reduction: {
    const std::int32_t reduction = parseOptionInt(value);
    if (reduction < 0 || reduction > 3)
      throw ProtocolError("Invalid reduction");
    changed = store(options.reduction, reduction);
    break;
  }
  case OptionName::Representation:
    // The model checker refuses values it cannot use when it configures the next check.
    changed = store(options.representation, parseOptionInt(value));
    break;
  case OptionName::Reuse:
    changed = store(options.reuse, parseOptionBool(value));
    break;
  case OptionName::Trace: {
    // One trace setting is split into two fields by these parallel tables: 2 gives kind 2 with
    // criterion 3, and 3 gives kind 2 with criterion 1. The range check must come before the
    // indexing.
    static constexpr std::int32_t kKind[] = {0, 1, 2, 2};
    static constexpr std::int32_t kCriterion[] = {0, 0, 3, 1};
    const std::int32_t trace = parseOptionInt(value);
    if (trace < 0 || trace > 3)
      throw ProtocolError("Invalid setting for trace option");
    changed = store(options.traceKind, kKind[trace]);
    // `store` stands first so that it runs even when the kind has already changed. Going from 2 to
    // 3 changes the criterion alone; going from 0 to 1 changes the kind alone, and `|| changed`
    // keeps that result.
    changed = store(options.traceCriterion, kCriterion[trace]) || changed;
    break;
  }
  case OptionName::Extrapolation: {
    const std::int32_t extrapolation = parseOptionInt(value);
    // A number outside 0 to 4 is dropped silently and the old setting stays, unlike the reduction,
    // which throws.
    if (extrapolation >= 0 && extrapolation <= 4)
      changed = store(options.extrapolation, extrapolation);
    break;
  }
  case OptionName::ZoneFormat: {
    const std::int32_t format = parseOptionInt(value);
    if (format != 0 && format != 1)
      throw ProtocolError("Invalid zone format");
    changed = store(settings.zoneFormat, format);
    break;
  }
  case OptionName::HashSize: {
    // Any valid size rebuilds the checker, so that its passed list is allocated afresh.
    const std::int32_t size = parseOptionInt(value);
    // Sizes outside 5 to 32 are ignored without an error. `store` is bypassed because an equal
    // size must count as a change too.
    if (size >= 5 && size <= 32) {
      options.hashSize = size;
      changed = true;
    }
    break;
  }
  case OptionName::Statistical:
    // Must come before the parsing: a refused parameter throws after earlier ones were stored, and
    // a checker kept at that point would not match the record. `changed` stays false, so there is
    // no second call below.
    dropChecker();
    applyStatistical(value, options);
    break;
  case OptionName::SmcParametric:
    // Takes effect with the next checker; does not by itself force one.
    options.smcParametric = parseOptionBool(value);
    break;
  case OptionName::Modest:
    // Stored without setting `changed`, so a checker that already exists is kept.
    options.modest = parseOptionBool(value);
    break;
  }
  // A refusal thrown in the switch skips this call, which is sound because those cases check their
  // value before storing it.
  if (changed)
    dropChecker();
}

// The view refers to static storage and stays valid after the call. The defaults are fixed text,
// not read from the current settings. "zoneFormat" is accepted by `applyOptionLine` but not listed
// here, and the hash sizes listed are five of those it accepts. The ranges for resolution and time
// step repeat the limits tested in `applyStatistical`.
std::string_view optionsDocument() {
  static constexpr std::string_view kDocument =
      "<?xml version='1.0' encoding='UTF-8'?><server>"
      "<option name='order' type='choice' default='0' display='m_option_searchOrder'>"
      "<choice name='0' display='m_option_breadthFirst'/>"
      "<choice name='1' display='m_option_depthFirst'/>"
      "<choice name='2' display='m_option_randomDepthFirst'/>"
      "</option>"
      "<option name='reduction' type='choice' default='1' display='m_option_reduction'>"
      "<choice name='0' display='m_option_none'/>"
      "<choice name='1' display='m_option_conservative'/>"
      "<choice name='2' display='m_option_aggressive'/>"
      "<choice name='3' display='m_option_extreme'/>"
      "</option>"
      "<option name='representation' type='choice' default='0' "
      "display='m_option_representation'>"
      "<choice name='0' display='m_option_DBM'/>"
      "<choice name='1' display='m_option_compact'/>"
      "<choice name='2' display='m_option_underApproximation'/>"
      "<choice name='3' display='m_option_overApproximation'/>"
      "</option>"
      "<option name='trace' type='choice' default='0' display='m_option_trace'>"
      "<choice name='0' display='m_option_none'/>"
      "<choice name='1' display='m_option_some'/>"
      "<choice name='2' display='m_option_shortest'/>"
      "<choice name='3' display='m_option_fastest'/>"
      "</option>"
      "<option name='extrapolation' type='choice' default='0' display='m_option_extrapolation'>"
      "<choice name='0' display='m_option_automatic'/>"
      "<choice name='1' display='m_option_none'/>"
      "<choice name='2' display='m_option_difference'/>"
      "<choice name='3' display='m_option_local'/>"
      "<choice name='4' display='m_option_lowerUpper'/>"
      "</option>"
      "<option name='hashsize' type='choice' default='27' display='m_option_hashSize'>"
      "<choice name='25' display='4MB'/>"
      "<choice name='27' display='16MB'/>"
      "<choice name='29' display='64MB'/>"
      "<choice name='31' display='256MB'/>"
      "<choice name='32' display='512MB'/>"
      "</option>"
      "<option name='reuse' type='boolean' default='1' display='m_option_reuse'/>"
      "<option name='smcparametric' type='boolean' default='1' display='m_option_smc_param'/>"
      "<option name='modest' type='boolean' default='0' display='Modest'/>"
      "<option name='statistical' type='parameterset' display='m_option_statistical'>"
      "<parameter name='0' display='m_option_delta_minus' type='decimal' rangemin='1e-99' "
      "rangemax='1' default='0.01' fracmin='1' fracmax='9'/>"
      "<parameter name='1' display='m_option_delta_plus' type='decimal' rangemin='1e-99' "
      "rangemax='1' default='0.01' fracmin='1' fracmax='9'/>"
      "<parameter name='2' display='m_option_alpha' type='decimal' rangemin='1e-99' "
      "rangemax='1' default='0.05' fracmin='1' fracmax='9'/>"
      "<parameter name='3' display='m_option_beta' type='decimal' rangemin='1e-99' "
      "rangemax='1' default='0.05' fracmin='1' fracmax='9'/>"
      "<parameter name='4' display='m_option_epsilon' type='decimal' rangemin='1e-99' "
      "rangemax='1' default='0.05' fracmin='1' fracmax='9'/>"
      "<parameter name='5' display='m_option_u0' type='decimal' rangemin='1e-99' "
      "rangemax='1e99' default='0.9' fracmin='1' fracmax='9'/>"
      "<parameter name='6' display='m_option_u1' type='decimal' rangemin='1e-99' "
      "rangemax='1e99' default='1.1' fracmin='1' fracmax='9'/>"
      "<parameter name='7' display='m_option_bucket_width' type='decimal' rangemin='0' "
      "rangemax='1e9' default='0' fracmin='1' fracmax='9'/>"
      "<parameter name='8' display='m_option_bucket_count' type='decimal' rangemin='0' "
      "rangemax='2000' default='0' fracmin='0' fracmax='0'/>"
      "<parameter name='9' display='m_option_resolution' type='decimal' rangemin='256' "
      "rangemax='20000' default='1280' fracmin='0' fracmax='0'/>"
      "<parameter name='10' display='m_option_dt' type='decimal' rangemin='1e-10' "
      "rangemax='1e-1' default='0.01' fracmin='1' fracmax='9'/>"
      "</option>"
      "</server>";
  return kDocument;
}

} // namespace server
