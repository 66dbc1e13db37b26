#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "compiler/program_expression.h"
#include "interpreter_fixture.h"

#if __has_include("model/system_kit.h")
#include "model/system_kit.h"
#define KARVEL_HAVE_SYSTEM_KIT 1
#endif

namespace {

using interpreter_test::Kind;
using interpreter_test::KindState;
using interpreter_test::Machine;

const std::set<std::int32_t> kNoVariables;

ExpressionRef compile(Machine &m, const char *text,
                      const std::set<std::int32_t> &reads = kNoVariables,
                      const std::set<std::int32_t> &writes = kNoVariables) {
  return ExpressionRef(m.program->makeExpression(m.emit(text), reads, writes));
}

TEST(CompiledExpression, ConstantCodeGivesOneSharedConstantAcrossPrograms) {
  Machine first;
  Machine second;
  const ExpressionRef a = compile(first, "push 5; halt");
  const ExpressionRef b = compile(second, "push 5; halt");
  const ExpressionRef c = compile(second, "push 6; halt");
  ASSERT_NE(dynamic_cast<Constant *>(a.get()), nullptr);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  EXPECT_EQ(a->evaluate(nullptr), 5);
  // The shared object outlives the programs that asked for it.
  EXPECT_EQ(interned::constant(5), a.get());
}

TEST(CompiledExpression, DoubleConstantsAreKeptApartByBitPattern) {
  Machine m;
  const ExpressionRef half = compile(m, "doublePush 1.5; doubleRet; halt");
  auto *constant = dynamic_cast<DoubleConstant *>(half.get());
  ASSERT_NE(constant, nullptr);
  EXPECT_EQ(constant, interned::doubleConstant(1.5));
  KindState state(Kind::concrete);
  EXPECT_EQ(half->evaluate(&state), 0);
  EXPECT_EQ(state.doubleResult, 1.5);

  DoubleConstant *minusZero = interned::doubleConstant(-0.0);
  DoubleConstant *zero = interned::doubleConstant(0.0);
  EXPECT_NE(minusZero, zero);
  EXPECT_TRUE(std::signbit(minusZero->getValue()));
  EXPECT_FALSE(std::signbit(zero->getValue()));
  // NaN is a key like any other: it neither merges with nor hides the others.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  DoubleConstant *notANumber = interned::doubleConstant(nan);
  EXPECT_TRUE(std::isnan(notANumber->getValue()));
  EXPECT_EQ(interned::doubleConstant(nan), notANumber);
  EXPECT_EQ(interned::doubleConstant(1.5), constant);
  EXPECT_EQ(interned::doubleConstant(-0.0), minusZero);
}

TEST(CompiledExpression, FoldedCodeBecomesTheSharedConstant) {
  Machine m;
  m.program->setOptimising(true);
  const ExpressionRef folded = compile(m, "push 2; push 3; plus; halt");
  EXPECT_EQ(folded.get(), interned::constant(5));
  m.program->setOptimising(false);
  const ExpressionRef plain = compile(m, "push 2; push 3; plus; halt");
  ASSERT_NE(dynamic_cast<ProgramExpression *>(plain.get()), nullptr);
  EXPECT_EQ(plain->evaluate(nullptr), 5);
}

TEST(CompiledExpression, ReadingOneVariableGivesTheVariable) {
  Machine m;
  const ExpressionRef a = compile(m, "lid 3; halt");
  EXPECT_EQ(a.get(), m.system->getVariable(3));
}

// A rate such as x' == speed is double code from its first instruction: on a symbolic state it
// must run, not be skipped until something switches doubles on.
TEST(CompiledExpression, DoubleValuedCodeRunsOnSymbolicStates) {
  Machine m;
  const ExpressionRef e = compile(m, "doublePush 2.5; doublePush 2; doubleMul; doubleRet; halt");
  auto *program = dynamic_cast<ProgramExpression *>(e.get());
  ASSERT_NE(program, nullptr);
  for (const Kind kind : {Kind::symbolic, Kind::concrete, Kind::plain}) {
    KindState state(kind);
    program->setDoubleValued(true);
    e->evaluate(&state);
    EXPECT_EQ(state.doubleResult, 5.0) << static_cast<int>(kind);
  }
  // Unmarked code keeps the symbolic state's rule: its double instructions are skipped.
  KindState symbolic(Kind::symbolic);
  program->setDoubleValued(false);
  e->evaluate(&symbolic);
  EXPECT_EQ(symbolic.doubleResult, 0.0);
}

TEST(CompiledExpression, OtherCodeRunsOnTheInterpreter) {
  Machine m;
  const std::set<std::int32_t> reads{1, 2};
  const std::set<std::int32_t> writes{3};
  const ExpressionRef e = compile(m, "push 2; push 3; plus; halt", reads, writes);
  auto *program = dynamic_cast<ProgramExpression *>(e.get());
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->getProgram(), m.program.get());
  EXPECT_FALSE(e->isConstant());
  EXPECT_EQ(e->reads, reads);
  EXPECT_EQ(e->writes, writes);
  KindState state(Kind::plain);
  EXPECT_EQ(e->evaluate(&state), 5);
  // Code that leaves nothing on the integer stack evaluates to 0.
  EXPECT_EQ(compile(m, "push 3; pop; halt")->evaluate(&state), 0);
  // A variable read followed by more code is not the variable.
  EXPECT_NE(dynamic_cast<ProgramExpression *>(compile(m, "lid 3; push 1; plus; halt").get()),
            nullptr);
  // A constant that is not the whole expression neither.
  EXPECT_NE(dynamic_cast<ProgramExpression *>(compile(m, "push 3; doubleRet; halt").get()),
            nullptr);
}

