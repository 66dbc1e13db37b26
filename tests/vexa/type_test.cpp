/*
 * Exercises the type handle type_t on its own, with no parser or type checker involved. Types are
 * built through its factories, then their kinds, predicates, children and printed text are
 * compared with expected values. Bound expressions and symbols come from the included fixture.
 * Comparing two handles tests node identity, so an equal child is shared and not merely similar.
 * Two tables cover the predicates and the two text forms.
 */
#include "vexa/fixtures/model_fixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {
using namespace vexa_test;

type_t prim(kind_t k) { return type_t::createPrimitive(k); }
type_t prefix(kind_t k, type_t t) { return type_t::createPrefix(k, t); }
type_t range(int lo, int hi) { return type_t::createRange(intType(), num(lo), num(hi)); }
// An array of `n` elements, indexed by the range 0 to n - 1 written as n - 1.
type_t array(type_t element, int n) {
  // The upper bound stays an unevaluated MINUS node: for n = 5 the debug text shows "5 - 1", while
  // the declaration form prints the size as 5.
  type_t size = type_t::createRange(intType(), num(0), bin(MINUS, num(n), num(1)));
  return type_t::createArray(element, size);
}

TEST(Type, EmptyHandleReadsAsUnknown) {
  type_t t;
  EXPECT_EQ(t.getKind(), UNKNOWN);
  EXPECT_TRUE(t.unknown());
  EXPECT_TRUE(t.is(UNKNOWN));
  EXPECT_FALSE(t.is(INT));
  EXPECT_FALSE(t.isPrefix());
  EXPECT_EQ(t.strip(), type_t());
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.toString(), "unknown");
  EXPECT_EQ(t.toDeclarationString(), "unknown");
}

TEST(Type, LookingThroughPrefixesAndRanges) {
  type_t bounded = range(0, 5);
  type_t constant = prefix(CONSTANT, bounded);
  for (kind_t k : {CONSTANT, RANGE, INT}) {
    // is() succeeds for each layer from the outside in: the const prefix, the range and the int
    // below it. getKind() names just the outermost layer, so the label further down is INT to one
    // and LABEL to the other.
    EXPECT_TRUE(constant.is(k)) << k;
  }
  EXPECT_FALSE(constant.is(BOOL));
  EXPECT_EQ(constant.strip(), bounded[0]);
  auto [lower, upper] = constant.getRange();
  EXPECT_EQ(lower.getValue(), 0);
  EXPECT_EQ(upper.getValue(), 5);
  EXPECT_TRUE(constant.isConstant());
  EXPECT_FALSE(constant.isNonConstant());
  EXPECT_TRUE(constant.isPrefix());
  EXPECT_FALSE(bounded.isPrefix());

  type_t label = type_t::createLabel(bounded, "T");
  EXPECT_TRUE(label.is(INT));
  EXPECT_EQ(label.getKind(), LABEL);
  EXPECT_EQ(label.stripLabelsAndRefs(), bounded[0]);
}

TEST(Type, SubTypesKeepTheirPrefixes) {
  type_t element = range(0, 3);
  type_t constArray = prefix(CONSTANT, array(element, 4));
  type_t sub = constArray.stripLabelsAndRefs();
  EXPECT_EQ(sub.getKind(), CONSTANT);
  EXPECT_NE(sub, constArray);
  EXPECT_EQ(sub[0], element);
  EXPECT_EQ(sub.getPosition(), position_t());
  EXPECT_EQ(constArray.getArraySize().getKind(), RANGE);
  EXPECT_EQ(constArray.stripArray(), element[0]);

  type_t record = prefix(URGENT, type_t::createRecord({intType(), prim(BOOL)}, {"a", "b"}));
  EXPECT_EQ(record.getRecordSize(), 2u);
  EXPECT_EQ(record.getRecordLabel(1), "b");
  EXPECT_EQ(record.findIndexOf("b"), 1);
  EXPECT_EQ(record.findIndexOf("z"), -1);
  // Taking a field carries the record's prefix over to it: field 1 is stored as a plain bool but
  // comes back as an urgent bool.
  type_t field = record.getSub(1);
  EXPECT_EQ(field.getKind(), URGENT);
  EXPECT_TRUE(field.is(BOOL));
}

