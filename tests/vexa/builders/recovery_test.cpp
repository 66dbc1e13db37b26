/*
 * Checks that a builder survives broken input: it must come back to the global scope with nothing
 * left on its stacks. One large model serves as the base. The first test builds it unchanged, so
 * that a failure in the garbled rounds comes from the edits and not from the model. The second
 * test cuts, extends and truncates that text at random and then feeds a short declaration to the
 * same builder. The third skips the parser and calls closing callbacks directly, with nothing open
 * for them to close.
 */
#include "built_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace VEXA::testing {
namespace {

// A model that touches every builder: declarations, records, functions with nested statements,
// quantifiers, templates with selects, instantiation, priorities, progress, gantt and IO.
const char *const kModel =
    "const int N = 3;\n"
    "typedef int[0,N-1] id_t;\n"
    "typedef struct { int a; bool b; } rec_t;\n"
    "rec_t r = {1, true};\n"
    "int v[N] = {1, 2, 3};\n"
    "chan c[N], d;\n"
    "chan priority c[0] < default;\n"
    "dynamic D(int a);\n"
    "int f(int x) {\n"
    "  int t = 0;\n"
    "  for (i : id_t) { if (v[i] > x) { t += v[i]; } else t--; }\n"
    "  while (t > 10) { t = t / 2; }\n"
    "  do { t++; } while (t < 0);\n"
    "  return forall (k : id_t) v[k] > 0 ? t : -t;\n"
    "}\n"
    "process D(int a) { state A; init A; }\n"
    "process P(const id_t me, int &q) {\n"
    "  clock x; int w[me + 1];\n"
    "  state A { x <= 5 }, B, C;\n"
    "  branch X;\n"
    "  commit B; urgent C;\n"
    "  init A;\n"
    "  trans A -> B { select s : id_t; guard x > s && r.b; sync c[s]!; assign q = f(s), x = 0; },\n"
    "        B -> X { }, X -> C [ 2 ], C -> A { sync d?; assign spawn D(1); };\n"
    "}\n"
    "int g;\n"
    "Q(int y) = P(1, g);\n"
    "R = Q(2);\n"
    "system R, P < D;\n"
    "IO R { d?, c[0]! }\n"
    "progress { g; g > 0 : g; }\n"
    "gantt { G(i : id_t) : g > i -> 1, for (j : int[0,1]) g == j -> j; }\n";

// Pieces that a garbled model may gain; none of them is a statement this builder refuses
// outright (break, continue and switch are not supported and end a parse by design).
const char *const kPieces[] = {"{",     "}",        "(",     ")",       ";",     ",",  "[",
                               "]",     "int",      "x",     "A",       "->",    "=",  "forall",
                               "sum",   "(i:D)",    "state", "process", "trans", "if", "return",
                               "for",   "struct",   "const", "select",  ":",     "?",  "!",
                               "gantt", "progress", "IO",    "system",  "0",     "&&", "."};

// Takes the generator by reference, so successive calls go on through one random sequence and a
// round's text depends on the rounds before it.
std::string mutate(const std::string &text, std::mt19937 &random) {
  std::string out = text;
  // One to three edits, applied one after another to the result of the last.
  int edits = 1 + static_cast<int>(random() % 3);
  for (int e = 0; e < edits; ++e) {
    // The extra 1 lets the position fall at the very end of the text, and keeps the modulus from
    // being zero when an earlier edit has emptied it.
    std::size_t at = random() % (out.size() + 1);
    switch (random() % 3) {
    case 0: { // cut a span
      // Lengths run from 0 to 39. A length of 0 changes nothing, and erase stops at the end of the
      // text when the span would run past it.
      std::size_t length = random() % 40;
      out.erase(at, length);
      break;
    }
    case 1: // insert a piece
      out.insert(at, std::string(" ") + kPieces[random() % std::size(kPieces)] + " ");
      break;
    default: // end the text early
      // The position is at most the current size, so this shortens the text or leaves it as it is;
      // position 0 empties it.
      out.resize(at);
      break;
    }
  }
  return out;
}

TEST(BuilderRecovery, TheUnmutatedModelBuildsCleanly) {
  Built b = buildModel(kModel);
  EXPECT_EQ(b.result, 0);
  // The streamed message is evaluated only when the check fails, so errors()[0] is not read from
  // an empty list.
  EXPECT_TRUE(b.errors().empty()) << b.errors()[0];
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
  EXPECT_EQ(b.builder->expressionDepth(), 0u);
  EXPECT_EQ(b.builder->typeDepth(), 0u);
}

// Garbled models never crash a builder, never lose the global scope, and a following text
// builds into the global declarations again.
TEST(BuilderRecovery, GarbledModelsKeepTheBuilderSound) {
  // mt19937 gives the same sequence for the same seed on every platform, so a failing round comes
  // back on the next run. The trace below prints the round and its whole text.
  const std::uint32_t seed = 20261212;
  std::mt19937 random(seed);
  for (int round = 0; round < 400; ++round) {
    std::string text = mutate(kModel, random);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + "\n" + text);
    Built b;
    try {
      b.result = parseTextModelBuffer(text.c_str(), b.builder.get(), true);
    } catch (const NotSupportedException &) {
      // The exception cuts the parse short in the middle of a construct, so the balance checks do
      // not apply to this round.
      continue;
    }
    ASSERT_GE(b.builder->scopeDepth(), 1u);
    // The XML reader closes an open template itself; then the next text is global again.
    if (b.builder->scopeDepth() > 1) {
      // The garbled text may have left more than the template open, so procEnd may refuse. The
      // checks after the next text hold either way.
      try {
        b.builder->procEnd();
      } catch (const TypeException &) {
      }
    }
    parseTextModelPart("int later_global;", b.builder.get(), true, S_DECLARATION, "");
    EXPECT_FALSE(b.builder->inFunction());
    EXPECT_EQ(b.builder->typeDepth(), 0u);
  }
}

