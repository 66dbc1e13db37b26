// Initial values computed at compile time: what an initialiser queues, in which order and at
// which position; references bound to values or to variables; and that an evaluation leaves
// the program and the variable tables as it found them.
#include <gtest/gtest.h>

#include "declaration_model.h"
#include "vexa/kind.h"

using declaration_test::DeclarationModel;
using declaration_test::globalsDocument;
using VEXA::expression_t;
using VEXA::type_t;

namespace {

// Drops the positions and keeps the integers in queue order, so they can be compared with a plain
// list.
std::vector<std::int32_t> queuedInts(const Compiler &c) {
  std::vector<std::int32_t> values;
  for (const Compiler::PendingInt &p : c.getPendingInts()) {
    values.push_back(p.value);
  }
  return values;
}

// Doubles have a queue of their own, and a clock's starting value goes there too, as the case for
// x shows.
std::vector<double> queuedDoubles(const Compiler &c) {
  std::vector<double> values;
  for (const Compiler::PendingDouble &p : c.getPendingDoubles()) {
    values.push_back(p.value);
  }
  return values;
}

// The symbols cover the different sources of a first value: lists, a range with 0 inside it (k),
// ranges without 0 (n and the record's a), a clock, and a comparison. x9 divides by zero, so
// evaluating its initialiser fails; tests that walk over the symbols must leave it out.
const char *const kGlobals = "typedef struct { int[2,9] a; bool b; } Rec;"
                             " int a[4] = {4, 3, 2, 1}; int[-3,4] k; int[-5,-2] n; Rec r;"
                             " double d[2] = {1.5, 2.5}; clock x; bool e = 1 > 0; int x9 = 1/0;"
                             " int v = 17;";

// Lays out the root symbols without evaluating an initialiser, which is why x9 does no harm here.
// Tests then prepare the values of the symbol they need.
class InitialValues : public ::testing::Test {
protected:
  InitialValues() : m(globalsDocument(kGlobals)) {
    EXPECT_EQ(m.errors, "");
    c.prepare();
    for (Symbol *s = c.getRootScope()->getFirstChild(); s; s = s->getNext()) {
      c.layoutSymbol(*s);
    }
  }

  // Prepares `name`'s values; the program and variable tables must come out unchanged.
  void prepare(const std::string &name) {
    const std::int32_t code = c.getProgram()->getCodeSize();
    const std::int32_t variables = c.getVariableCount();
    // Each call replaces what the previous one queued: after a and then k, the queue holds just
    // the 0 of k.
    c.prepareInitialValues(*m.global(name), false);
    EXPECT_EQ(c.getProgram()->getCodeSize(), code) << name;
    EXPECT_EQ(c.getVariableCount(), variables) << name;
    // A depth of 0 means that marks set in the program during the evaluation were taken back.
    EXPECT_EQ(c.getProgram()->getMarkDepth(), 0u) << name;
  }

  // A reference parameter named `name` bound to `argument`, under the root scope.
  Symbol &reference(const std::string &name, const type_t &referenced,
                    const expression_t &argument) {
    // The symbol gets a reference type, its argument as value, and a child of the referenced type.
    // It is added after the fixture's layout pass, so it has no place of its own until it is
    // declared.
    Symbol *ref = c.getRootScope()->addChild(name, type_t::createPrefix(VEXA::REF, referenced));
    ref->isReference = true;
    ref->value = argument;
    ref->addChild(name, referenced);
    return *ref;
  }

