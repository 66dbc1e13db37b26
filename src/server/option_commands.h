#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "checker/options.h"

namespace server {

/// Longest option line that "setOptions" reads (without its newline).
inline constexpr std::size_t kOptionLineLimit = 98;

/// The settings that "setOptions" changes: the option record and the zone text form of the
/// state writer (0 every finite entry, 1 minimal constraint graph), which no checker copies.
struct OptionSettings {
  Options record;
  std::int32_t zoneFormat = 1;
};

/// The first decimal integer of `text` (leading white space and a sign allowed, the rest
/// ignored). Throws `ProtocolError` "Bad integer value" when there is none or it does not fit
/// in 32 bits.
std::int32_t parseOptionInt(std::string_view text);

/// "T" and "1" are true, "F" and "0" false; only the first character counts. Anything else
/// throws `ProtocolError` "Protocol violation: T, F, 0 or 1 expected".
bool parseOptionBool(std::string_view text);

/// Applies one "name value" line of "setOptions" (not the closing "." line) to `settings`.
/// Unknown names are ignored. Calls `dropChecker` whenever the change must reach the search
/// through a new model checker, before a failure of the same line is thrown. Throws
/// `ProtocolError` on a malformed line or a refused value; what was stored before stays.
void applyOptionLine(std::string_view line, OptionSettings &settings,
                     const std::function<void()> &dropChecker);

/// The options document that "getOptionsInfo" returns (one line of XML, unescaped).
std::string_view optionsDocument();

} // namespace server
