/*
 * Checks which symbols an expression reads, writes or yields as an assignment target, whether it
 * uses dynamic constructs, doubles or clocks, and how its copy operations share or separate nodes.
 * Each test builds trees from its own Scope; expected sets look names up in that same scope, so
 * both sides must hold identical symbols. Calls draw extra reads and writes from a function record
 * that the Function helper attaches to a symbol. In the copy tests == on handles asks for the same
 * node, while equal() compares structure.
 */
#include "vexa/fixtures/model_fixture.h"
#include "vexa/records.h"

#include <gtest/gtest.h>
#include <set>

namespace {
using namespace vexa_test;

// The collectors add to a set passed by reference, so each helper hands over an empty one and the
// result belongs to this expression alone.
std::set<symbol_t> writes(const expression_t &e) {
  std::set<symbol_t> out;
  e.collectWrites(out);
  return out;
}
std::set<symbol_t> reads(const expression_t &e, bool random = false) {
  std::set<symbol_t> out;
  e.collectReads(out, random);
  return out;
}
// A target is a symbol the expression itself denotes as an lvalue, which differs from what it
// writes: x++ writes x but has no target, while --x has both.
std::set<symbol_t> targets(const expression_t &e) {
  std::set<symbol_t> out;
  e.collectTargets(out);
  return out;
}

TEST(ExpressionAccess, ReadsWritesAndTargets) {
  Scope s;
  auto set = [&](std::initializer_list<const char *> names) {
    std::set<symbol_t> out;
    for (const char *n : names) {
      out.insert(s.sym(n));
    }
    return out;
  };
  // In a[i] = b[j] only the array base a is written; the index i is merely read. The base counts
  // as read too, so all four symbols appear among the reads.
  expression_t store =
      bin(ASSIGN, bin(ARRAY, s.id("a"), s.id("i")), bin(ARRAY, s.id("b"), s.id("j")));
  EXPECT_EQ(writes(store), set({"a"}));
  EXPECT_EQ(reads(store), set({"a", "i", "b", "j"}));

  EXPECT_EQ(writes(un(POST_INCREMENT, s.id("x"))), set({"x"}));
  EXPECT_EQ(writes(un(PRE_INCREMENT, s.id("x"))), set({"x"}));
  EXPECT_TRUE(targets(un(POST_INCREMENT, s.id("x"))).empty());
  EXPECT_EQ(targets(un(PRE_DECREMENT, s.id("x"))), set({"x"}));

  // Either branch may be the lvalue, so assigning to the ternary writes both x and y, and the
  // condition c is not written. A comma yields its right operand alone.
  expression_t choice = expression_t::createTernary(INLINE_IF, s.id("c"), s.id("x"), s.id("y"));
  EXPECT_EQ(writes(bin(ASSIGN, choice, num(1))), set({"x", "y"}));
  EXPECT_EQ(targets(bin(COMMA, s.id("x"), s.id("y"))), set({"y"}));
  EXPECT_TRUE(targets(bin(PLUS, s.id("x"), s.id("y"))).empty());

  // A nested write inside an argument counts, a guard without assignments writes nothing.
  expression_t guard = bin(AND, bin(LT, s.id("x"), num(3)), s.id("ok"));
  EXPECT_FALSE(guard.writesAnyVariable());
  // PLUS writes nothing itself, so the += has to be found by descending into the operands.
  EXPECT_TRUE(bin(PLUS, num(1), bin(ASSPLUS, s.id("x"), num(2))).writesAnyVariable());
}

TEST(ExpressionAccess, RandomDrawMarksTheReadsOnlyWhenAsked) {
  Scope s;
  expression_t e = bin(PLUS, un(RANDOM, num(3)), s.id("n"));
  // With the flag set, a random draw is recorded as the empty symbol, giving two entries here: the
  // empty one and n. Callers that pass true must expect an entry that names no variable.
  std::set<symbol_t> flagged = reads(e, true);
  EXPECT_EQ(flagged.size(), 2u);
  EXPECT_TRUE(flagged.count(symbol_t()));
  EXPECT_TRUE(flagged.count(s.sym("n")));
  EXPECT_EQ(reads(e, false), std::set<symbol_t>{s.sym("n")});
}

// A function f(int& r, const int& c) whose body writes g and reads h.
struct Function {
  Scope &s;
  // The frame is given this record's address, and the sets filled afterwards are still found by
  // the calls. The Function object must therefore outlive any analysis of its calls, and a copy's
  // f would still lead to the first object's record.
  function_t record;
  symbol_t f;

