#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace VEXA {

class ParserBuilder;

/// Which kind of model text a parse expects; each selects the first token the parser sees.
enum SyntaxPart : std::uint32_t {
  S_XTA = 0,         ///< whole text model
  S_DECLARATION = 1, ///< global or template declarations
  S_LOCAL_DECL = 2,  ///< local declarations of a template
  S_INST = 3,        ///< instantiation section
  S_SYSTEM = 4,      ///< system section
  S_PARAMETERS = 5,  ///< template parameter list
  S_INVARIANT = 6,   ///< location invariant
  S_EXPONENTIALRATE = 7,
  S_SELECT = 8,      ///< edge select
  S_GUARD = 9,       ///< edge guard
  S_SYNC = 10,       ///< edge synchronisation
  S_ASSIGN = 11,     ///< edge update
  S_EXPRESSION = 12, ///< one expression
  S_EXPRESSION_LIST = 13,
  S_PROPERTY = 14,    ///< queries
  S_XTA_PROCESS = 15, ///< one process written as text
  S_PROBABILITY = 16, ///< edge probability weight
  S_INSTANCELINE = 17,
  S_MESSAGE = 18,
  S_UPDATE = 19,
  S_CONDITION = 20
};

// Parse entries. Each hands what it recognises to the builder (which it does not own) in
// document order. The result is 0 when the parser read to the end (syntax errors it recovered
// from and errors raised by callbacks are in the builder's model) and -1 when it gave up.
// Exceptions other than TypeException from a callback, and the scanner's fatal errors, pass
// through. One parse at a time: a callback must not start another parse.

/// Parses one fragment; `path` names where it comes from (an XML path, may be empty).
int parseTextModelPart(const char *text, ParserBuilder *builder, bool newSyntax, SyntaxPart part,
                       const std::string &path);
/// A whole text model.
int parseTextModelBuffer(const char *text, ParserBuilder *builder, bool newSyntax);
int parseTextModelFile(std::FILE *file, ParserBuilder *builder, bool newSyntax);
/// Queries, one per line (a backslash at the end of a line continues it).
int parsePropertyBuffer(const char *text, ParserBuilder *builder);
int parsePropertyFile(std::FILE *file, ParserBuilder *builder);

/// The keyword table: true when `word` is a keyword under one of the syntaxes in `mask`
/// (1 old, 2 new, 4 queries). The XML reader refuses such names with mask 5.
bool isKeyword(const char *word, std::uint32_t mask);

} // namespace VEXA
