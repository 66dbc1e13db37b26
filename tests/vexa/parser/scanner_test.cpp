// Lexical structure. A token is made visible by placing it where no token can follow ("1 <token>"
// as one expression): the syntax error message then names it.
#include "vexa/parser/parse_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace VEXA {
namespace {

using testing::parsePart;
using testing::parseQuery;

enum class Syntax { New, Old, Query };

// The errors of reading "1 " followed by the text, in the given syntax, without the lists of
// expected tokens (those belong to the grammar, not to the token).
std::string errorsAfterOne(Syntax syntax, const std::string &text) {
  auto p = syntax == Syntax::Query ? parseQuery("A[] 1 " + text)
                                   : parsePart(S_EXPRESSION, syntax == Syntax::New, "1 " + text);
  std::string errors;
  for (const auto &error : p.builder.errors) {
    std::string message = error.message.substr(0, error.message.find(", $expecting"));
    errors += (errors.empty() ? "" : " | ") + message;
  }
  return errors;
}

struct TokenCase {
  Syntax syntax;
  const char *text;
  const char *errors; ///< what "1 text" reports
};

const TokenCase kTokens[] = {
    {Syntax::New, "a#b", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "x$", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "_", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "$x", "$Unknown_symbol | $syntax_error: $unexpected T_ERROR"},
    {Syntax::New, "E", "$syntax_error: $unexpected 'E'"},
    {Syntax::New, "E1", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "Ex", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "Ab", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "A[]x", "$syntax_error: $unexpected T_AG"},
    {Syntax::New, "<>", "$syntax_error: $unexpected T_DIAMOND"},
    {Syntax::New, "007", "$syntax_error: $unexpected T_NAT"},
    {Syntax::New, "2147483648", "$syntax_error: $unexpected T_POS_NEG_MAX"},
    {Syntax::New, "02147483648", "$syntax_error: $unexpected T_POS_NEG_MAX"},
    {Syntax::New, "2147483649", "$Overflow | $syntax_error: $unexpected T_ERROR"},
    {Syntax::New, "99999999999999999999", "$Overflow | $syntax_error: $unexpected T_ERROR"},
    {Syntax::New, "1e5", "$syntax_error: $unexpected T_FLOATING"},
    {Syntax::New, "\"", "$Unknown_symbol | $syntax_error: $unexpected T_ERROR"},
    {Syntax::New, "\r", "$Unknown_symbol | $syntax_error: $unexpected T_ERROR"},
    {Syntax::New, "\x80", "$Unknown_symbol | $syntax_error: $unexpected T_ERROR"},
    {Syntax::New, "=<", "$Unknown_symbol | $syntax_error: $unexpected T_ERROR"},
    {Syntax::New, "\\", "$syntax_error: $unexpected '\\\\'"},
    {Syntax::New, "'", ""}, // the rate mark: "1'" is an expression
    {Syntax::New, "/\\", "$syntax_error: $unexpected T_MITL_AND"},
    {Syntax::New, "\\/", "$syntax_error: $unexpected T_MITL_OR"},
    {Syntax::New, "-u->", "$syntax_error: $unexpected T_UNCONTROL_ARROW"},
    {Syntax::New, "-->", "$syntax_error: $unexpected T_LEADSTO"},
    {Syntax::New, "E<>*", "$syntax_error: $unexpected T_EF_MULT"},
    {Syntax::New, "A[]+", "$syntax_error: $unexpected T_AG_PLUS"},
    {Syntax::New, "if", "$syntax_error: $unexpected T_IF"},
    {Syntax::Old, "if", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "const", "$syntax_error: $unexpected T_CONST"},
    {Syntax::Old, "const", "$syntax_error: $unexpected T_OLDCONST"},
    {Syntax::New, "deadlock", "$syntax_error: $unexpected T_ID"},
    {Syntax::Query, "deadlock", "$syntax_error: $unexpected T_DEADLOCK"},
    {Syntax::New, "control", "$syntax_error: $unexpected T_ID"},
    {Syntax::Query, "control", "$syntax_error: $unexpected T_ID"},
    {Syntax::Query, "simulation", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "Pr", "$syntax_error: $unexpected T_ID"},
    {Syntax::Query, "Pr", "$syntax_error: $unexpected T_PROBA"},
    {Syntax::Query, "Pmax", "$syntax_error: $unexpected T_PMAX"},
    {Syntax::New, "sqrt", "$syntax_error: $unexpected T_SQRT"},
    {Syntax::Old, "sqrt", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "break", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "/* a */ /* /* */ x", "$syntax_error: $unexpected T_ID"},
    {Syntax::New, "// x\n y", "$syntax_error: $unexpected T_ID"},
};

TEST(Scanner, Tokens) {
  for (const TokenCase &c : kTokens)
    EXPECT_EQ(errorsAfterOne(c.syntax, c.text), c.errors) << c.text;
}

TEST(Scanner, NumbersAndOperatorsSplit) {
  // "1.e5" is 1 "." e5: a field access; "1.5E" is 1.5 then 'E'; "12ab" is 12 then ab.
  EXPECT_EQ(parsePart(S_EXPRESSION, true, "1.e5").builder.log(), R"(exprNar(1); exprDot("e5"))");
  auto p = parsePart(S_EXPRESSION, true, "1.5E");
  EXPECT_EQ(p.builder.errorLog(), "$syntax_error: $unexpected 'E', $expecting $end");
  p = parsePart(S_EXPRESSION, true, "12ab");
  EXPECT_EQ(p.builder.errorLog(), "$syntax_error: $unexpected T_ID, $expecting $end");
  for (const char *text : {"007", "000", "2147483647"}) {
    auto q = parsePart(S_EXPRESSION, true, text);
    EXPECT_EQ(q.result, 0) << text;
  }
  EXPECT_EQ(parsePart(S_EXPRESSION, true, "007").builder.log(), "exprNar(7)");
  EXPECT_EQ(parsePart(S_EXPRESSION, true, "000").builder.log(), "exprNar(0)");
  EXPECT_EQ(parsePart(S_EXPRESSION, true, "2147483647").builder.log(), "exprNar(2147483647)");
  // a[] is an identifier and a box; a<>b a diamond between two identifiers.
  EXPECT_EQ(parsePart(S_EXPRESSION, true, "a[]").builder.errorLog(),
            "$syntax_error: $unexpected T_BOX, $expecting $end");
  EXPECT_EQ(parsePart(S_EXPRESSION, true, "a<>b").builder.errorLog(),
            "$syntax_error: $unexpected T_DIAMOND, $expecting $end");
}

TEST(Scanner, TypeNamesComeFromTheBuilder) {
  testing::Parsed p;
  p.builder.typeNames = {"T"};
  p.result = parseTextModelPart("T x; S y;", &p.builder, true, S_DECLARATION, "");
  EXPECT_EQ(p.builder.log(),
            R"(typeName(0, "T"); typeDuplicate(); declVar("x", false); typePop())");
  // S is no type name: "S y" reads as the start of an instantiation.
  EXPECT_EQ(p.builder.errorLog(), "$syntax_error: $unexpected T_ID, $expecting T_ASSIGNMENT");
}

TEST(Scanner, OverlongWordIsReportedAndCut) {
  std::string word(4001, 'w');
  auto p = parsePart(S_EXPRESSION, true, word);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.builder.errorLog(), "$Identifier_is_too_long._Limit_length_is_4000.");
  EXPECT_EQ(p.builder.log(), "exprId(\"" + std::string(4000, 'w') + "\")");
  // 4000 characters are fine.
  auto q = parsePart(S_EXPRESSION, true, std::string(4000, 'v'));
  EXPECT_EQ(q.builder.errorLog(), "");
}