  DeclarationModel m;
  // Bound to the compiler inside m, so m has to be declared first: members are initialised in
  // declaration order.
  Compiler &c = *m.compiler;
};

TEST_F(InitialValues, QueuesOneValuePerCellInCellOrder) {
  struct Case {
    const char *name;
    std::vector<std::int32_t> ints;
    std::vector<double> doubles;
  };
  // For r the defaults go member by member: 2 is the lower bound of int[2,9], and the bool takes
  // 0.
  const Case cases[] = {
      {"a", {4, 3, 2, 1}, {}}, {"k", {0}, {}}, // no initialiser: 0 lies in the range
      {"n", {-5}, {}},                         // else the lower bound
      {"r", {2, 0}, {}},       {"d", {}, {1.5, 2.5}}, {"x", {}, {0.0}}, {"e", {1}, {}},
  };
  for (const Case &k : cases) {
    prepare(k.name);
    EXPECT_EQ(queuedInts(c), k.ints) << k.name;
    EXPECT_EQ(queuedDoubles(c), k.doubles) << k.name;
  }
}

TEST_F(InitialValues, EveryValueCarriesTheInitialisersPosition) {
  prepare("a");
  const VEXA::position_t at = m.global("a")->value.getPosition();
  EXPECT_EQ(m.quote(at, kGlobals), "{4, 3, 2, 1}");
  ASSERT_EQ(c.getPendingInts().size(), 4u);
  for (const Compiler::PendingInt &p : c.getPendingInts()) {
    // The four cells share the position of the whole list and do not point at their own elements.
    EXPECT_EQ(p.position, at);
  }
  prepare("k");
  EXPECT_EQ(c.getPendingInts().front().position, VEXA::position_t()); // a default has none
}

TEST_F(InitialValues, FailingEvaluationLeavesNothingBehind) {
  const std::int32_t code = c.getProgram()->getCodeSize();
  const std::int32_t variables = c.getVariableCount();
  // Calls the compiler directly, because the helper's checks would be skipped by the exception.
  EXPECT_THROW(c.prepareInitialValues(*m.global("x9"), false), CannotEvaluateExpression);
  EXPECT_EQ(c.getProgram()->getCodeSize(), code);
  EXPECT_EQ(c.getVariableCount(), variables);
  EXPECT_EQ(c.getProgram()->getMarkDepth(), 0u);
}

TEST_F(InitialValues, ConstantsBoundToAReferenceBecomeConstantVariables) {
  const type_t intArray = type_t::createArray(
      type_t::createPrimitive(VEXA::INT),
      type_t::createRange(type_t::createPrimitive(VEXA::INT), expression_t::createConstant(0),
                          expression_t::createConstant(2)));
  const expression_t list = expression_t::createNary(VEXA::LIST, {expression_t::createConstant(7),
                                                                  expression_t::createConstant(8),
                                                                  expression_t::createConstant(9)});
  Symbol &r = reference("r3", intArray, list);
  // The count before the call is also the number the next variable will get, so the constants are
  // expected from here on.
  const std::int32_t first = c.getVariableCount();
  c.prepareInitialValues(r, false);
  // A reference is initialised with a variable number. One value is queued even though three
  // constants are made, and it names the first of them.
  EXPECT_EQ(queuedInts(c), std::vector<std::int32_t>{first});
  ASSERT_EQ(c.getVariableCount(), first + 3);
  for (std::int32_t i = 0; i < 3; ++i) {
    const Variable &v = *c.getVariable(first + i);
    EXPECT_TRUE(v.isConstant());
    EXPECT_EQ(v.getInitialValue(), 7 + i);
  }
  Symbol &d =
      reference("rd", type_t::createPrimitive(VEXA::DOUBLE), expression_t::createDouble(2.5));
  c.prepareInitialValues(d, false);
  // The 2.5 is stored in a new constant, number first + 3 after the three above. The queue
  // receives that number as an integer, so the queue of doubles stays empty.
  EXPECT_EQ(queuedInts(c), std::vector<std::int32_t>{first + 3});
  EXPECT_TRUE(queuedDoubles(c).empty());
  EXPECT_DOUBLE_EQ(c.getVariable(first + 3)->getDouble(nullptr), 2.5);
  // The declaration lays the reference out over the first constant.
  EXPECT_FALSE(c.compileDeclaration(nullptr, "", d, false));
  EXPECT_EQ(c.getVariable(d.getOffset())->getInitialValue(), first + 3);
}

TEST_F(InitialValues, AVariableBoundToAReferenceMakesNothing) {
  // Lay out and declare v, so that its number is known.
  for (Symbol *s = c.getRootScope()->getFirstChild(); s; s = s->getNext()) {
    if (s->name == "x9") {
      continue; // its initialiser cannot be evaluated
    }
    // The declaration consumes what the preparation queued, so the two calls must stay paired and
    // in this order for each symbol.
    c.prepareInitialValues(*s, false);
    c.compileDeclaration(nullptr, "", *s, false);
  }
  const Symbol &v = *m.global("v");
  Symbol &r =
      reference("rv", type_t::createPrimitive(VEXA::INT), expression_t::createIdentifier(v.symbol));
  const std::int32_t variables = c.getVariableCount();
  std::vector<std::int32_t> ints;
  std::vector<double> doubles;
  EXPECT_TRUE(c.evaluateInitialiser(r.value, ints, doubles, true));
  // The result is the number of v and not its value 17.
  EXPECT_EQ(ints, std::vector<std::int32_t>{v.getOffset()});
  c.prepareInitialValues(r, false);
  EXPECT_EQ(c.getVariableCount(), variables);
  EXPECT_EQ(queuedInts(c), std::vector<std::int32_t>{v.getOffset()});
}

TEST_F(InitialValues, ADeclarationNeverReadsPastTheQueue) {
  prepare("e"); // one value queued
  // Preparing e queues one integer while a needs four, so declaring a must fail with a Bug instead
  // of reading on. The second pair has a value queued, but of the wrong kind.
  EXPECT_THROW(c.compileDeclaration(nullptr, "", *m.global("a"), false), Bug);
  prepare("k");
  EXPECT_THROW(c.compileDeclaration(nullptr, "", *m.global("x"), false), Bug); // wants a double
}

} // namespace
