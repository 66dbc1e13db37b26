#pragma once
// Model texts for the tests of clock copies: templates written as location counts and edges,
// with the XML escapes done here.

#include <cstddef>
#include <string>
#include <vector>

#include "../tools/xml_text.h"

namespace clock_copy_test {

using test_tools::xmlEscaped;

struct EdgeText {
  int from;
  int to;
  std::string guard;
  std::string update;
  std::string sync;
};

/// A template whose locations are named `prefix`0, `prefix`1, ...; the first is initial.
struct TemplateText {
  std::string name;
  std::string parameters;
  char prefix;
  int locations;
  std::vector<EdgeText> edges;
  /// Per location, its invariant (empty: none); locations past the list have none.
  std::vector<std::string> invariants = {};
};

inline std::string modelText(const std::string &declarations,
                             const std::vector<TemplateText> &templates,
                             const std::string &system) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" +
                    xmlEscaped(declarations) + "</declaration>\n";
  for (const TemplateText &t : templates) {
    const std::string id = t.name + "_";
    out += "<template><name>" + t.name + "</name>";
    if (!t.parameters.empty()) {
      out += "<parameter>" + xmlEscaped(t.parameters) + "</parameter>";
    }
    out += "\n";
    for (int l = 0; l < t.locations; ++l) {
      out += "<location id=\"" + id + std::to_string(l) + "\"><name>" + t.prefix +
             std::to_string(l) + "</name>";
      if (static_cast<std::size_t>(l) < t.invariants.size() && !t.invariants[l].empty()) {
        out += "<label kind=\"invariant\">" + xmlEscaped(t.invariants[l]) + "</label>";
      }
      out += "</location>\n";
    }
    out += "<init ref=\"" + id + "0\"/>\n";
    for (const EdgeText &e : t.edges) {
      out += "<transition><source ref=\"" + id + std::to_string(e.from) + "\"/><target ref=\"" +
             id + std::to_string(e.to) + "\"/>";
      if (!e.guard.empty()) {
        out += "<label kind=\"guard\">" + xmlEscaped(e.guard) + "</label>";
      }
      if (!e.sync.empty()) {
        out += "<label kind=\"synchronisation\">" + xmlEscaped(e.sync) + "</label>";
      }
      if (!e.update.empty()) {
        out += "<label kind=\"assignment\">" + xmlEscaped(e.update) + "</label>";
      }
      out += "</transition>\n";
    }
    out += "</template>\n";
  }
  return out + "<system>" + xmlEscaped(system) + "</system>\n</nta>\n";
}

} // namespace clock_copy_test
