// Walks over expression trees without recursion: their order on small trees, and every
// operation of the data model on chains far deeper than a recursive walk survives (a few
// thousand frames of a few hundred bytes fill a stack of 8 MiB).
#include "vexa/fixtures/model_fixture.h"

#include "vexa/expression_walk.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {
using namespace vexa_test;

constexpr int kDeep = 300000;

/// The text a node is written with in the walk traces: a name, a number or the kind.
std::string label(const expression_t &e) {
  if (e.empty()) {
    return "_";
  }
  if (e.getKind() == IDENTIFIER || e.getKind() == CONSTANT) {
    return e.toString();
  }
  return e.getKind() == PLUS ? "+" : e.getKind() == NOT ? "!" : "?";
}

TEST(ExpressionWalk, OrderOfEnterAndLeave) {
  Scope s;
  // (a + 1) + !b, with an absent operand under a list.
  const expression_t tree = bin(PLUS, bin(PLUS, s.id("a"), num(1)), un(NOT, s.id("b")));
  std::string trace;
  walkExpression(
      tree,
      [&](const expression_t &e) {
        trace += "<" + label(e);
        return true;
      },
      [&](const expression_t &e) { trace += label(e) + ">"; });
  EXPECT_EQ(trace, "<+<+<aa><11>+><!<bb>!>+>");

  // A node whose enter answers false is neither descended into nor left.
  trace.clear();
  walkExpression(
      tree,
      [&](const expression_t &e) {
        trace += "<" + label(e);
        return e.getKind() != NOT;
      },
      [&](const expression_t &e) { trace += label(e) + ">"; });
  EXPECT_EQ(trace, "<+<+<aa><11>+><!+>");

  trace.clear();
  const expression_t withGap = expression_t::createNary(LIST, {s.id("a"), expression_t()});
  walkExpression(
      withGap, [&](const expression_t &) { return true; },
      [&](const expression_t &e) { trace += label(e) + " "; });
  EXPECT_EQ(trace, "a _ ? ");
}

TEST(ExpressionWalk, NodesBeforeOperandsAndEarlyStops) {
  Scope s;
  const expression_t tree = bin(PLUS, bin(PLUS, s.id("a"), num(1)), un(NOT, s.id("b")));
  std::string trace;
  forEachNode(tree, [&](const expression_t &e) {
    trace += label(e);
    return e.getKind() != NOT;
  });
  EXPECT_EQ(trace, "++a1!");

  trace.clear();
  EXPECT_TRUE(anyNode(tree, [&](const expression_t &e) {
    trace += label(e);
    return e.getKind() == CONSTANT;
  }));
  EXPECT_EQ(trace, "++a1"); // stops at the first match
  EXPECT_FALSE(anyNode(tree, [](const expression_t &e) { return e.getKind() == MINUS; }));
  EXPECT_FALSE(anyNode(expression_t(), [](const expression_t &) { return true; }));
}

/// a - b1 + b2 - b3 ... nested to the left, n operators, the signs alternating.
expression_t alternatingChain(Scope &s, int n, expression_t bottom) {
  expression_t chain = bottom;
  for (int i = 1; i <= n; ++i) {
    chain = bin(i % 2 == 1 ? MINUS : PLUS, chain, s.id("b"));
  }
  return chain;
}

TEST(ExpressionWalk, DeepChainsAreWrittenWhole) {
  Scope s;
  struct Case {
    const char *what;
    expression_t chain;
    std::string text;
  };
  std::vector<Case> cases;
  {
    std::string text = "a";
    for (int i = 1; i <= kDeep; ++i) {
      text += i % 2 == 1 ? " - b" : " + b";
    }
    cases.push_back({"alternating signs", alternatingChain(s, kDeep, s.id("a")), text});
  }
  {
    // The innermost operand binds more loosely than the chain, and every right operand as
    // tightly: both are enclosed.
    expression_t chain = bin(OR, s.id("a"), s.id("b"));
    std::string text = "(a || b)";
    for (int i = 0; i < kDeep; ++i) {
      chain = bin(AND, chain, bin(AND, s.id("c"), s.id("d")));
      text += " && (c && d)";
    }
    cases.push_back({"enclosed operands", chain, text});
  }
  {
    // a imply b imply b ... is !(!(!a || b) || b) || b: negations in the chain.
    expression_t chain = bin(OR, un(NOT, s.id("a")), s.id("b"));
    std::string open, close;
    for (int i = 0; i < kDeep; ++i) {
      chain = bin(OR, un(NOT, chain), s.id("b"));
      open += "!(";
      close += ") || b";
    }
    cases.push_back({"negations", chain, open + "!a || b" + close});
  }
  {
    // An update list, each part an assignment to an array element.
    expression_t chain = bin(ASSIGN, bin(ARRAY, s.id("v"), num(0)), num(1));
    std::string text = "v[0] = 1";
    for (int i = 0; i < kDeep; ++i) {
      chain = bin(COMMA, chain, bin(ASSIGN, bin(ARRAY, s.id("v"), num(0)), num(1)));
      text += ", v[0] = 1";
    }
    cases.push_back({"update list", chain, text});
  }
  for (const Case &c : cases) {
    const std::string text = c.chain.toString();
    EXPECT_EQ(text.size(), c.text.size()) << c.what;
    EXPECT_TRUE(text == c.text) << c.what << ": " << text.substr(0, 200);
  }
}

