// Syntax errors and their recovery, the parse results, positions, and what leaves a parse.
#include "vexa/exceptions.h"
#include "vexa/parser/parse_helpers.h"
#include "vexa/parser/position_tracker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace VEXA {
namespace {

using testing::parsePart;
using testing::parseQuery;

// The three expected values belong together, since the result alone does not tell whether an error
// occurred: a parse that recovers also ends with 0.
struct ErrorCase {
  SyntaxPart part;
  const char *text;
  // 0 when the text parses or the parser finds a point to resume at after its last error, -1 when
  // it has to give up.
  int result;
  const char *errors;
  // Callbacks made before, between and after the errors. Those made before an error are not taken
  // back: "int x y; int z;" keeps declVar for x although its declaration fails, and only the
  // declaration of z reaches typePop().
  const char *log;
};

// The number 2147483648 is one more than the largest signed 32-bit value and has a token of its
// own, accepted in "-2147483648" (see the grammar cases) but not alone. In "a - 2147483648" the
// minus is already read as the binary operator, so the number is refused there too.
const ErrorCase kErrors[] = {
    {S_DECLARATION, "", 0, "", ""},
    {S_EXPRESSION, "", -1, "$syntax_error: $unexpected $end", ""},
    // The only point to resume at needs a ";".
    {S_DECLARATION, "int x", -1, "$syntax_error: $unexpected $end, $expecting ';' $or ','",
     R"(typeInt(0); typeDuplicate(); declVar("x", false))"},
    {S_DECLARATION, "int x y; int z;", 0, "$syntax_error: $unexpected T_ID, $expecting ';' $or ','",
     R"(typeInt(0); typeDuplicate(); declVar("x", false); typeInt(0); typeDuplicate(); )"
     R"(declVar("z", false); typePop())"},
    {S_DECLARATION, "const clock x; int y;", 0, "$syntax_error: $unexpected T_CLOCK",
     R"(typeInt(0); typeDuplicate(); declVar("y", false); typePop())"},
    {S_GUARD, "x <", -1, "$syntax_error: $unexpected $end", R"(exprId("x"))"},
    {S_EXPRESSION, "2147483648", -1, "$syntax_error: $unexpected T_POS_NEG_MAX", ""},
    {S_EXPRESSION, "a - 2147483648", -1, "$syntax_error: $unexpected T_POS_NEG_MAX",
     R"(exprId("a"))"},
    // A structure body that fails still gives a structure, without fields and prefix.
    {S_DECLARATION, "const struct { int ; } s;", 0, "$syntax_error: $unexpected ';'",
     R"(typeInt(0); typeStruct(0, 0); typeDuplicate(); declVar("s", false); typePop())"},
    // A failing index or parenthesis stands as false; a failing argument list ends the call.
    // Three tokens are shifted between the errors, so each is reported.
    {S_EXPRESSION, "a[;] + (;) + f(;)", 0,
     "$syntax_error: $unexpected ';' | $syntax_error: $unexpected ';' | "
     "$syntax_error: $unexpected ';'",
     R"(exprId("a"); exprFalse(); exprFalse(); exprBinary(PLUS); exprId("f"); exprCallBegin(); )"
     R"(exprCallEnd(0); exprBinary(PLUS))"},
    // A location whose invariant fails is still declared, without invariant.
    {S_XTA_PROCESS, "process P() { state s { x < }; init s; }", 0, "$syntax_error: $unexpected '}'",
     R"(procBegin("P", true, "", ""); exprId("x"); procState("s", false, false); )"
     R"(procStateInit("s"); procEnd())"},
    // Garbage before ";" still gives the guard; before "!" still gives the direction.
    {S_XTA_PROCESS, "process P() { state s; init s; trans s -> s { guard x ); sync c ) !; }; }", 0,
     "$syntax_error: $unexpected ')' | $syntax_error: $unexpected ')'",
     R"(procBegin("P", true, "", ""); procState("s", false, false); procStateInit("s"); )"
     R"(procEdgeBegin("s", "s", true, ""); exprId("x"); procGuard(); exprId("c"); procSync(1); )"
     R"(procEdgeEnd("s", "s"); procEnd())"},
    // The message is still reported; the garbage after it leaves nothing to resume at.
    {S_MESSAGE, "c )", -1, "$syntax_error: $unexpected ')'", R"(exprId("c"); procMessage(0))"},
    {S_SYSTEM, "system ;", 0, "$syntax_error: $unexpected ';'", ""},
};

TEST(SyntaxErrors, RecoveryTable) {
  for (const ErrorCase &c : kErrors) {
    auto p = parsePart(c.part, true, c.text);
    EXPECT_EQ(p.result, c.result) << c.text;
    EXPECT_EQ(p.builder.errorLog(), c.errors) << c.text;
    EXPECT_EQ(p.builder.log(), c.log) << c.text;
  }
}

// An old template whose header fails is still begun, as "_" when its name is missing.
TEST(SyntaxErrors, OldTemplateHeaderRecovery) {
  // False selects the old syntax. Both bodies are well formed, so each template logs its state and
  // procEnd() as usual once its header has been skipped. The name in "system P;" is passed on
  // without being looked up: no template P was begun.
  auto p = parsePart(S_XTA, false,
                     "process { state s; init s; } process Q ) { state t; init t; } "
                     "system P;");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.builder.errorLog(), "$syntax_error: $unexpected '{' | "
                                  "$syntax_error: $unexpected ')', $expecting '(' $or '{'");
  EXPECT_EQ(p.builder.log(),
            R"(procBegin("_", true, "", ""); procState("s", false, false); procStateInit("s"); )"
            R"(procEnd(); procBegin("Q", true, "", ""); procState("t", false, false); )"
            R"(procStateInit("t"); procEnd(); process("P"); documentEnd())");
}

