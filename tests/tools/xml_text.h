#pragma once
// Text for the XML models that tests and benchmarks write inline.

#include <string>

namespace test_tools {

/// `text` with the XML special characters '&', '<' and '>' escaped.
inline std::string xmlEscaped(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace test_tools
