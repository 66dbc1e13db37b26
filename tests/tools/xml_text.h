#pragma once
// Text for the XML models that tests and benchmarks write inline.

#include <cstddef>
#include <string>
#include <vector>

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

/// The transition of a generated template T<p> from location p<p>l<source> to p<p>l<target>,
/// with the guard's conjuncts, the synchronisation ("" for none) and the update's assignments;
/// the parts are XML already, and a label without parts is left out.
inline std::string generatedTransition(int p, int source, int target,
                                       const std::vector<std::string> &guard,
                                       const std::string &sync,
                                       const std::vector<std::string> &update) {
  const std::string at = "p" + std::to_string(p) + "l";
  std::string xml = "<transition><source ref=\"" + at + std::to_string(source) +
                    "\"/><target ref=\"" + at + std::to_string(target) + "\"/>";
  auto label = [&xml](const char *kind, const std::vector<std::string> &parts,
                      const char *separator) {
    if (parts.empty())
      return;
    xml += std::string("<label kind=\"") + kind + "\">";
    for (std::size_t i = 0; i < parts.size(); ++i)
      xml += (i > 0 ? separator : "") + parts[i];
    xml += "</label>";
  };
  label("guard", guard, " &amp;&amp; ");
  label("synchronisation", sync.empty() ? std::vector<std::string>{} : std::vector{sync}, "");
  label("assignment", update, ", ");
  return xml + "</transition>";
}

/// The system section of generated templates T0 .. T<processes-1>, one process P<p> of each,
/// and the end of the document.
inline std::string generatedSystem(int processes) {
  std::string xml = "<system>";
  for (int p = 0; p < processes; ++p)
    xml += "P" + std::to_string(p) + " = T" + std::to_string(p) + "();\n";
  xml += "system ";
  for (int p = 0; p < processes; ++p)
    xml += (p > 0 ? ", P" : "P") + std::to_string(p);
  return xml + ";</system></nta>\n";
}

} // namespace test_tools
