#pragma once
// Mutations of model documents for the bad-input tests: one integer literal of a declaration, a
// parameter or a label replaced by an awkward value, chosen by a seeded generator.

#include <cctype>
#include <cstddef>
#include <iterator>
#include <random>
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

/// (position, length) of every run of digits from `from` on that stands alone as a word: neither
/// a letter, a digit nor "_" right before or after it.
inline std::vector<std::pair<std::size_t, std::size_t>> integerLiterals(const std::string &text,
                                                                        std::size_t from) {
  auto wordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  std::vector<std::pair<std::size_t, std::size_t>> literals;
  std::size_t i = from;
  while (i < text.size()) {
    if (!wordChar(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool digits = true;
    while (end < text.size() && wordChar(text[end])) {
      digits = digits && std::isdigit(static_cast<unsigned char>(text[end])) != 0;
      ++end;
    }
    if (digits) {
      literals.emplace_back(i, end - i);
    }
    i = end;
  }
  return literals;
}

/// `xml` with one integer literal (a range end, an initialiser, an array size, a select range,
/// a parameter bound, a guard constant) replaced by an awkward value. Sizes and ranges get small
/// ones (a select over 2^31 values is a model nobody can compile in memory); bounds and values
/// in labels also get the extremes of the integer range and of clock bounds.
inline std::string mutate(const std::string &xml, std::mt19937 &random) {
  static const char *const kSmall[] = {"-1", "0", "1", "2", "7", "100"};
  static const char *const kLarge[] = {"2147483647", "-2147483648", "1073741823", "-1073741824",
                                       "1073741822"};
  std::vector<std::pair<std::size_t, std::size_t>> places;
  // Only inside declarations, parameters and labels: ids and coordinates stay as they are.
  const std::size_t body = xml.find("<nta>");
  for (const auto &[at, length] : integerLiterals(xml, body)) {
    const std::size_t open = xml.rfind('<', at);
    const std::size_t close = xml.rfind('>', at);
    if (close != std::string::npos && (open == std::string::npos || close > open)) {
      places.emplace_back(at, length);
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
