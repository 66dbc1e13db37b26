#pragma once
// A whole model read from a small XML document and type-checked, with its reports quoted from
// the texts they point into, so that a test can say where a fault was reported.
#include <cstdint>
#include <string>
#include <vector>

#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace tc_test {

inline std::string xmlEscaped(const std::string &text) {
  std::string out;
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

/// Global declarations, and one template P (its own declarations and one location A with an
/// optional invariant) instantiated by "system P;".
class CheckedModel {
public:
  explicit CheckedModel(std::string globals, std::string locals = "", std::string invariant = "")
      : globals_(std::move(globals)), locals_(std::move(locals)), invariant_(std::move(invariant)) {
    std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                           xmlEscaped(globals_) +
                           "</declaration><template><name>P</name><declaration>" +
                           xmlEscaped(locals_) + "</declaration><location id=\"a\"><name>A</name>";
    if (!invariant_.empty()) {
      document += "<label kind=\"invariant\">" + xmlEscaped(invariant_) + "</label>";
    }
    document += "</location><init ref=\"a\"/></template><system>system P;</system></nta>";
    status = VEXA::parseXMLBuffer(document.c_str(), &system, true);
  }

  /// Each report as "message@quoted text" (the quote only for the texts this model wrote).
  std::vector<std::string> errors() const { return quoted(system.getErrors()); }
  std::vector<std::string> warnings() const { return quoted(system.getWarnings()); }

  VEXA::symbol_t global(const std::string &name) {
    VEXA::symbol_t s;
    system.getGlobals().frame.resolve(name, s);
    return s;
  }
  VEXA::variable_t &variable(const std::string &name) {
    return *static_cast<VEXA::variable_t *>(global(name).getData());
  }
  VEXA::function_t &function(const std::string &name) {
    return *static_cast<VEXA::function_t *>(global(name).getData());
  }

  VEXA::TimedAutomataSystem system;
  int status = -1;

private:
  std::string quote(const VEXA::error_t &e) const {
    const std::string &path = e.start.path;
    const std::string *text = nullptr;
    if (path.find("template") != std::string::npos) {
      text = path.find("label") != std::string::npos ? &invariant_ : &locals_;
    } else if (path.find("declaration") != std::string::npos) {
      text = &globals_;
    }
    std::uint32_t at = e.start.offset + (e.startPosition - e.start.position);
    if (text == nullptr || at > text->size() || e.endPosition < e.startPosition) {
      return "?";
    }
    return text->substr(at, e.endPosition - e.startPosition);
  }
  std::vector<std::string> quoted(const std::vector<VEXA::error_t> &reports) const {
    std::vector<std::string> out;
    for (const VEXA::error_t &e : reports) {
      out.push_back(e.message + "@" + quote(e));
    }
    return out;
  }

  std::string globals_;
  std::string locals_;
  std::string invariant_;
};

} // namespace tc_test
