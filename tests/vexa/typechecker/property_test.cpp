#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "query_fixture.h"
#include "test_seed.h"

namespace tc_query {
namespace {

using Strings = std::vector<std::string>;

TEST(Property, WholeQueryRules) {
  Checked m;
  struct PropertyCase {
    const char *text;
    Strings errors;
  };
  const PropertyCase cases[] = {
      {"E<> x > 3", {}},
      {"b --> x > 3", {}},
      {"A[] (i = 1)", {"$Property_must_be_side-effect_free@A[] (i = 1)"}},
      // Statistical, simulation and sup forms take any operand their typing accepts.
      {"Pr[<=10](<> b)", {}},
      {"Pr[<=10]([] b)", {}},
      {"E[<=10; 100](max: i)", {}},
      {"simulate 5 [<=10] {x, b}", {}},
      {"sup{b}: x", {}},
      {"inf{true}: i", {}},
      // MITL quantifiers belong in MITL queries.
      {"Pr (<>[0,5] b)", {}},
  };
  for (const PropertyCase &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(m.property(c.text), c.errors);
  }
}

// The query language cannot nest path quantifiers, so nested queries are put together by hand
// from parsed ones.
TEST(Property, NestedPathQuantifiers) {
  Checked m;
  expression_t inner = m.parse("E<> b");
  expression_t other = m.parse("A[] x <= 5");
  position_t whole = other.getPosition();
  struct NestCase {
    const char *text;
    expression_t query;
    std::vector<expression_t> named;
  };
  const NestCase cases[] = {
      {"E<> (E<> b)", expression_t::createUnary(EF, inner, whole), {inner}},
      {"(E<> b) --> (A[] x <= 5)",
       expression_t::createBinary(LEADSTO, inner, other, whole),
       {inner, other}},
      {"b --> (A[] x <= 5)",
       expression_t::createBinary(LEADSTO, m.parse("E<> b")[0], other, whole),
       {other}},
  };
  for (const NestCase &c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t before = m.system->getErrors().size();
    m.checker->checkProperty(c.query);
    std::vector<std::uint32_t> at;
    for (std::size_t k = before; k < m.system->getErrors().size(); ++k) {
      EXPECT_EQ(m.system->getErrors()[k].message, "$Nesting_of_path_quantifiers_is_not_allowed");
      at.push_back(m.system->getErrors()[k].startPosition);
    }
    std::vector<std::uint32_t> expected;
    for (const expression_t &e : c.named) {
      expected.push_back(e.getPosition().start);
    }
    EXPECT_EQ(at, expected);
  }
}

// Bracketed control queries and MITL quantifiers have no query text that reaches them here, so
// their nodes are made by hand around parsed state conditions.
TEST(Property, ClockBoundsOfBracketedControlAndMitlPlacement) {
  struct BoundCase {
    const char *condition;
    bool inList; ///< the condition stands in the bracketed list, not in the formula
    Strings errors;
  };
  const BoundCase cases[] = {
      {"x < 5", false, {}},
      {"x >= 2", false, {}},
      {"5 > x", true, {}},
      {"2 <= x", false, {}},
      {"x <= 5", false, {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@x <= 5"}},
      {"x <= 5", true, {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@x <= 5"}},
      {"x > 2", false, {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@x > 2"}},
      {"5 >= x", false, {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@5 >= x"}},
      {"x == 3", false, {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@x == 3"}},
      {"x - y < 3", false, {"$Clock_differences_are_not_supported@x - y < 3"}},
      {"x < y", false, {"$Clock_differences_are_not_supported@x < y"}},
      {"b && x < 5 && i > 2", false, {}},
  };
  for (const BoundCase &c : cases) {
    SCOPED_TRACE(c.condition);
    Checked m;
    expression_t condition = m.parse(std::string("E<> ") + c.condition)[0];
    expression_t plain = m.parse("E<> b")[0];
    m.lastText = std::string("E<> ") + c.condition;
    position_t whole = condition.getPosition();
    expression_t list = expression_t::createNary(LIST, {c.inList ? condition : plain}, whole);
    expression_t query =
        expression_t::createBinary(BRACKET_CONTROL, list, c.inList ? plain : condition, whole);
    std::size_t before = m.system->getErrors().size();
    m.checker->checkProperty(query);
    EXPECT_EQ(m.reports(m.system->getErrors(), before), c.errors);
  }

  // An MITL quantifier is refused inside E<> but not inside an MITL query.
  Checked m;
  expression_t atom = m.parse("E<> b")[0];
  position_t whole = atom.getPosition();
  expression_t quantified = expression_t::createTernary(MITL_EXISTS, atom, atom, atom, whole);
  quantified.setType(type_t::createPrimitive(BOOL));
  std::size_t before = m.system->getErrors().size();
  m.checker->checkProperty(expression_t::createUnary(EF, quantified, whole));
  Strings errors;
  for (std::size_t k = before; k < m.system->getErrors().size(); ++k) {
    errors.push_back(m.system->getErrors()[k].message);
  }
  EXPECT_EQ(errors, Strings{"MITL inside forall or exists in non-MITL property"});
  before = m.system->getErrors().size();
  m.checker->checkProperty(expression_t::createUnary(MITL_FORMULA, quantified, whole));
  EXPECT_EQ(m.system->getErrors().size(), before);
}

// The queries of the example models, their operands swapped at random for ill-typed ones, are
// checked with recorded errors only: no crash, no exception.
TEST(Property, IllTypedOperandsInExampleQueriesAreOnlyReported) {
  std::vector<std::string> queries;
  for (const char *base :
       {"A[] x <= 5", "E<> b && i > 2", "b --> x > 3", "Pr[<=10](<> b)", "Pr[x<=10]([] i < 3)",
        "E[<=10; 100](max: i)", "simulate 5 [<=10] {x, i}", "simulate 5 [<=10] {x} : 2 : b",
        "sup{b}: x, i", "inf{true}: i", "Pr[<=10](<> b) >= Pr[<=5](<> b)",
        "A[] forall (k : int[0,3]) a[k] > 0", "E<> sum (q : D) (q.k) > 1"}) {
    queries.push_back(base);
  }
  const char *operands[] = {"x", "b", "i", "N", "10", "5", "3", "2"};
  const char *bad[] = {"c", "r", "xs", "cs[1]", "x", "d", "i++", "(i = 2)", "v()", "g()"};
  std::uint32_t seed = karvel::test::seed(0x08d12e65u);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    std::string text = queries[random() % queries.size()];
    // Replace one occurrence of an operand word by an ill-typed expression.
    std::string word = operands[random() % std::size(operands)];
    std::size_t at = text.find(word);
    for (int k = 0; at != std::string::npos && k < static_cast<int>(random() % 3); ++k) {
      std::size_t next = text.find(word, at + 1);
      if (next != std::string::npos) {
        at = next;
      }
    }
    if (at == std::string::npos) {
      continue;
    }
    text.replace(at, word.size(), bad[random() % std::size(bad)]);
    SCOPED_TRACE(text);
    Checked m;
    expression_t query;
    try {
      query = m.parse(text);
    } catch (const std::runtime_error &) {
      continue; // refused by the front end: not the checker's input
    }
    EXPECT_NO_THROW(m.checker->checkProperty(query));
  }
}

} // namespace
} // namespace tc_query
