// Code of clock comparisons: the normalised sequences, and their verdicts on a state whose
// clocks have values, for every comparison kind and both bound kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "compiler_test_model.h"
#include "model/test_state.h"

using compiler_test::Label;
using compiler_test::TestModel;

namespace {

const char *const globals = "clock x; clock y; int n = 2; const int N = 3;";

std::vector<std::vector<Label>> guards(const std::vector<std::string> &texts) {
  std::vector<std::vector<Label>> edges;
  for (const auto &t : texts) {
    edges.push_back({{"guard", t}});
  }
  return edges;
}

/// Clock values, and constraints decided against them as a zone of one point would. It answers
/// as a concrete state (a stand-in address the interpreter only tests for null), the only kind
/// on which clock values, and so double-bound comparisons, can be read.
class ClockState : public model_test::TestState {
public:
  ClockState() : TestState(4, 4, 2, 4, 2) {}
  ConcreteState *asConcrete() override { return reinterpret_cast<ConcreteState *>(this); }
  bool satisfies(std::uint32_t i, std::uint32_t j, std::int32_t raw) const override {
    double xi = 0;
    double xj = 0;
    getClockValue(i, xi);
    getClockValue(j, xj);
    const double bound = raw >> 1;
    return (raw & 1) != 0 ? xi - xj <= bound : xi - xj < bound;
  }
};

struct Case {
  std::string guard;
  std::string code;
};

TEST(CompilerConstraintCode, NormalisedSequences) {
  // x is variable 1 (clock 1), y variable 2 (clock 2).
  const std::vector<Case> cases = {
      {"x < 5", "push 1; loadN 1; push 0; push 5; cexpr 1"},
      {"5 <= x", "push 0; push 1; loadN 1; push 5; uminus; cexpr 0"},
      {"x - y == 3", "push 1; loadN 1; push 2; loadN 1; push 3; cexpr 0; push 2; loadN 1; push 1; "
                     "loadN 1; push 3; uminus; cexpr 0; and"},
      {"x + 2 > y - 1", "push 2; loadN 1; push 1; loadN 1; push 2; uminus; push 1; minus; uminus; "
                        "cexpr 1"},
      {"x >= n", "push 0; push 1; loadN 1; push 3; loadN 1; uminus; cexpr 0"},
      // A double bound compares clock values as doubles: cexpr takes integers only.
      {"x <= 2.5", "push 1; loadN 1; clockLoad; doublePush 0; doubleMinus; doublePush 2.5; "
                   "doubleLE"},
  };
  std::vector<std::string> texts;
  for (const Case &c : cases) {
    texts.push_back(c.guard);
  }
  TestModel m(globals, guards(texts));
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(m.global("x")->getOffset(), 1);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].guard);
    EXPECT_EQ(m.code(m.guard(k)), cases[k].code);
  }
}

/// The comparison `kind` over the operands of `e` (a guard), typed as a query constraint: the
/// type of clock inequalities, which no guard may hold.
VEXA::expression_t asConstraint(const VEXA::expression_t &e, VEXA::kind_t kind) {
  return VEXA::expression_t::createBinary(kind, e[0], e[1], e.getPosition(),
                                          VEXA::type_t::createPrimitive(VEXA::CONSTRAINT));
}

TEST(CompilerConstraintCode, ClockInequality) {
  TestModel m(globals, guards({"x < y"}));
  ASSERT_EQ(m.errors, "");
  // x - y < 0 or y - x < 0, the second skipped when the first holds.
  EXPECT_EQ(m.code(asConstraint(m.guard(0), VEXA::NEQ)),
            "push 1; loadN 1; push 2; loadN 1; push 0; cexpr 1; not; copy; jmpz +30; "
            "push 2; loadN 1; push 1; loadN 1; push 0; cexpr 1; not; and; not");
}