TEST(ExpressionWalk, DeepChainsCompareCopyAndSubstitute) {
  Scope s;
  const expression_t chain = alternatingChain(s, kDeep, s.id("a"));
  EXPECT_TRUE(chain.equal(alternatingChain(s, kDeep, s.id("a"))));
  EXPECT_FALSE(chain.equal(alternatingChain(s, kDeep, s.id("z"))));     // differs innermost
  EXPECT_FALSE(chain.equal(alternatingChain(s, kDeep + 1, s.id("a")))); // differs outermost

  const expression_t copy = chain.deepClone();
  EXPECT_TRUE(copy.equal(chain));
  EXPECT_NE(copy, chain);
  EXPECT_NE(copy[0], chain[0]);

  // Only the innermost operand names a.
  const expression_t substituted = chain.substitute(s.sym("a"), num(7));
  EXPECT_TRUE(substituted.equal(alternatingChain(s, kDeep, num(7))));
  EXPECT_TRUE(chain.equal(copy)) << "the input is not changed";
  const expression_t renamed = chain.deepCloneReplacing(s.sym("b"), s.sym("c"));
  EXPECT_EQ(renamed.toString().substr(0, 12), "a - c + c - ");
}

TEST(ExpressionWalk, DeepChainsAreAnalysed) {
  Scope s;
  expression_t updates = bin(ASSIGN, s.id("x"), num(0));
  for (int i = 0; i < kDeep; ++i) {
    updates = bin(COMMA, updates, bin(PLUS, s.id("y"), num(1)));
  }
  std::set<symbol_t> reads, writes;
  updates.collectReads(reads);
  updates.collectWrites(writes);
  EXPECT_EQ(reads, (std::set<symbol_t>{s.sym("x"), s.sym("y")}));
  EXPECT_EQ(writes, (std::set<symbol_t>{s.sym("x")}));
  EXPECT_TRUE(updates.writesAnyVariable());
  EXPECT_FALSE(updates[1].writesAnyVariable());
  EXPECT_FALSE(updates.usesClock());
  EXPECT_FALSE(updates.usesDouble());
  EXPECT_FALSE(updates.hasDynamicSub());

  const expression_t clocked = alternatingChain(
      s, kDeep, expression_t::createIdentifier(s.sym("t", type_t::createPrimitive(CLOCK))));
  EXPECT_TRUE(clocked.usesClock());
}

TEST(ExpressionWalk, ReleasingADeepChainKeepsWhatIsStillHeld) {
  Scope s;
  expression_t middle;
  expression_t shared = bin(PLUS, s.id("a"), num(1));
  {
    expression_t chain = shared;
    for (int i = 0; i < kDeep; ++i) {
      chain = bin(i % 2 == 0 ? PLUS : MINUS, chain, i % 1000 == 0 ? shared : s.id("b"));
      if (i == kDeep / 2) {
        middle = chain;
      }
    }
    // The chain goes here, all but what `middle` and `shared` hold.
  }
  std::string text = "a + 1";
  for (int i = 0; i <= kDeep / 2; ++i) {
    text += i % 2 == 0 ? " + " : " - ";
    text += i % 1000 == 0 ? "(a + 1)" : "b";
  }
  EXPECT_TRUE(middle.toString() == text) << middle.toString().substr(0, 200);
  middle = expression_t();
  EXPECT_EQ(shared.toString(), "a + 1");
}

} // namespace