TEST(SyntaxErrors, QueryErrors) {
  // The threshold of a qualitative probability must be a floating-point literal.
  auto p = parseQuery("Pr[<=10](<> p) >= 1");
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.builder.errorLog(), "$syntax_error: $unexpected T_NAT, $expecting T_FLOATING");
  // "control" is an identifier.
  auto q = parseQuery("control: A<> p");
  EXPECT_EQ(q.result, -1);
  // Finding the text at index 0 makes this a prefix test; whatever the message lists as expected
  // after it is left open.
  EXPECT_EQ(q.builder.errorLog().rfind("$syntax_error: $unexpected ':'", 0), 0u)
      << q.builder.errorLog();
  // A query over two lines without a backslash is two queries.
  auto r = parseQuery("A[] a &&\n b");
  EXPECT_EQ(r.result, -1);
  // The newline is a token here, so it ends the query while "&&" still waits for its right
  // operand.
  EXPECT_EQ(r.builder.errorLog().rfind("$syntax_error: $unexpected '\\n'", 0), 0u)
      << r.builder.errorLog();
}

TEST(SyntaxErrors, ErrorIsReportedAtTheLastTokenRead) {
  auto p = parsePart(S_DECLARATION, true, "int xy");
  ASSERT_EQ(p.builder.errors.size(), 1u);
  // Taken from the recorded position because a text need not start at 0; only the offsets within
  // it are fixed.
  std::uint32_t start = p.builder.positions.at(0).position;
  // What is missing is a ";" after the end of the text, but the range is that of the last token:
  // "xy" covers offsets 4 to 6, the end being exclusive.
  EXPECT_EQ(p.builder.errors[0].start, start + 4);
  EXPECT_EQ(p.builder.errors[0].end, start + 6);
}

// 195 nested parentheses fit the 200-entry stack; one more does not.
TEST(SyntaxErrors, ParserStackLimit) {
  // A depth of 2 gives "((x))". Each open parenthesis stays on the parser's stack until it is
  // closed, so the depth decides how much of the stack is used.
  auto nested = [](int depth) { return std::string(depth, '(') + "x" + std::string(depth, ')'); };
  auto p = parsePart(S_EXPRESSION, true, nested(195));
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.builder.errorLog(), "");
  auto q = parsePart(S_EXPRESSION, true, nested(196));
  // The result is the same as for a syntax error that cannot be recovered from; only the message
  // tells the two apart.
  EXPECT_EQ(q.result, -1);
  EXPECT_EQ(q.builder.errorLog(), "$memory_exhausted");
}

TEST(SyntaxErrors, PartOutsideTheTableInjectsNoStartToken) {
  // The part normally puts a start token in front of the text. With 21 there is none, so the name
  // x itself is the unexpected token.
  auto p = parsePart(static_cast<SyntaxPart>(21), true, "x");
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.builder.errorLog().rfind("$syntax_error: $unexpected T_ID", 0), 0u)
      << p.builder.errorLog();
}

