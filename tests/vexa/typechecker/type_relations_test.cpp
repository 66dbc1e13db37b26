/*
 * Tables of small questions put to the static type relations and the free predicates on types and
 * expressions. A row pairs a deferred question with the expected answer, and a loop at the end of
 * the test evaluates it and names the row on failure. Types are built by hand; where an answer
 * depends on the type of a compound expression, the expression first passes through
 * checkExpression. The last test instead builds a new model for each row.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker_fixture.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace tc_test {
namespace {

// The question is stored as a callable so that it runs inside the loop, where a wrong answer can
// be reported together with its text.
struct Relation {
  const char *text;
  std::function<bool()> holds;
  bool expected;
};

TEST(TypeRelations, Table) {
  type_t i05 = range(INT, 0, 5);
  type_t i06 = range(INT, 0, 6);
  type_t plain = prim(CHANNEL);
  type_t urgent = prefix(URGENT, prim(CHANNEL));
  type_t broadcast = prefix(BROADCAST, prim(CHANNEL));
  // Both sets have four elements and differ only in name, which is enough to keep them apart.
  type_t s = scalarset("S", 4);
  type_t t = scalarset("T", 4);
  // The three records separate the ways a match can fail: renamed keeps the field types but
  // changes one name, while swapped keeps each name with its type and changes only the order.
  type_t rec = record({prim(INT), prim(BOOL)}, {"a", "b"});
  type_t renamed = record({prim(INT), prim(BOOL)}, {"a", "c"});
  type_t swapped = record({prim(BOOL), prim(INT)}, {"b", "a"});
  // An array is indexed by a range with inclusive bounds, so size 2 becomes the index type [0,1].
  auto arrayOf = [](type_t element, int size) {
    return type_t::createArray(element, range(INT, 0, size - 1));
  };
  using TC = TypeChecker;
  // The lambdas capture the types above by reference, so the table must not outlive this scope.
  // Equivalence lets a bounded int match a plain one but not different bounds. The last argument
  // of areAssignmentCompatible selects initialiser mode, which is stricter for doubles: an int may
  // be assigned to a double but not initialise one, while a clock takes a double in both modes.
  // Channel capability ranks urgent 0, broadcast 1 and plain 2.
  const std::vector<Relation> cases = {
      {"[0,5] ~ int", [&] { return TC::areEquivalent(i05, prim(INT)); }, true},
      {"[0,5] ~ [0,5]", [&] { return TC::areEquivalent(i05, range(INT, 0, 5)); }, true},
      {"[0,5] ~ [0,6]", [&] { return TC::areEquivalent(i05, i06); }, false},
      {"int ~ bool", [&] { return TC::areEquivalent(prim(INT), prim(BOOL)); }, false},
      {"int ~ double", [&] { return TC::areEquivalent(prim(INT), prim(DOUBLE)); }, false},
      {"double ~ double", [&] { return TC::areEquivalent(prim(DOUBLE), prim(DOUBLE)); }, true},
      {"clock ~ const clock",
       [&] { return TC::areEquivalent(prim(CLOCK), prefix(CONSTANT, prim(CLOCK))); }, true},
      {"chan ~ urgent chan", [&] { return TC::areEquivalent(plain, urgent); }, false},
      {"broadcast ~ broadcast",
       [&] { return TC::areEquivalent(broadcast, prefix(BROADCAST, prim(CHANNEL))); }, true},
      {"record ~ same record",
       [&] {
         // Built anew rather than reusing rec, so the match must come from the field names and
         // types and not from sharing one object.
         return TC::areEquivalent(rec, record({prim(INT), prim(BOOL)}, {"a", "b"}));
       },
       true},
      {"record ~ one field renamed", [&] { return TC::areEquivalent(rec, renamed); }, false},
      {"record ~ fields swapped", [&] { return TC::areEquivalent(rec, swapped); }, false},
      {"S ~ S", [&] { return TC::areEquivalent(s, s); }, true},
      {"S ~ T of the same size", [&] { return TC::areEquivalent(s, t); }, false},
      {"S ~ const S", [&] { return TC::areEquivalent(s, prefix(CONSTANT, s)); }, true},
      {"same scalar S, ref S", [&] { return isSameScalarType(s, prefix(REF, s)); }, true},
      {"same scalar const S, S", [&] { return isSameScalarType(prefix(CONSTANT, s), s); }, true},
      {"same scalar S, T", [&] { return isSameScalarType(s, t); }, false},
      {"same scalar S, unnamed", [&] { return isSameScalarType(s, range(SCALAR, 0, 3)); }, false},
      {"same scalar unnamed equal bounds",
       [&] { return isSameScalarType(range(SCALAR, 0, 3), range(SCALAR, 0, 3)); }, true},
      {"int[2] ~ int[2]",
       [&] { return TC::areEquivalent(arrayOf(prim(INT), 2), arrayOf(prim(INT), 2)); }, true},
      {"int[2] ~ int[3]",
       [&] { return TC::areEquivalent(arrayOf(prim(INT), 2), arrayOf(prim(INT), 3)); }, false},
      {"int[2] ~ bool[2]",
       [&] { return TC::areEquivalent(arrayOf(prim(INT), 2), arrayOf(prim(BOOL), 2)); }, false},
      {"int[2] ~ int", [&] { return TC::areEquivalent(arrayOf(prim(INT), 2), prim(INT)); }, false},
      {"int[S] ~ int[T]",
       [&] {
         // The element types agree and both index sets have four members, so only the identity of
         // the index type can tell these arrays apart.
         return TC::areEquivalent(type_t::createArray(prim(INT), s),
                                  type_t::createArray(prim(INT), t));
       },
       false},
      // Assignment and initialiser modes.
      {"double := int", [&] { return TC::areAssignmentCompatible(prim(DOUBLE), prim(INT), false); },
       true},
      {"double := clock",
       [&] { return TC::areAssignmentCompatible(prim(DOUBLE), prim(CLOCK), false); }, true},
      {"clock := double",
       [&] { return TC::areAssignmentCompatible(prim(CLOCK), prim(DOUBLE), false); }, true},
      {"int := double", [&] { return TC::areAssignmentCompatible(prim(INT), prim(DOUBLE), false); },
       false},
      {"[0,5] := bool", [&] { return TC::areAssignmentCompatible(i05, prim(BOOL), false); }, true},
      {"init clock = double",
       [&] { return TC::areAssignmentCompatible(prim(CLOCK), prim(DOUBLE), true); }, true},
      {"init double = int",
       [&] { return TC::areAssignmentCompatible(prim(DOUBLE), prim(INT), true); }, false},
      {"init double = clock",
       [&] { return TC::areAssignmentCompatible(prim(DOUBLE), prim(CLOCK), true); }, false},
      {"init double = double",
       [&] { return TC::areAssignmentCompatible(prim(DOUBLE), prim(DOUBLE), true); }, true},
      {"record := int", [&] { return TC::areAssignmentCompatible(rec, prim(INT), false); }, false},
      // Type predicates.
      {"value type int[2]", [&] { return isValueType(arrayOf(prim(INT), 2)); }, true},
      {"value type const record", [&] { return isValueType(prefix(CONSTANT, rec)); }, true},
      {"value type chan", [&] { return isValueType(plain); }, false},
      {"value type void", [&] { return isValueType(prim(VOID_TYPE)); }, false},
      {"return type S", [&] { return isValidReturnType(s); }, true},
      {"return type int[2]", [&] { return isValidReturnType(arrayOf(prim(INT), 2)); }, false},
      {"return type const int", [&] { return isValidReturnType(prefix(CONSTANT, prim(INT))); },
       false},
      {"capability urgent", [&] { return channelCapability(urgent) == 0; }, true},
      {"capability broadcast", [&] { return channelCapability(broadcast) == 1; }, true},
      {"capability plain", [&] { return channelCapability(plain) == 2; }, true},
  };
  for (const Relation &c : cases) {
    EXPECT_EQ(c.holds(), c.expected) << c.text;
  }
}

TEST(TypeRelations, LValuesAndParameters) {
  Checked m;
  m.declare("s", scalarset("S", 4));
  m.declare("k", scalarset("K", 4));
  m.declare("z", prim(INT));
  TypeChecker checker(&m.system);
  // Checks the expression before handing it back, for rows whose answer needs the type of a
  // compound expression, such as z + 1. EXPECT is used because a fatal assertion cannot stand in a
  // lambda that returns a value.
  auto checked = [&](expression_t e) {
    EXPECT_TRUE(checker.checkExpression(e)) << e.toString();
    return e;
  };
  // Taken from the declared symbol, so the S& rows compare against the very type of s; k has a
  // scalar set of the same size under another name and must be refused.
  type_t s = m.sym("s").getType();
  type_t refInt = prefix(REF, prim(INT));
  type_t constRefInt = prefix(CONSTANT, prefix(REF, prim(INT)));
  using TC = TypeChecker;
  // A conditional is modifiable only if both branches are and their types are equivalent, so i
  // with z passes, while i with j or N fails. A comma expression follows its last operand, and ++i
  // stays an lvalue where i++ does not. A plain int& needs a modifiable argument of equivalent
  // type, whereas const int& also takes the literal 1, though not 1.5. A channel argument may go
  // to a more restricted parameter but not the reverse: c fits an urgent one, uc does not fit a
  // plain one.
  const std::vector<Relation> cases = {
      {"x", [&] { return TC::isModifiableLValue(m.id("x")); }, true},
      {"N", [&] { return TC::isModifiableLValue(m.id("N")); }, false},
      {"b ? i : z",
       [&] { return TC::isModifiableLValue(m.op(INLINE_IF, m.id("b"), m.id("i"), m.id("z"))); },
       true},
      {"b ? x : y",
       [&] { return TC::isModifiableLValue(m.op(INLINE_IF, m.id("b"), m.id("x"), m.id("y"))); },
       true},
      {"b ? i : j (different bounds)",
       [&] { return TC::isModifiableLValue(m.op(INLINE_IF, m.id("b"), m.id("i"), m.id("j"))); },
       false},
      {"b ? i : N",
       [&] { return TC::isModifiableLValue(m.op(INLINE_IF, m.id("b"), m.id("i"), m.id("N"))); },
       false},
      {"x = 3", [&] { return TC::isModifiableLValue(checked(m.op(ASSIGN, m.id("x"), m.num(3)))); },
       true},
      {"++i", [&] { return TC::isModifiableLValue(m.op(PRE_INCREMENT, m.id("i"))); }, true},
      {"i++", [&] { return TC::isModifiableLValue(m.op(POST_INCREMENT, m.id("i"))); }, false},
      {"1, i", [&] { return TC::isModifiableLValue(m.op(COMMA, m.num(1), m.id("i"))); }, true},
      {"r.f", [&] { return TC::isModifiableLValue(expression_t::createDot(m.id("r"), 0)); }, true},
      {"3", [&] { return TC::isModifiableLValue(m.num(3)); }, false},
      // Parameters.
      {"urgent chan param <- c",
       [&] { return TC::isParameterCompatible(prefix(URGENT, prim(CHANNEL)), m.id("c")); }, true},
      {"chan param <- uc", [&] { return TC::isParameterCompatible(prim(CHANNEL), m.id("uc")); },
       false},
      {"broadcast param <- c",
       [&] { return TC::isParameterCompatible(prefix(BROADCAST, prim(CHANNEL)), m.id("c")); },
       true},
      {"int& <- 1", [&] { return TC::isParameterCompatible(refInt, m.num(1)); }, false},
      {"int& <- x + 1",
       [&] { return TC::isParameterCompatible(refInt, checked(m.op(PLUS, m.id("z"), m.num(1)))); },
       false},
      {"int& <- z", [&] { return TC::isParameterCompatible(refInt, m.id("z")); }, true},
      {"int& <- d", [&] { return TC::isParameterCompatible(refInt, m.id("d")); }, false},
      {"const int& <- 1", [&] { return TC::isParameterCompatible(constRefInt, m.num(1)); }, true},
      {"const int& <- 1.5", [&] { return TC::isParameterCompatible(constRefInt, m.real(1.5)); },
       false},
      {"S& <- s", [&] { return TC::isParameterCompatible(prefix(REF, s), m.id("s")); }, true},
      {"S& <- k", [&] { return TC::isParameterCompatible(prefix(REF, s), m.id("k")); }, false},
      {"double <- i", [&] { return TC::isParameterCompatible(prim(DOUBLE), m.id("i")); }, true},
  };
  for (const Relation &c : cases) {
    EXPECT_EQ(c.holds(), c.expected) << c.text;
  }
}

TEST(TypeClasses, ExpressionPredicates) {
  Checked m;
  TypeChecker checker(&m.system);
  // The difference of two clocks gets its type only from the check, so the predicates on diff
  // below depend on it having succeeded.
  expression_t diff = m.op(MINUS, m.id("x"), m.id("y"));
  ASSERT_TRUE(checker.checkExpression(diff));
  // Booleans count as integral but not as integers, so a boolean literal is no integer constant
  // either.
  EXPECT_FALSE(isIntegerConstant(m.boolean(true)));
  EXPECT_TRUE(isIntegerConstant(m.num(4)));
  EXPECT_FALSE(isInteger(m.id("b")));
  EXPECT_TRUE(isIntegral(m.id("b")));
  EXPECT_TRUE(isRealValued(m.id("x")));
  EXPECT_TRUE(isRealValued(diff));
  for (const char *name : {"b", "i", "d", "x"}) {
    EXPECT_TRUE(isNumber(m.id(name))) << name;
  }
  EXPECT_TRUE(isNumber(diff));
  EXPECT_FALSE(isNumber(m.id("c")));
  EXPECT_TRUE(isIntegerOrDouble(m.id("d")));
  EXPECT_FALSE(isIntegerOrDouble(m.id("x")));
  // An empty list has no element that could fail to be a process, so it qualifies.
  EXPECT_TRUE(isListOfProcesses(expression_t::createNary(LIST, {})));
}

TEST(TypeClasses, StrictBounds) {
  struct Bound {
    const char *text;
    // Takes the model as an argument, since the row is written before the model it will use
    // exists.
    std::function<expression_t(Checked &)> make;
    bool lower;
    bool upper;
  };
  using C = Checked;
  // Only a strict comparison of a clock with an integer counts: x >= 3, 3.5 < x and i < 3 give
  // neither bound. The side matters as well as the operator, so 3 < x is a lower bound and 3 > x
  // an upper one. The search goes through both AND and OR, and 3 > x && 1 < x therefore yields
  // both.
  const std::vector<Bound> cases = {
      {"b && 3 < x", [](C &m) { return m.op(AND, m.id("b"), m.op(LT, m.num(3), m.id("x"))); }, true,
       false},
      {"x > 3 || b", [](C &m) { return m.op(OR, m.op(GT, m.id("x"), m.num(3)), m.id("b")); }, true,
       false},
      {"x >= 3", [](C &m) { return m.op(GE, m.id("x"), m.num(3)); }, false, false},
      {"3.5 < x", [](C &m) { return m.op(LT, m.real(3.5), m.id("x")); }, false, false},
      {"x < 3", [](C &m) { return m.op(LT, m.id("x"), m.num(3)); }, false, true},
      {"3 > x && 1 < x",
       [](C &m) { return m.op(AND, m.op(GT, m.num(3), m.id("x")), m.op(LT, m.num(1), m.id("x"))); },
       true, true},
      {"i < 3", [](C &m) { return m.op(LT, m.id("i"), m.num(3)); }, false, false},
  };
  for (const Bound &c : cases) {
    // Each row gets its own model, and no checker is run on it, so the two predicates must work on
    // an expression that has not been checked.
    Checked m;
    expression_t e = c.make(m);
    EXPECT_EQ(hasStrictLowerBound(e), c.lower) << c.text;
    EXPECT_EQ(hasStrictUpperBound(e), c.upper) << c.text;
  }
}

} // namespace
} // namespace tc_test
