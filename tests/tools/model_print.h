#pragma once
// The model dump of the test tools: reports with their paths and quoted element texts, and the
// parsed model as text (global declarations, templates with locations and their kinds, edges and
// charts, processes). Header-only; it needs only the model library and the XML path lookup.
#include <iostream>
#include <string>
#include <vector>

#include "vexa/kind.h"
#include "vexa/records.h"
#include "vexa/system.h"
#include "vexa/xml/xml_reader.h"

namespace model_print {

/// `text` with `prefix` before every line.
inline std::string indent(const std::string &text, const char *prefix) {
  std::string out = prefix;
  for (char c : text) {
    out += c;
    if (c == '\n') {
      out += prefix;
    }
  }
  return out;
}

/// One line per report ("kind: message at ..."), followed by the quoted element text of the
/// report's path in `document` when it has one.
inline void printReports(const char *kind, const std::vector<VEXA::error_t> &reports,
                         const std::string &document) {
  for (const VEXA::error_t &e : reports) {
    std::cout << kind << ": " << e.toString() << "\n";
    if (!e.start.path.empty()) {
      std::cout << indent(VEXA::getTextAtXPath(document.c_str(), e.start.path), "  | ") << "\n";
    }
  }
}

inline void printTemplate(const VEXA::template_t &t) {
  std::cout << (t.isTA ? "template " : "scenario ") << t.uid.getName() << "(" << t.writeParameters()
            << ")";
  if (!t.isTA) {
    std::cout << " type \"" << t.type << "\" mode \"" << t.mode << "\"";
  }
  std::cout << " {\n";
  const std::string decls = t.toString();
  if (!decls.empty()) {
    std::cout << indent(decls, "  ") << "\n";
  }
  for (const VEXA::location_t &l : t.locations) {
    const VEXA::type_t kind = l.uid.getType();
    std::cout << "  " << l.toString()
              << (kind.is(VEXA::COMMITTED) ? " committed"
                  : kind.is(VEXA::URGENT)  ? " urgent"
                                           : "")
              << "\n";
  }
  for (const VEXA::branchpoint_t &b : t.branchpoints) {
    std::cout << "  BRANCHPOINT (" << b.uid.getName() << ")\n";
  }
  if (t.init != VEXA::symbol_t()) {
    std::cout << "  INIT " << t.init.getName() << "\n";
  }
  for (const VEXA::edge_t &e : t.edges) {
    std::cout << indent(e.toString(), "  ") << (e.control ? "" : " (uncontrollable)") << "\n";
  }
  for (const VEXA::instance_line_t &line : t.instances) {
    std::cout << "  INSTANCE " << line.instanceNr << " " << line.uid.getName() << "\n";
  }
  if (!t.isTA) {
    std::cout << "  PRECHART " << (t.hasPrechart ? "yes" : "no") << "\n";
  }
  for (const VEXA::lsc_region_t &region : t.getRegions()) {
    std::cout << "  at " << region.getLocation() << (region.isInPrechart() ? " prechart " : " ")
              << region.toString() << "\n";
  }
  std::cout << "}\n";
}

/// The global declarations, every template and every process with its arguments.
inline void printModel(VEXA::TimedAutomataSystem &system) {
  const std::string globals = system.getGlobals().toString();
  if (!globals.empty()) {
    std::cout << globals << "\n";
  }
  for (const VEXA::template_t &t : system.getTemplates()) {
    printTemplate(t);
  }
  for (const VEXA::instance_t &p : system.getProcesses()) {
    std::cout << "process " << p.uid.getName() << " = "
              << (p.templ ? p.templ->uid.getName() : std::string("?")) << "(" << p.writeArguments()
              << ")\n";
  }
}

} // namespace model_print