TEST(CallbackFailures, TypeExceptionIsReportedAndTheActionGoesOn) {
  testing::Parsed p;
  // The failure has to be set up before the parse, so the test fills in a Parsed itself instead of
  // calling parseQuery. The percent sign in the message shows that it is not read as a format.
  p.builder.failOn = "exprScenario";
  p.builder.failMessage = "$No_such_scenario 100% sure";
  p.result = parsePropertyBuffer("sat: S", &p.builder);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.builder.errorLog(), "$No_such_scenario 100% sure");
  // The failing callback is in the log too, and property() after it shows that the rest of the
  // rule still ran.
  EXPECT_EQ(p.builder.log(), R"(scenario("S"); exprScenario("S"); property())");
  // Reported at the range set for the failing callback: the whole query.
  std::uint32_t start = p.builder.positions.at(0).position;
  EXPECT_EQ(p.builder.errors[0].start, start);
  EXPECT_EQ(p.builder.errors[0].end, start + 6);
}

TEST(CallbackFailures, LongMessagesAreCut) {
  testing::Parsed p;
  p.builder.failOn = "exprId";
  p.builder.failMessage = std::string(300, 'm');
  parseTextModelPart("x", &p.builder, true, S_EXPRESSION, "");
  ASSERT_EQ(p.builder.errors.size(), 1u);
  // Cut without a mark or an error: of 300 characters the first 255 arrive.
  EXPECT_EQ(p.builder.errors[0].message, std::string(255, 'm'));
}

// A builder that implements nothing: every callback answers NotSupportedException.
class BareBuilder : public AbstractBuilder {
public:
  int errors = 0;
  // With empty bodies here, recording a position does not end the parse, so the first callback to
  // throw on "int x;" is typeInt.
  void recordPosition(std::uint32_t, std::uint32_t, std::uint32_t, const std::string &) override {}
  void reportError(const std::string &) override { ++errors; }
  void reportWarning(const std::string &) override {}
  void exprProbaQuantitative(std::int32_t, kind_t, bool) override {}
  void exprMitlDiamond(std::int32_t, std::int32_t) override {}
  void exprMitlBox(std::int32_t, std::int32_t) override {}
  void exprSimulate(std::int32_t, std::int32_t, std::uint32_t, bool, std::int32_t) override {}
};

TEST(CallbackFailures, NotSupportedLeavesTheParseAndTheNextParseStartsClean) {
  BareBuilder bare;
  try {
    // Unlike a TypeException, this one reaches the caller. It is thrown while the scanner still
    // has text left, here with a comment that is never closed.
    parseTextModelPart("int x; /* open", &bare, true, S_DECLARATION, "");
    FAIL() << "no exception";
  } catch (const NotSupportedException &e) {
    EXPECT_STREQ(e.what(), "typeInt is not supported");
  }
  // Were any of the abandoned text or the scanner's comment state left over, "y" would not give
  // exactly this one callback.
  auto p = parsePart(S_EXPRESSION, true, "y");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.builder.log(), R"(exprId("y"))");
  // The bare builder answers every synchronisation with the callback's bare name.
  EXPECT_THROW(parseTextModelPart("system P; IO P { c! }", &bare, true, S_SYSTEM, ""),
               NotSupportedException);
}

TEST(ScannerFailures, StreamReadErrorThrowsAndReleasesTheBuffer) {
  // Opened for writing only, so the scanner's first read fails instead of finding an empty file.
  std::FILE *unreadable = std::fopen("/dev/null", "w");
  ASSERT_NE(unreadable, nullptr);
  testing::RecordingBuilder b;
  try {
    parsePropertyFile(unreadable, &b);
    FAIL() << "no exception";
  } catch (const TypeException &e) {
    EXPECT_STREQ(e.what(), "input in flex scanner failed");
  }
  // The stream stays the caller's to close, after a failed parse as after a successful one.
  std::fclose(unreadable);
  // A normal query afterwards shows that the scanner no longer reads from the failed stream.
  EXPECT_EQ(parseQuery("A[] p").builder.log(), R"(exprId("p"); exprUnary(AG); property())");
}