  explicit Function(Scope &scope) : s(scope) {
    type_t ref = type_t::createPrefix(REF, intType());
    // The constant prefix sits inside the reference. That is what keeps an argument passed for c
    // out of the writes, while one passed for r counts as written.
    type_t constRef = type_t::createPrefix(REF, type_t::createPrefix(CONSTANT, intType()));
    type_t fn = type_t::createFunction(intType(), {ref, constRef}, {"r", "c"});
    f = s.frame.addSymbol("f", fn, &record);
    // uid can be set only now, because the symbol does not exist until addSymbol has returned it.
    record.uid = f;
    record.changes.insert(s.sym("g"));
    record.depends.insert(s.sym("h"));
  }
  expression_t call(std::vector<expression_t> args) {
    // Operand 0 of a call is the function identifier and the arguments start at 1. The vector is
    // taken by value, so the insertion leaves the caller's arguments alone.
    args.insert(args.begin(), expression_t::createIdentifier(f));
    return expression_t::createNary(FUNCALL, args);
  }
};

TEST(ExpressionAccess, CallsUseTheFunctionRecord) {
  Scope s;
  Function fn(s);
  expression_t call = fn.call({s.id("x"), s.id("y")});
  // For f(x, y), g comes from the record's changes and x from the int& parameter; y is bound to
  // const int& and stays out.
  std::set<symbol_t> w = writes(call);
  EXPECT_EQ(w, (std::set<symbol_t>{s.sym("g"), s.sym("x")}));
  // The function symbol is itself read, as operand 0, along with both arguments and h from the
  // record's depends.
  std::set<symbol_t> r = reads(call);
  EXPECT_EQ(r, (std::set<symbol_t>{fn.f, s.sym("x"), s.sym("y"), s.sym("h")}));

  // More arguments than parameters: the extra ones are never targets.
  EXPECT_FALSE(writes(fn.call({s.id("x"), s.id("y"), s.id("z")})).count(s.sym("z")));
  EXPECT_TRUE(call.writesAnyVariable());
  EXPECT_TRUE(call.writesAnyOf({s.sym("g")}));
  EXPECT_FALSE(call.writesAnyOf({s.sym("y")}));
  // An empty query set matches nothing, even though this call does write variables.
  EXPECT_FALSE(call.writesAnyOf({}));
  EXPECT_TRUE(call.readsAnyOf({s.sym("h")}));
  EXPECT_FALSE(call.readsAnyOf({}));
  EXPECT_TRUE(bin(ASSIGN, s.id("x"), num(0)).targetsAnyOf({s.sym("x")}));
  EXPECT_FALSE(bin(ASSIGN, s.id("x"), num(0)).targetsAnyOf({}));
}

TEST(ExpressionAccess, UnknownFunctionContributesOnlyItsArguments) {
  Scope s;
  // No record is attached to this symbol, so there are no changes or depends to consult. The
  // assignment inside the argument must still be found, although the function type has no
  // parameters.
  symbol_t g = s.frame.addSymbol("g", type_t::createFunction(intType(), {}, {}));
  expression_t call = expression_t::createNary(
      FUNCALL, {expression_t::createIdentifier(g), bin(ASSIGN, s.id("x"), num(1))});
  EXPECT_EQ(writes(call), std::set<symbol_t>{s.sym("x")});
}

TEST(ExpressionAnalysis, DynamicDoubleAndClockUse) {
  Scope s;
  expression_t numof = un(NUMOF, s.id("T"));
  // isDynamic looks at the root alone and hasDynamicSub only below it, so numof(T) and 1 +
  // numof(T) give opposite answers. Code that needs either case has to ask both.
  EXPECT_TRUE(numof.isDynamic());
  EXPECT_FALSE(numof.hasDynamicSub());
  EXPECT_TRUE(bin(PLUS, num(1), numof).hasDynamicSub());
  EXPECT_FALSE(bin(PLUS, num(1), numof).isDynamic());
  EXPECT_FALSE(
      expression_t::createTernary(FOREACH_DYNAMIC, s.id("p"), s.id("T"), num(1)).isDynamic());
  EXPECT_FALSE(expression_t().isDynamic());

  EXPECT_TRUE(bin(PLUS, num(1), expression_t::createDouble(0.5)).usesDouble());
  // CEIL and POW count as double use by their kind, even when the operands are integers.
  EXPECT_TRUE(un(CEIL, num(1)).usesDouble());
  EXPECT_TRUE(bin(POW, num(1), num(2)).usesDouble());
  EXPECT_FALSE(bin(PLUS, num(1), num(2)).usesDouble());
  EXPECT_FALSE(expression_t().usesDouble());

  expression_t clock = expression_t::createIdentifier(s.sym("t", type_t::createPrimitive(CLOCK)));
  EXPECT_TRUE(bin(LE, clock, num(3)).usesClock());
  EXPECT_FALSE(bin(LE, s.id("x"), num(3)).usesClock());
  EXPECT_FALSE(expression_t().usesClock());
}

TEST(ExpressionCopies, CloneDeepCloneAndSubstitute) {
  Scope s;
  expression_t one = num(1);
  expression_t sum = bin(PLUS, s.id("x"), one);

  // clone copies just the root: the new node differs from sum, yet its second operand is the very
  // node one. Replacing that operand fills the clone's own slot, so sum still prints x + 1.
  expression_t shallow = sum.clone();
  EXPECT_NE(shallow, sum);
  EXPECT_EQ(shallow[1], one);
  shallow[1] = num(2);
  EXPECT_EQ(sum.toString(), "x + 1");

  expression_t tree = bin(MULT, sum, expression_t::createDouble(2.5));
  expression_t deep = tree.deepClone();
  EXPECT_TRUE(deep.equal(tree));
  EXPECT_NE(deep[0], tree[0]);
  EXPECT_DOUBLE_EQ(deep[1].getDoubleValue(), 2.5);

  expression_t swapped = tree.deepCloneReplacing(s.sym("x"), s.sym("y"));
  EXPECT_EQ(swapped.toString(), "(y + 1) * 2.500000");
  EXPECT_EQ(tree.toString(), "(x + 1) * 2.500000");

  // Here an expression takes the symbol's place, where deepCloneReplacing swaps one symbol for
  // another. The PLUS node is new, so sum itself keeps its x.
  expression_t substituted = sum.substitute(s.sym("x"), num(3));
  EXPECT_EQ(substituted.toString(), "3 + 1");
  EXPECT_NE(substituted, sum);
  EXPECT_EQ(substituted.getKind(), PLUS);
  EXPECT_EQ(substituted[1], one); // leaves are shared
  EXPECT_TRUE(expression_t().substitute(s.sym("x"), one).empty());
  EXPECT_TRUE(expression_t().clone().empty());
  EXPECT_TRUE(expression_t().deepClone().empty());
}

TEST(ExpressionCopies, RebindingResolvesNamesAgain) {
  Scope s;
  expression_t e = bin(PLUS, s.id("x"), s.id("y"));
  frame_t other = frame_t::createFrame();
  symbol_t x2 = other.addSymbol("x", intType());
  frame_t fallback = frame_t::createFrame();
  symbol_t y2 = fallback.addSymbol("y", intType());

  // Names are looked up in the first frame and then in the second. Each frame holds just one of
  // the two names, so the results show which frame answered.
  expression_t rebound = e.deepCloneRebinding(other, fallback);
  EXPECT_EQ(rebound[0].getSymbol(), x2);
  EXPECT_EQ(rebound[1].getSymbol(), y2);

  // A name found in neither frame leaves an identifier with the empty symbol instead of failing,
  // and a default-constructed fallback frame is accepted.
  expression_t lost = e.deepCloneRebinding(frame_t::createFrame(), frame_t());
  EXPECT_TRUE(lost[0].getSymbol().empty());
  EXPECT_TRUE(lost[1].getSymbol().empty());
  EXPECT_EQ(lost[0].getType(), e[0].getType()); // types are copied unchanged
}

} // namespace