TEST(Type, ConstancyOfRecordsAndLeaves) {
  // isConstant() and isNonConstant() are not opposites. Over a record each must hold for all
  // fields, so an empty record satisfies both, and one with a const int beside a plain int
  // satisfies neither. A function type answers false to both.
  type_t none = type_t::createRecord({}, {});
  EXPECT_TRUE(none.isConstant());
  EXPECT_TRUE(none.isNonConstant());
  EXPECT_EQ(none.findIndexOf("x"), -1);
  EXPECT_FALSE(intType().isConstant());
  EXPECT_TRUE(intType().isNonConstant());
  type_t mixed = type_t::createRecord({prefix(CONSTANT, intType()), intType()}, {"c", "v"});
  EXPECT_FALSE(mixed.isConstant());
  EXPECT_FALSE(mixed.isNonConstant());
  EXPECT_FALSE(type_t::createFunction(intType(), {}, {}).isConstant());
  EXPECT_FALSE(type_t::createFunction(intType(), {}, {}).isNonConstant());
}

TEST(Type, PredicateLadder) {
  struct Case {
    type_t t;
    bool integral, invariant, guard, constraint, formula, probability;
  };
  // Flags are initialised by position, so the columns must keep the order declared in Case. From
  // integral to formula each predicate accepts what the one before accepts plus one more kind:
  // GUARD fails the first two and passes from guard on. Probability stands apart, holding for int
  // but not for BOOL.
  const Case cases[] = {
      {intType(), true, true, true, true, true, true},
      {prim(BOOL), true, true, true, true, true, false},
      {prim(PROCESSVAR), true, true, true, true, true, false},
      {prim(INVARIANT), false, true, true, true, true, false},
      {prim(GUARD), false, false, true, true, true, false},
      {prim(CONSTRAINT), false, false, false, true, true, false},
      {prim(FORMULA), false, false, false, false, true, false},
      {prim(CLOCK), false, false, false, false, false, false},
      {prim(PROBABILITY_WEIGHT), false, false, false, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t.toString());
    EXPECT_EQ(c.t.isIntegral(), c.integral);
    EXPECT_EQ(c.t.isInvariant(), c.invariant);
    EXPECT_EQ(c.t.isGuard(), c.guard);
    EXPECT_EQ(c.t.isConstraint(), c.constraint);
    EXPECT_EQ(c.t.isFormula(), c.formula);
    EXPECT_EQ(c.t.isProbability(), c.probability);
  }
  // PROCESSVAR answers only for itself, even though it counts as a prefix.
  EXPECT_FALSE(prim(PROCESSVAR).is(INT));
  EXPECT_TRUE(prim(PROCESSVAR).isPrefix());
}

TEST(Type, IdentityNotStructure) {
  // Declarators are initialised left to right, so a is created before b; the checks below expect
  // the earlier type to sort first and an empty handle to sort before a.
  type_t a = intType(), b = intType();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.toString(), b.toString());
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(type_t() < a);
  type_t &alias = a;
  a = alias;
  EXPECT_EQ(a.getKind(), INT);
}

TEST(Type, RenameRelabelsOnlyMatchingLabels) {
  type_t t = type_t::createLabel(intType(), "T");
  type_t other = type_t::createLabel(intType(), "V");
  // The same handle t serves as fields a and c, so both labels must turn into U, while record
  // itself keeps its old text.
  type_t record = type_t::createRecord({t, other, t}, {"a", "b", "c"});
  type_t renamed = record.rename("T", "U");
  EXPECT_EQ(renamed.toDeclarationString(), "struct a:U b:V c:U");
  EXPECT_EQ(record.toDeclarationString(), "struct a:T b:V c:T");
  EXPECT_NE(renamed[1], other); // a deep copy
}