TEST(ParseEntries, FilesAreReadWhole) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string model = "int x;\nsystem P;\n";
  // Each line goes in at the front, so the file starts with v2999 and "system P;" stays last. The
  // text grows to about 32,000 bytes.
  for (int i = 0; i < 3000; ++i)
    model.insert(0, "int v" + std::to_string(i) + ";\n"); // larger than one read block
  std::fputs(model.c_str(), file);
  std::rewind(file);
  testing::RecordingBuilder b;
  EXPECT_EQ(parseTextModelFile(file, &b, true), 0);
  EXPECT_EQ(b.errorLog(), "");
  EXPECT_EQ(b.calls.back().text, "documentEnd()");
  // Each of the 3001 declarations makes four calls: typeInt, typeDuplicate, declVar and typePop.
  // With process and documentEnd that is 3001 * 4 + 2 = 12006, so a piece lost or read twice at a
  // block boundary changes the count.
  EXPECT_EQ(b.calls.size(), 3001u * 4 + 2);
  std::fclose(file);

  std::FILE *queries = std::tmpfile();
  std::fputs("A[] p\nE<> q\n", queries);
  std::rewind(queries);
  testing::RecordingBuilder q;
  EXPECT_EQ(parsePropertyFile(queries, &q), 0);
  EXPECT_EQ(q.log(), R"(exprId("p"); exprUnary(AG); property(); exprId("q"); exprUnary(EF); )"
                     R"(property())");
  std::fclose(queries);
}

TEST(Positions, FragmentsFollowEachOther) {
  testing::RecordingBuilder b;
  parseTextModelPart("ab", &b, true, S_EXPRESSION, "/nta/declaration");
  ASSERT_EQ(b.positions.size(), 1u);
  EXPECT_EQ(b.positions[0].offset, 0u);
  EXPECT_EQ(b.positions[0].line, 1u);
  EXPECT_EQ(b.positions[0].path, "/nta/declaration");
  std::uint32_t first = b.positions[0].position;
  EXPECT_EQ(b.calls[0].start, first);
  EXPECT_EQ(b.calls[0].end, first + 2);

  parseTextModelPart("c", &b, true, S_EXPRESSION, "");
  ASSERT_EQ(b.positions.size(), 2u);
  // "ab" takes the positions first and first + 1, and its end is first + 2. The next text starts
  // one further on, so ranges of two texts never touch, while line and offset start afresh.
  EXPECT_EQ(b.positions[1].position, first + 3);
  EXPECT_EQ(b.positions[1].line, 1u);
  EXPECT_EQ(b.positions[1].offset, 0u);
  EXPECT_GT(b.calls[1].start, b.calls[0].end);
}

TEST(Positions, AnEmptyTextReportsAtThePreviousToken) {
  // This parse has to come first: the empty text has no token of its own, so its error takes the
  // range of this "x", even though the two parses have different builders.
  auto before = parsePart(S_EXPRESSION, true, "x");
  auto p = parsePart(S_EXPRESSION, true, "");
  ASSERT_EQ(p.builder.errors.size(), 1u);
  EXPECT_EQ(p.builder.errors[0].start, before.builder.calls[0].start);
  EXPECT_EQ(p.builder.errors[0].end, before.builder.calls[0].end);
}

TEST(PerParseState, ShortEdgeNeverTakesItsSourceFromAnEarlierText) {
  // Leaves "x" as the last source read. If it survived into the next parse, the short edge there
  // would start at "x" instead of at the empty name.
  auto first =
      parsePart(S_XTA_PROCESS, true, "process P() { state x, y; init x; trans x -> y { }; }");
  ASSERT_EQ(first.builder.errorLog(), "");
  // The first edge is a probability branch, which leaves no source for the short edge after it.
  auto second = parsePart(S_XTA_PROCESS, true,
                          "process Q() { state a, b; init a; trans a -> b [1], -> b { }; }");
  EXPECT_EQ(second.builder.errorLog(), "");
  EXPECT_NE(second.builder.log().find(R"(procEdgeBegin("", "b", true, ""))"), std::string::npos)
      << second.builder.log();
}

TEST(Reporters, TextsAreCutAndPercentSignsKept) {
  testing::RecordingBuilder b;
  reportParseError(&b, "%s", std::string(400, 'e').c_str());
  reportParseWarning(&b, "%s and %d", "50%", 7);
  EXPECT_EQ(b.errors.at(0).message.size(), 255u);
  // "50%" comes in as an argument; formatting the finished text a second time would garble it.
  EXPECT_EQ(b.warnings.at(0).message, "50% and 7");
}

} // namespace
} // namespace VEXA