TEST(Scanner, UnclosedCommentIsReportedOnce) {
  auto p = parsePart(S_DECLARATION, true, "int x; /* never\n closed");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.builder.errorLog(), "$Comment_not_closed");
  EXPECT_EQ(p.builder.log(), R"(typeInt(0); typeDuplicate(); declVar("x", false); typePop())");
  // Each line break inside a comment counts a line.
  ASSERT_EQ(p.builder.positions.size(), 2u);
  EXPECT_EQ(p.builder.positions[1].line, 2u);
  // The next text starts outside any comment.
  EXPECT_EQ(parsePart(S_EXPRESSION, true, "y").builder.log(), R"(exprId("y"))");
}

TEST(Scanner, LineBreaksAndContinuations) {
  // Runs of line breaks (also CR LF pairs) and continuation lines record where each line starts.
  auto p = parsePart(S_EXPRESSION_LIST, true, "a,\r\n\r\nb,\\\n c");
  EXPECT_EQ(p.builder.errorLog(), "");
  ASSERT_EQ(p.builder.positions.size(), 3u);
  std::uint32_t start = p.builder.positions[0].position;
  EXPECT_EQ(p.builder.positions[1].position, start + 6);
  EXPECT_EQ(p.builder.positions[1].offset, 6u);
  EXPECT_EQ(p.builder.positions[1].line, 3u);
  EXPECT_EQ(p.builder.positions[2].position, start + 10);
  EXPECT_EQ(p.builder.positions[2].line, 4u);
}

} // namespace
} // namespace VEXA