TEST(Type, SubstReplacesSymbolsInBounds) {
  Scope s;
  // The bound refers to N by symbol, and subst() must put 7 there in the returned type alone,
  // leaving t printing N.
  type_t t = type_t::createRange(intType(), num(0), s.id("N"));
  type_t u = t.subst(s.sym("N"), num(7));
  EXPECT_EQ(u.toDeclarationString(), "int[0,7]");
  EXPECT_EQ(t.toDeclarationString(), "int[0,N]");
}

TEST(Type, FactoriesFromFrames) {
  frame_t f = frame_t::createFrame();
  f.addSymbol("x", intType());
  f.addSymbol("b", prim(BOOL));
  type_t inst = type_t::createInstance(f);
  EXPECT_EQ(inst.getKind(), INSTANCE);
  EXPECT_EQ(inst.toString(), "(instance x:(int) b:(bool))");
  EXPECT_EQ(type_t::createProcess(f).getKind(), PROCESS);
  EXPECT_EQ(type_t::createLscInstance(f).getKind(), LSC_INSTANCE);
  type_t set = type_t::createProcessSet(inst);
  EXPECT_EQ(set.getKind(), PROCESS_SET);
  EXPECT_EQ(set.getLabel(1), "b");
  EXPECT_EQ(set[0], inst[0]);
}

TEST(TypeText, DebuggingAndDeclarationForms) {
  struct Case {
    type_t t;
    const char *debug;
    const char *declaration;
  };
  type_t plainInt = range(-32767, 32767);
  // Debug text shows the nesting, declaration text reads like source. A kind with no spelling in
  // the second form falls back to type(...), even where the debug form has a name, as for
  // LOCATION.
  const Case cases[] = {
      {intType(), "(int)", "int"},
      {range(0, 5), "(range (int) \"0\" \"5\")", "int[0,5]"},
      {plainInt, "(range (int) \"-32767\" \"32767\")", "int"},
      {range(0, 32767), "(range (int) \"0\" \"32767\")", "int[0,32767]"},
      {prefix(CONSTANT, range(0, 5)), "(const (range (int) \"0\" \"5\"))", "const int[0,5]"},
      {array(plainInt, 5),
       "(array (range (int) \"-32767\" \"32767\") (range (int) \"0\" \"5 - 1\"))", "int[5]"},
      {prefix(URGENT, prefix(BROADCAST, prim(CHANNEL))), "(urgent (broadcast (channel)))",
       "urgent broadcast chan"},
      {type_t::createRecord({intType(), prim(BOOL)}, {"a", "b"}), "(struct a:(int) b:(bool))",
       "struct a:int b:bool"},
      {type_t::createTypeDef("T", range(0, 3)), "(def T:(range (int) \"0\" \"3\"))",
       "typedef int[0,3] T"},
      {type_t::createLabel(range(0, 3), "T"), "(label T:(range (int) \"0\" \"3\"))", "T"},
      {prim(LOCATION), "(location)", "type(115)"},
      {prim(BRANCHPOINT), "(branchpoint)", "type(124)"},
      {prim(RATE_INVARIANT), "(type(119))", "type(119)"},
      {prim(UNKNOWN), "(unknown)", "unknown"},
      {prim(TIOGRAPH), "(TIgraph)", "type(126)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.t.toString(), c.debug);
    EXPECT_EQ(c.t.toDeclarationString(), c.declaration);
  }
  // Child 0 of a range is its base type and child 1 holds the lower bound, which prints as a
  // quoted expression in debug form and as nothing in a declaration.
  type_t holder = range(0, 5)[1];
  EXPECT_EQ(holder.toString(), "\"0\"");
  EXPECT_EQ(holder.toDeclarationString(), "");
  std::ostringstream out;
  out << intType();
  EXPECT_EQ(out.str(), "(int)");
}

} // namespace