TEST(BuilderRecovery, ClosingCallbacksWithoutTheirOpeningOnesAreReported) {
  // One builder serves the whole table, so a case that left something behind would disturb the
  // ones after it.
  Built b = buildDeclarations("int x;");
  struct Case {
    const char *name;
    void (*call)(SystemBuilder &);
  };
  // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
  const Case cases[] = {
      {"procEdgeEnd", [](SystemBuilder &s) { s.procEdgeEnd("a", "b"); }},
      {"exprForAllEnd", [](SystemBuilder &s) { s.exprForAllEnd("i"); }},
      {"exprSumDynamicEnd", [](SystemBuilder &s) { s.exprSumDynamicEnd("p"); }},
      {"leaveBlock", [](SystemBuilder &s) { s.leaveBlock(); }},
      {"declFuncEnd", [](SystemBuilder &s) { s.declFuncEnd(); }},
      {"iterationEnd", [](SystemBuilder &s) { s.iterationEnd("i"); }},
      {"procEnd", [](SystemBuilder &s) { s.procEnd(); }},
      {"instantiationEnd", [](SystemBuilder &s) { s.instantiationEnd("I", 0, "P", 2); }},
      {"ganttEntryEnd", [](SystemBuilder &s) { s.ganttEntryEnd(); }},
      {"ganttDeclEnd", [](SystemBuilder &s) { s.ganttDeclEnd(); }},
      {"exprBinary", [](SystemBuilder &s) { s.exprBinary(PLUS); }},
      {"typeArrayOfType", [](SystemBuilder &s) { s.typeArrayOfType(1); }},
      {"typeStruct", [](SystemBuilder &s) { s.typeStruct(0, 2); }},
      {"declVar", [](SystemBuilder &s) { s.declVar("y", true); }},
      {"exprCallEnd", [](SystemBuilder &s) { s.exprCallEnd(3); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call(*b.builder);
      // Reached when the callback returns without throwing. The failure is not fatal, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const TypeException &e) {
      EXPECT_STREQ(e.what(), kUnbalancedConstruct);
    }
    // A refused call must also undo what it had begun: one scope and an empty expression stack, as
    // before the call.
    EXPECT_EQ(b.builder->scopeDepth(), 1u);
    EXPECT_EQ(b.builder->expressionDepth(), 0u);
  }
}

} // namespace
} // namespace VEXA::testing