TEST(CompiledExpression, FailuresCarryTheTraceIndexOfASymbolicState) {
  const struct {
    Kind kind;
    std::int32_t extra;
  } rows[] = {{Kind::symbolic, 7}, {Kind::concrete, -1}, {Kind::plain, -1}};
  for (const auto &row : rows) {
    Machine m;
    const ExpressionRef e =
        compile(m, "push 1 @3:8; push 0 @3:8; div @3:8; halt", std::set<std::int32_t>{1});
    KindState state(row.kind);
    try {
      e->evaluate(&state);
      ADD_FAILURE() << "no failure";
    } catch (const CannotEvaluateExpression &failure) {
      EXPECT_STREQ(failure.what(), "Division by zero");
      EXPECT_EQ(failure.getPosition(), VEXA::position_t(3, 8));
      EXPECT_EQ(failure.getContext(), "");
      EXPECT_EQ(failure.getExtra(), row.extra) << int(row.kind);
    }
  }
}

// Counts its own destruction, to see that the last compiled expression frees the program.
struct WatchedProgram : Program {
  explicit WatchedProgram(System *system, bool &gone) : Program(system), gone_(gone) {}
  ~WatchedProgram() override { gone_ = true; }
  bool &gone_;
};

TEST(CompiledExpression, TheLastExpressionFreesItsProgram) {
  bool gone = false;
  ExpressionRef e;
  {
    ProgramRef program(new WatchedProgram(nullptr, gone));
    program->setOptimising(false);
    const std::int32_t at = testing_aids::emitText(*program, "push 1; push 2; plus; halt");
    e = program->makeExpression(at, kNoVariables, kNoVariables);
  }
  EXPECT_FALSE(gone);
  EXPECT_EQ(e->evaluate(nullptr), 3);
  e = nullptr;
  EXPECT_TRUE(gone);
}

#ifdef KARVEL_HAVE_SYSTEM_KIT
// The program holds its system by a plain pointer, so guards compiled into the system's edges
// do not keep the system alive: dropping the system frees edges, guards and program together
// (the leak checker of the sanitizer build sees anything left).
TEST(CompiledExpression, ASystemWithCompiledGuardsIsFreedWhole) {
  bool gone = false;
  {
    model_test::SystemKit kit;
    ProgramRef program(new WatchedProgram(kit.system.get(), gone));
    program->setOptimising(false);
    // The guard reads i (variable number of kit.i) and compares it with 2.
    const std::string text = "lid " + std::to_string(kit.i->getNumber()) + "; push 2; lt; halt";
    const std::int32_t at = testing_aids::emitText(*program, text);
    const ExpressionRef guard =
        program->makeExpression(at, {kit.i->getNumber()}, std::set<std::int32_t>());
    kit.pEdge->setGuard(guard, guard, "i < 2");
    model_test::KitState *state = kit.initialState();
    EXPECT_EQ(guard->evaluate(state), 0); // i starts at 3
    kit.system->returnToPool(state);
  }
  EXPECT_TRUE(gone);
}
#endif

} // namespace
