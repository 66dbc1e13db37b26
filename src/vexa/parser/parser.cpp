#include "vexa/parser/parser.h"

#include "grammar.hpp"
#include "vexa/builders/parser_builder.h"
#include "vexa/parser/parse_state.h"
#include "vexa/parser/position_tracker.h"

namespace VEXA {

namespace {

using parsing::state;

// Start tokens by syntax part: new syntax, old syntax.
struct StartTokens {
  int newSyntax;
  int oldSyntax;
};
constexpr StartTokens kStartTokens[] = {
    {T_NEW, T_OLD},
    {T_NEW_DECLARATION, T_OLD_DECLARATION},
    {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},
    {T_NEW_INST, T_OLD_INST},
    {T_NEW_SYSTEM, T_NEW_SYSTEM},
    {T_NEW_PARAMETERS, T_OLD_PARAMETERS},
    {T_NEW_INVARIANT, T_OLD_INVARIANT},
    {T_EXPONENTIALRATE, T_EXPONENTIALRATE},
    {T_NEW_SELECT, T_NEW_SELECT},
    {T_NEW_GUARD, T_OLD_GUARD},
    {T_NEW_SYNC, T_NEW_SYNC},
    {T_NEW_ASSIGN, T_OLD_ASSIGN},
    {T_EXPRESSION, T_EXPRESSION},
    {T_EXPRESSION_LIST, T_EXPRESSION_LIST},
    {T_PROPERTY, T_PROPERTY},
    {T_XTA_PROCESS, T_XTA_PROCESS},
    {T_PROBABILITY, T_PROBABILITY},
    {T_INSTANCELINE, T_INSTANCELINE},
    {T_MESSAGE, T_MESSAGE},
    {T_UPDATE, T_UPDATE},
    {T_CONDITION, T_CONDITION},
};

int startToken(SyntaxPart part, bool newSyntax) {
  if (part >= std::size(kStartTokens))
    return 0;
  return newSyntax ? kStartTokens[part].newSyntax : kStartTokens[part].oldSyntax;
}

// Everything a parse leaves behind is undone on the way out, also when an exception leaves the
// parser: the next parse starts from a clean scanner and without the previous builder.
struct ParseScope {
  ~ParseScope() {
    parsing::scanRelease();
    state.builder = nullptr;
    state.pendingStart = 0;
  }
};

// Runs the parser over the scanner buffer that the caller has made current.
int run(ParserBuilder *builder, int mask, int start, const std::string &path) {
  state.syntaxMask = mask;
  state.pendingStart = start;
  state.builder = builder;
  // Per-parse state: nothing of an earlier text may leak into this one.
  state.savedSource.clear();
  state.arrayTypeDepth = 0;
  state.words.clear();
  PositionTracker::setPath(builder, path);
  return parsing::runParser() == 0 ? 0 : -1;
}

const std::string kNoPath;

} // namespace

int parseTextModelPart(const char *text, ParserBuilder *builder, bool newSyntax, SyntaxPart part,
                       const std::string &path) {
  ParseScope scope;
  parsing::scanText(text);
  return run(builder, newSyntax ? parsing::kMaskNew : parsing::kMaskOld,
             startToken(part, newSyntax), path);
}

int parseTextModelBuffer(const char *text, ParserBuilder *builder, bool newSyntax) {
  return parseTextModelPart(text, builder, newSyntax, S_XTA, kNoPath);
}

int parseTextModelFile(std::FILE *file, ParserBuilder *builder, bool newSyntax) {
  ParseScope scope;
  parsing::scanStream(file);
  return run(builder, newSyntax ? parsing::kMaskNew : parsing::kMaskOld,
             startToken(S_XTA, newSyntax), kNoPath);
}

int parsePropertyBuffer(const char *text, ParserBuilder *builder) {
  ParseScope scope;
  parsing::scanText(text);
  return run(builder, parsing::kMaskQuery, T_PROPERTY, kNoPath);
}

int parsePropertyFile(std::FILE *file, ParserBuilder *builder) {
  ParseScope scope;
  parsing::scanStream(file);
  return run(builder, parsing::kMaskQuery, T_PROPERTY, kNoPath);
}

} // namespace VEXA
