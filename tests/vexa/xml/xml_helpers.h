#pragma once
#include "vexa/parser/recording_builder.h"
#include "vexa/xml/xml_reader.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace VEXA::testing {

/// One read of a document held in memory into a fresh recording builder; a structural fault is
/// kept as its message instead of leaving the test.
struct XmlRead {
  int result = 0;
  std::string fault; ///< message of the std::exception that ended the read, if any
  RecordingBuilder builder;
};

inline XmlRead readXml(const std::string &document, bool newSyntax = true) {
  XmlRead r;
  try {
    r.result = parseXMLModelBuffer(document.c_str(), &r.builder, newSyntax);
  } catch (const std::exception &e) {
    r.fault = e.what();
  }
  return r;
}

/// The XML path that the recorded positions give to a character position.
inline std::string pathAt(const RecordingBuilder &b, std::uint32_t position) {
  std::string path;
  for (const RecordingBuilder::Position &p : b.positions)
    if (p.position <= position)
      path = p.path;
  return path;
}

/// Every error as "message @ path", separated by " | ".
inline std::string errorsWithPaths(const RecordingBuilder &b) {
  std::string text;
  for (const RecordingBuilder::Report &e : b.errors)
    text += (text.empty() ? "" : " | ") + e.message + " @ " + pathAt(b, e.start);
  return text;
}

/// A document of one template around `body` (locations, init, transitions), with the system
/// line "system P;".
inline std::string oneTemplate(const std::string &body) {
  return "<nta><template><name>P</name>" + body + "</template><system>system P;</system></nta>";
}

} // namespace VEXA::testing
