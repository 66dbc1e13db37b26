#pragma once
// Mutations of model documents for the bad-input tests: one integer literal of a declaration, a
// parameter or a label replaced by an awkward value, chosen by a seeded generator.

#include <cstddef>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace karvel::test {

/// Whether the text at `at` lies inside a guard, invariant or update label, where a huge
/// constant is a bound or a value and not a size that makes the model itself huge.
inline bool inValueLabel(const std::string &xml, std::size_t at) {
  const std::size_t open = xml.rfind("<label kind=\"", at);
  const std::size_t closed = xml.rfind("</label>", at);
  if (open == std::string::npos || (closed != std::string::npos && closed > open)) {
    return false;
  }
  const std::string kind = xml.substr(open + 13, 9);
  return kind.rfind("guard", 0) == 0 || kind.rfind("invariant", 0) == 0 ||
         kind.rfind("assignmen", 0) == 0;
}

/// `xml` with one integer literal (a range end, an initialiser, an array size, a select range,
/// a parameter bound, a guard constant) replaced by an awkward value. Sizes and ranges get small
/// ones (a select over 2^31 values is a model nobody can compile in memory); bounds and values
/// in labels also get the extremes of the integer range and of clock bounds.
inline std::string mutate(const std::string &xml, std::mt19937 &random) {
  static const char *const kSmall[] = {"-1", "0", "1", "2", "7", "100"};
  static const char *const kLarge[] = {"2147483647", "-2147483648", "1073741823", "-1073741824",
                                       "1073741822"};
  static const std::regex number("\\b[0-9]+\\b");
  std::vector<std::pair<std::size_t, std::size_t>> places;
  // Only inside declarations, parameters and labels: ids and coordinates stay as they are.
  const std::size_t body = xml.find("<nta>");
  for (auto it =
           std::sregex_iterator(xml.begin() + static_cast<std::ptrdiff_t>(body), xml.end(), number);
       it != std::sregex_iterator(); ++it) {
    const std::size_t at = body + static_cast<std::size_t>(it->position());
    const std::size_t open = xml.rfind('<', at);
    const std::size_t close = xml.rfind('>', at);
    if (close != std::string::npos && (open == std::string::npos || close > open)) {
      places.emplace_back(at, static_cast<std::size_t>(it->length()));
    }
  }
  if (places.empty()) {
    return xml;
  }
  const auto [at, length] = places[random() % places.size()];
  std::string out = xml;
  const bool large = inValueLabel(xml, at) && random() % 2 == 0;
  out.replace(at, length,
              large ? kLarge[random() % std::size(kLarge)] : kSmall[random() % std::size(kSmall)]);
  return out;
}

} // namespace karvel::test
