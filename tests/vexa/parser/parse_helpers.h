#pragma once
#include "vexa/parser/parser.h"
#include "vexa/parser/recording_builder.h"

#include <string>

namespace VEXA::testing {

/// One parse of a fragment into a fresh recording builder.
struct Parsed {
  int result;
  RecordingBuilder builder;
};

inline Parsed parsePart(SyntaxPart part, bool newSyntax, const std::string &text) {
  Parsed p;
  p.result = parseTextModelPart(text.c_str(), &p.builder, newSyntax, part, "");
  return p;
}

inline Parsed parseQuery(const std::string &text) {
  Parsed p;
  p.result = parsePropertyBuffer(text.c_str(), &p.builder);
  return p;
}

} // namespace VEXA::testing