TEST(CompilerConstraintCode, OtherKindsCannotBeNormalised) {
  TestModel m(globals, guards({"x < y"}));
  ASSERT_EQ(m.errors, "");
  try {
    m.code(asConstraint(m.guard(0), VEXA::PLUS));
    ADD_FAILURE() << "normalised";
  } catch (const Bug &failure) {
    EXPECT_EQ(std::string(failure.what()), "Cannot normalise x + y");
  }
}

class CompilerConstraintRun : public testing::TestWithParam<bool> {};

// Every comparison against an exact arithmetic oracle over a grid of clock values.
TEST_P(CompilerConstraintRun, VerdictsAgreeWithClockArithmetic) {
  struct Check {
    std::string guard;
    bool (*holds)(double x, double y);
  };
  const std::vector<Check> checks = {
      {"x < 5", [](double x, double) { return x < 5; }},
      {"5 <= x", [](double x, double) { return 5 <= x; }},
      {"x - y == 3", [](double x, double y) { return x - y == 3; }},
      {"x + 2 > y - 1", [](double x, double y) { return x + 2 > y - 1; }},
      {"x - y >= N", [](double x, double y) { return x - y >= 3; }},
      {"x == 2", [](double x, double) { return x == 2; }},
      {"x != 2", [](double x, double) { return x != 2; }},
      {"x != y", [](double x, double y) { return x != y; }},
      {"x - y != 1", [](double x, double y) { return x - y != 1; }},
      {"x != 2.5", [](double x, double) { return x != 2.5; }},
      {"x <= 2.5", [](double x, double) { return x <= 2.5; }},
      {"x > 1.5 + n", [](double x, double) { return x > 3.5; }},
      {"x - y < 0.5", [](double x, double y) { return x - y < 0.5; }},
  };
  // A guard cannot hold "!=" over clocks: such a check is written with "<" and compiled as the
  // constraint-typed inequality a query would hold.
  std::vector<std::string> texts;
  for (const Check &c : checks) {
    std::string text = c.guard;
    if (const auto at = text.find("!="); at != std::string::npos) {
      text.replace(at, 2, "<");
    }
    texts.push_back(text);
  }
  TestModel m(globals, guards(texts), GetParam());
  ASSERT_EQ(m.errors, "");
  std::vector<std::int32_t> starts;
  for (std::size_t k = 0; k < checks.size(); ++k) {
    starts.push_back(m.program().getAddress());
    const bool inequality = checks[k].guard.find("!=") != std::string::npos;
    m.compiler->emitValue(inequality ? asConstraint(m.guard(k), VEXA::NEQ) : m.guard(k));
    m.program().emit(VEXA::position_t(), Program::halt);
  }
  ClockState state;
  for (std::size_t k = 0; k < checks.size(); ++k) {
    for (double x : {0.0, 1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 5.0, 6.0}) {
      for (double y : {0.0, 1.0, 2.0, 3.0}) {
        state.clocks() = {0.0, x, y, 0.0};
        const std::int32_t r = m.program().execute(&state, starts[k]);
        EXPECT_EQ(m.program().getIntResult(r) != 0, checks[k].holds(x, y))
            << checks[k].guard << " at x=" << x << " y=" << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OptimiserOffAndOn, CompilerConstraintRun, testing::Bool());

TEST(CompilerConstraintSplit, TermsLandInTheirSlots) {
  TestModel m(globals, guards({"x - y + n <= 4 - N"}));
  ASSERT_EQ(m.errors, "");
  const VEXA::expression_t g = m.guard(0);
  Compiler::ConstraintSlots slots;
  Compiler::splitConstraintTerm(slots, g[0], true);
  Compiler::splitConstraintTerm(slots, g[1], false);
  EXPECT_EQ(slots.x.toString(), "x");
  EXPECT_EQ(slots.y.toString(), "y");
  EXPECT_EQ(slots.bound.toString(), "-n + (4 - N)");
  EXPECT_TRUE(slots.bound.getType().isIntegral());
  EXPECT_EQ(m.compiler->evaluateConstant(slots.bound), -1);
}

} // namespace
