// Code over dynamically spawned processes, run on real concrete states: spawns and exits through
// compiled edge updates, the quantifiers and sums over live instances, numof and member reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/transition.h"
#include "model/variable.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/query_list.h"
#include "vexa/system.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/xml/xml_reader.h"

namespace {

class QueryBuilder : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

// T counts: its first edge adds its argument to the global n and its own x, its second ends it.
// P spawns T(3) and T(4), K with a constant parameter, and F(0) and F(2), which set their own
// flag f[a] and then need f[0].
const char *kModel = R"(
dynamic T(int a);
dynamic K(const int m);
dynamic F(int a);
int n;
int made;
process T(int a) {
  int x = 5;
  double d = 1.5;
  clock c = 2.9;
  state A, B, C;
  init A;
  trans A -> B { assign x = x + a, n = n + a; },
        B -> C { assign exit(); };
}
process K(const int m) {
  int arr[m];
  state A;
  init A;
}
process F(int a) {
  bool f[3];
  state A, B, C;
  init A;
  trans A -> B { assign f[a] = true; },
        B -> C { guard f[0]; };
}
process P() {
  state L;
  init L;
  trans L -> L { assign spawn T(3); },
        L -> L { assign spawn T(4); },
        L -> L { assign made = spawn K(2); },
        L -> L { assign made = spawn K(5); },
        L -> L { assign spawn F(0); },
        L -> L { assign spawn F(2); };
}
system P;
)";

class DynamicModel {
public:
  /// The model `text`, or with `exampleFile` that XML model, whose queries go to `queries`.
  explicit DynamicModel(const char *exampleFile = nullptr, const char *text = kModel)
      : builder_(&model) {
    clearChannels();
    Transition::clearTable();
    const int read = exampleFile == nullptr
                         ? VEXA::parseTextModelBuffer(text, &builder_, true)
                         : VEXA::parseXMLModelFile(exampleFile, &builder_, true, queries);
    if (read != 0 || model.hasErrors()) {
      throw std::runtime_error("model does not build: " + firstError());
    }
    VEXA::TypeChecker checker(&model);
    model.accept(checker);
    if (model.hasErrors()) {
      throw std::runtime_error("model does not check: " + firstError());
    }
    compiler = CompilerRef(new Compiler(&model));
    system = compiler->compile();
  }
  ~DynamicModel() {
    state.reset();
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }
  DynamicModel(const DynamicModel &) = delete;
  DynamicModel &operator=(const DynamicModel &) = delete;

  std::string firstError() {
    return model.getErrors().empty() ? "" : model.getErrors().front().toString();
  }

  VEXA::expression_t query(const std::string &text) {
    const std::size_t before = builder_.queries.size();
    const std::size_t errors = model.getErrors().size();
    VEXA::parsePropertyBuffer(text.c_str(), &builder_);
    if (builder_.queries.size() == before || model.getErrors().size() != errors) {
      throw std::runtime_error("query does not parse: " + text);
    }
    VEXA::expression_t q = builder_.queries.back();
    VEXA::TypeChecker checker(&model);
    checker.checkProperty(q);
    if (model.getErrors().size() != errors) {
      throw std::runtime_error("query does not check: " + text + ": " +
                               model.getErrors()[errors].message);
    }
    return q;
  }
  // The operand of "E<> text".
  VEXA::expression_t formula(const std::string &text) { return query("E<> " + text)[0]; }

  // The code of `text` as an integer (emitted as an update) or as a double. Compile every
  // expression before `start`: the quantifiers add state variables, which states made earlier
  // lack.
  ExpressionRef integer(const std::string &text) { return compiler->compileUpdate(formula(text)); }
  // A double is no query: it is read as the left side of a comparison (a sum over instances
  // as a whole expression is a runtime sum object, not code).
  ExpressionRef real(const std::string &text) {
    return compiler->createExpression(formula("(" + text + ") + 0.0 >= 0.0")[0], true);
  }
  // A fresh initial concrete state to run on.
  void start() { state = system->getInitialConcreteState(); }
  std::int32_t value(const ExpressionRef &e) { return e->evaluate(state.get()); }
  double doubleValue(const ExpressionRef &e) {
    e->evaluate(state.get());
    return state->doubleResult;
  }

  // Runs update `k` of the static process P.
  void fire(std::size_t k) {
    system->getProcesses().at(0)->getEdges().at(k)->getUpdate()->evaluate(state.get());
  }
  // Runs update `k` of the dynamic process with number `p`.
  void fireDynamic(std::int32_t p, std::size_t k) {
    Process &process = dynamicProcess(p);
    process.getEdges().at(k)->getUpdate()->evaluate(state.get());
  }
  Process &dynamicProcess(std::int32_t p) {
    return *system->getDynamicTemplates().at(
        static_cast<std::size_t>(p - system->getProcessCount()));
  }
  std::int32_t global(const std::string &name) {
    return system->findVariable(name)->evaluate(state.get());
  }

  VEXA::TimedAutomataSystem model;
  VEXA::QueryList queries;
  CompilerRef compiler;
  SystemRef system;
  std::unique_ptr<ConcreteState> state;

private:
  QueryBuilder builder_;
};

TEST(DynamicCode, QuantifiersOverNoLiveProcess) {
  DynamicModel m;
  struct Case {
    const char *text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"forall (p : T) (p.x > 100)", 1},
      {"exists (p : T) (p.x > 0)", 0},
      {"sum (p : T) (p.x)", 0},
      {"numOf(T)", 0},
  };
  std::vector<ExpressionRef> code;
  for (const Case &c : cases) {
    code.push_back(m.integer(c.text));
  }
  ExpressionRef doubleSum = m.real("sum (p : T) (p.d)");
  m.start();
  for (std::size_t k = 0; k < code.size(); ++k) {
    EXPECT_EQ(m.value(code[k]), cases[k].expected) << cases[k].text;
  }
  EXPECT_DOUBLE_EQ(m.doubleValue(doubleSum), 0.0);
}

TEST(DynamicCode, IteratorVariablesStartAsDeclared) {
  DynamicModel m;
  m.formula("true"); // the parse alone adds nothing
  const std::size_t before = m.system->getVariables().size();
  m.integer("forall (p : T) (p.x > 0)");
  m.integer("exists (p : T) (p.x > 0)");
  m.integer("sum (p : T) (p.x)");
  std::unique_ptr<ConcreteState> fresh = m.system->getInitialConcreteState();
  struct Expected {
    const char *name;
    std::int32_t initial;
  };
  const Expected expected[] = {{"FORALLCOUNTER", -1}, {"FORALL", -1},     {"EXISTSCOUNTER", -1},
                               {"EXISTS", -1},        {"SUMCOUNTER", -1}, {"SUM", 1}};
  ASSERT_EQ(m.system->getVariables().size(), before + 6);
  for (std::size_t k = 0; k < 6; ++k) {
    Variable &v = *m.system->getVariables()[before + k];
    EXPECT_EQ(v.getName(), expected[k].name);
    EXPECT_EQ(v.evaluate(fresh.get()), expected[k].initial) << expected[k].name;
  }
}

TEST(DynamicCode, SpawnsExitsCountsSumsAndMembers) {
  DynamicModel m;
  ExpressionRef numOf = m.integer("numOf(T)");
  const std::size_t vars = m.system->getVariables().size();
  ExpressionRef sumX = m.integer("sum (p : T) (p.x)");
  Variable &sumCounter = *m.system->getVariables()[vars];
  Variable &sumProcess = *m.system->getVariables()[vars + 1];
  ExpressionRef sumA = m.integer("sum (p : T) (p.a)");
  ExpressionRef allAbove5 = m.integer("forall (p : T) (p.x > 5)");
  ExpressionRef someIs8 = m.integer("exists (p : T) (p.x == 8)");
  ExpressionRef allFrom5 = m.integer("forall (p : T) (p.x >= 5)");
  ExpressionRef sumD = m.real("sum (p : T) (p.d)");
  m.start();

  m.fire(0); // T(3)
  m.fire(1); // T(4)
  ASSERT_EQ(m.system->getDynamicTemplates().size(), 2u);
  const std::int32_t first = m.system->getProcessCount();
  EXPECT_EQ(m.dynamicProcess(first).getName(), "T(3)");
  EXPECT_EQ(m.dynamicProcess(first + 1).getName(), "T(4)");
  EXPECT_EQ(m.value(numOf), 2);
  EXPECT_EQ(m.value(sumX), 10);
  EXPECT_EQ(m.value(sumA), 7);
  // The sum leaves the process variable at -1 and the counter at the live count.
  EXPECT_EQ(sumProcess.getName(), "SUM");
  EXPECT_EQ(sumProcess.evaluate(m.state.get()), -1);
  EXPECT_EQ(sumCounter.evaluate(m.state.get()), 2);

  m.fireDynamic(first, 0); // T(3): x = 8, n = 3
  EXPECT_EQ(m.global("n"), 3);
  EXPECT_EQ(m.value(sumX), 13);
  EXPECT_EQ(m.value(allAbove5), 0);
  EXPECT_EQ(m.value(someIs8), 1);
  EXPECT_EQ(m.value(allFrom5), 1);
  EXPECT_DOUBLE_EQ(m.doubleValue(sumD), 3.0);

  m.fireDynamic(first, 1); // T(3) ends
  EXPECT_EQ(m.value(numOf), 1);
  EXPECT_EQ(m.value(sumX), 5);
  EXPECT_EQ(m.state->getLocation(static_cast<std::uint32_t>(first)), nullptr);
}

// Code over instances compiled after the model adds its iterator variables to a layout that
// states already use. Pooled states lack their slots, so the pool is emptied: a state taken
// afterwards has every slot and holds the new variables at their initial values.
TEST(DynamicCode, StatesTakenAfterIteratorsWereAddedHaveTheirSlots) {
  struct Case {
    const char *name;
    std::function<void(DynamicModel &)> compile;
    std::vector<std::int32_t> initial; ///< of the variables the compile adds, in order
  };
  const Case cases[] = {
      {"quantifier code", [](DynamicModel &m) { m.integer("exists (p : T) (p.x > 0)"); }, {-1, -1}},
      {"a sum object",
       [](DynamicModel &m) {
         m.compiler->createExpression(m.formula("sum (p : T) (p.x > 6)"), false);
       },
       {-1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DynamicModel m;
    m.system->getInitialState(nullptr)->recycle();
    const std::size_t before = m.system->getVariables().size();
    c.compile(m);
    ASSERT_EQ(m.system->getVariables().size(), before + c.initial.size());
    SymbolicState *state = m.system->getInitialState(nullptr);
    EXPECT_GE(state->getVariableArray().size(), m.system->getIntSlots());
    for (std::size_t k = 0; k < c.initial.size(); ++k) {
      Variable &v = *m.system->getVariables()[before + k];
      EXPECT_EQ(v.evaluate(state), c.initial[k]) << v.getName();
      v.setValue(state, 5);
      EXPECT_EQ(v.evaluate(state), 5) << v.getName();
    }
    state->recycle();
  }
}

// A sum object over instances takes a guard-typed body as a state formula and a double body as
// a double; the iterator "SUM" starts at -1 and the result is marked dynamic.
TEST(DynamicCode, SumObjectsOverGuardAndDoubleBodies) {
  DynamicModel m;
  const std::size_t vars = m.system->getVariables().size();
  ExpressionRef guardSum = m.compiler->createExpression(m.formula("sum (p : T) (p.x > 6)"), false);
  ExpressionRef doubleSum =
      m.compiler->createExpression(m.formula("(sum (p : T) (p.d)) >= 0.0")[0], true);
  ASSERT_GE(m.system->getVariables().size(), vars + 2);
  EXPECT_EQ(m.system->getVariables()[vars]->getName(), "SUM");
  EXPECT_TRUE(guardSum->dynamic);
  EXPECT_TRUE(doubleSum->dynamic);
  m.start();
  EXPECT_EQ(m.system->getVariables()[vars]->evaluate(m.state.get()), -1);
  m.fire(0);
  m.fire(1);
  m.fireDynamic(m.system->getProcessCount(), 0); // T(3): x = 8
  guardSum->evaluate(m.state.get());
  EXPECT_DOUBLE_EQ(m.state->doubleResult, 1.0);
  doubleSum->evaluate(m.state.get());
  EXPECT_DOUBLE_EQ(m.state->doubleResult, 3.0);
}

TEST(DynamicCode, TwoMemberReadsAppendTwoInstanceExpressions) {
  DynamicModel m;
  VEXA::template_t *t = m.model.getDynamicTemplate("T");
  const std::size_t before = t->dynamicEvals.size();
  m.integer("sum (p : T) (p.x + p.x)");
  EXPECT_EQ(t->dynamicEvals.size(), before + 2);
}

TEST(DynamicCode, ExitOutsideADynamicTemplateIsABug) {
  DynamicModel m;
  // The bound check of the type checker is passed over: the generator refuses on its own.
  VEXA::expression_t exit = VEXA::expression_t::create(VEXA::EXIT, VEXA::position_t());
  try {
    m.compiler->compileUpdate(exit);
    FAIL() << "exit compiled outside a dynamic template";
  } catch (const Bug &e) {
    EXPECT_STREQ(e.what(), "Attempt to exit statically instantiated component");
  }
}

TEST(Spawn, FirstSpawnCompilesAndGrowsTheState) {
  DynamicModel m;
  m.start();
  const std::int32_t ints = m.state->getVariableArray().size();
  const std::int32_t doubles = m.state->getDoubleArray().size();
  const std::int32_t clocks = m.state->getClockValuation().total();
  const std::int32_t slots = m.state->getSlotCount();
  m.fire(0);
  Process &t = m.dynamicProcess(m.system->getProcessCount());
  EXPECT_EQ(t.getName(), "T(3)");
  EXPECT_EQ(m.state->getVariableArray().size(),
            ints + static_cast<std::int32_t>(t.getParameters().size() + t.getVariables().size()));
  EXPECT_EQ(m.state->getDoubleArray().size(),
            doubles + static_cast<std::int32_t>(t.getDoubles().size()));
  // The first dynamic clock comes behind the place kept for "#time".
  EXPECT_EQ(m.state->getClockValuation().total(),
            clocks + 1 + static_cast<std::int32_t>(t.getClocks().size()));
  EXPECT_EQ(m.state->getSlotCount(), slots + 1);
  EXPECT_EQ(m.state->getLocation(static_cast<std::uint32_t>(t.getIndex())), t.getInitialLocation());
  // The clock starts at its initial value truncated toward zero.
  ASSERT_EQ(t.getClocks().size(), 1u);
  const auto *clock = dynamic_cast<ClockVariable *>(t.getClocks()[0]);
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->getClockNumber(), clocks + 1);
  double c = -1;
  m.state->getClockValue(static_cast<std::uint32_t>(clock->getClockNumber()), c);
  EXPECT_EQ(c, 2.0);
}

TEST(Spawn, AnExitedProcessIsReusedWithoutCompiling) {
  DynamicModel m;
  ExpressionRef numOf = m.integer("numOf(T)");
  ExpressionRef sumA = m.integer("sum (p : T) (p.a)");
  ExpressionRef sumX = m.integer("sum (p : T) (p.x)");
  m.start();
  const std::int32_t first = m.system->getProcessCount();
  m.fire(0);
  m.fireDynamic(first, 0);
  m.fireDynamic(first, 1);
  const std::int32_t code = m.compiler->getProgram()->getCodeSize();
  m.fire(1); // T(4) takes the exited process
  EXPECT_EQ(m.system->getDynamicTemplates().size(), 1u);
  EXPECT_EQ(m.compiler->getProgram()->getCodeSize(), code);
  EXPECT_EQ(m.value(numOf), 1);
  EXPECT_EQ(m.value(sumA), 4);
  EXPECT_EQ(m.value(sumX), 5);
  EXPECT_EQ(m.state->getLocation(static_cast<std::uint32_t>(first)),
            m.dynamicProcess(first).getInitialLocation());
}

TEST(Spawn, ConstantParametersReuseOnlyTheSameArguments) {
  DynamicModel m;
  ExpressionRef numOf = m.integer("numOf(K)");
  m.start();
  const std::int32_t first = m.system->getProcessCount();
  m.fire(2); // K(2)
  ConcreteState &s = *m.state;
  s.exitProcess(static_cast<std::uint32_t>(first));
  m.fire(3); // K(5): its array has another size, so a new process
  ASSERT_EQ(m.system->getDynamicTemplates().size(), 2u);
  EXPECT_EQ(m.dynamicProcess(first + 1).getName(), "K(5)");
  s.exitProcess(static_cast<std::uint32_t>(first + 1));
  m.fire(2); // K(2) again: the first process serves
  EXPECT_EQ(m.system->getDynamicTemplates().size(), 2u);
  EXPECT_EQ(m.value(numOf), 1);
  EXPECT_NE(s.getLocation(static_cast<std::uint32_t>(first)), nullptr);
  EXPECT_EQ(s.getLocation(static_cast<std::uint32_t>(first + 1)), nullptr);
}

// A bool array of an instance is laid out cell by cell among the dynamic variables, like an int
// array: the instance's code addresses its own cells, and no static variable is added behind the
// states' backs.
TEST(Spawn, BoolArraysOfAnInstanceAreItsOwnCells) {
  DynamicModel m;
  m.start();
  const std::size_t statics = m.system->getVariables().size();
  const std::int32_t ints = m.state->getVariableArray().size();
  m.fire(4); // F(0)
  m.fire(5); // F(2)
  EXPECT_EQ(m.system->getVariables().size(), statics);
  // Per instance: its parameter and three cells.
  EXPECT_EQ(m.state->getVariableArray().size(), ints + 2 * 4);
  const std::int32_t first = m.system->getProcessCount();
  Process *instances[] = {&m.dynamicProcess(first), &m.dynamicProcess(first + 1)};
  for (Process *p : instances) {
    ASSERT_EQ(p->getVariables().size(), 3u) << p->getName();
    for (Variable *cell : p->getVariables()) {
      EXPECT_GE(cell->getNumber(), static_cast<std::int32_t>(statics)) << cell->getName();
    }
  }
  EXPECT_EQ(instances[0]->getVariables()[1]->getName(), "F(0).f[1]");

  m.fireDynamic(first, 0);     // F(0): f[0] = true
  m.fireDynamic(first + 1, 0); // F(2): f[2] = true
  const std::vector<std::int32_t> expected[] = {{1, 0, 0}, {0, 0, 1}};
  for (std::size_t k = 0; k < 2; ++k) {
    std::vector<std::int32_t> cells;
    for (Variable *cell : instances[k]->getVariables()) {
      cells.push_back(cell->evaluate(m.state.get()));
    }
    EXPECT_EQ(cells, expected[k]) << instances[k]->getName();
  }
  EXPECT_TRUE(instances[0]->getEdges().at(1)->isEnabled(m.state.get()));
  EXPECT_FALSE(instances[1]->getEdges().at(1)->isEnabled(m.state.get()));
}

// The jobs example run by hand on a concrete state through its compiled updates: two spawns,
// work, an exit, a spawn that takes the ended job's process, and a third job, with the counts,
// sums and member values each step gives.
TEST(DynamicExample, JobsSpawnWorkAndEnd) {
  DynamicModel m((KARVEL_SOURCE_DIR "/examples/jobs.xml").c_str());
  ASSERT_EQ(m.queries.size(), 2u);
  for (std::size_t q = 0; q < m.queries.size(); ++q) {
    EXPECT_NO_THROW(m.query(m.queries[q].formula)) << m.queries[q].formula;
  }
  ExpressionRef live = m.integer("numOf(Job)");
  ExpressionRef left = m.integer("sum (j : Job) (j.left)");
  ExpressionRef sizes = m.integer("sum (j : Job) (j.size)");
  ExpressionRef atMostTwo = m.integer("forall (j : Job) (j.left <= 2)");
  m.start();
  Process &dispatcher = *m.system->getProcesses().at(0);
  ASSERT_EQ(dispatcher.getEdges().size(), 4u); // spawns of sizes 1, 2 and 3; the look at the work
  const Edge &look = *dispatcher.getEdges()[3];
  // numOf, running, the work left, the sizes, load.
  auto counts = [&] {
    return std::vector<std::int32_t>{m.value(live), m.global("running"), m.value(left),
                                     m.value(sizes), m.global("load")};
  };
  using Counts = std::vector<std::int32_t>;
  EXPECT_EQ(counts(), (Counts{0, 0, 0, 0, 0}));
  EXPECT_FALSE(look.isEnabled(m.state.get()));

  m.fire(1); // Job(2)
  m.fire(2); // Job(3)
  const std::int32_t first = m.system->getProcessCount();
  Process &a = m.dynamicProcess(first);
  Process &b = m.dynamicProcess(first + 1);
  EXPECT_EQ(a.getName(), "Job(2)");
  EXPECT_EQ(b.getName(), "Job(3)");
  EXPECT_EQ(counts(), (Counts{2, 2, 0, 5, 0}));
  m.fireDynamic(first, 0); // left = size
  m.fireDynamic(first + 1, 0);
  EXPECT_EQ(counts(), (Counts{2, 2, 5, 5, 0}));
  ASSERT_TRUE(look.isEnabled(m.state.get()));
  m.fire(3);
  EXPECT_EQ(m.global("load"), 5);
  EXPECT_EQ(m.value(atMostTwo), 0);

  // Job(2) works off its two units, each once its clock reaches 1.
  const Edge &unit = *a.getEdges().at(1);
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(unit.isEnabled(m.state.get())) << k;
    a.getClocks().at(0)->setDouble(m.state.get(), 1.0);
    EXPECT_TRUE(unit.isEnabled(m.state.get())) << k;
    m.fireDynamic(first, 1);
  }
  EXPECT_EQ(a.getVariables().at(0)->evaluate(m.state.get()), 0);
  EXPECT_EQ(b.getVariables().at(0)->evaluate(m.state.get()), 3);
  ASSERT_TRUE(a.getEdges().at(2)->isEnabled(m.state.get()));
  m.fireDynamic(first, 2); // running--, exit()
  EXPECT_EQ(counts(), (Counts{1, 1, 3, 3, 5}));
  EXPECT_EQ(m.state->getLocation(static_cast<std::uint32_t>(first)), nullptr);

  // A job of size 1 takes the ended job's process: nothing new is compiled, and its members
  // start again from their initial values with the new argument.
  m.fire(0);
  EXPECT_EQ(m.system->getDynamicTemplates().size(), 2u);
  EXPECT_EQ(a.getParameters().at(0)->evaluate(m.state.get()), 1);
  EXPECT_EQ(a.getVariables().at(0)->evaluate(m.state.get()), 0);
  EXPECT_EQ(counts(), (Counts{2, 2, 3, 4, 5}));
  m.fireDynamic(first, 0);
  b.getClocks().at(0)->setDouble(m.state.get(), 1.0);
  m.fireDynamic(first + 1, 1); // Job(3) works off one unit
  m.fire(3);
  EXPECT_EQ(counts(), (Counts{2, 2, 3, 4, 3}));
  EXPECT_EQ(m.value(atMostTwo), 1);

  // A third job; then the dispatcher waits for one to end.
  m.fire(2);
  EXPECT_EQ(m.system->getDynamicTemplates().size(), 3u);
  EXPECT_EQ(counts(), (Counts{3, 3, 3, 7, 3}));
  EXPECT_FALSE(dispatcher.getEdges()[0]->isEnabled(m.state.get()));
}

// Two instances of M hold different values in array, double array, clock array, nested array,
// bool array and record members. W waits for a member cell of an M, and so does P's last edge;
// K's array has the size of its argument.
const char *kMembers = R"(
dynamic M(int a);
dynamic W();
dynamic K(const int m);
const int N = 3;
int i = 1;
clock gc;
int h[N] = {2, 20, 200};
int seen;
int second(int v[N]) { return v[1]; }
process M(int a) {
  const int TWO = 2;
  int f[N];
  double d[TWO];
  clock c[2];
  int g[2][3];
  bool b[3];
  struct { int x; int y; } r;
  state A;
  init A;
  trans A -> A { assign f[0] = a, f[1] = 10 * a, f[2] = 100 * a, d[1] = a + 0.5, c[1] = 4 * a,
                        g[1][2] = 7 * a, b[a] = true, r.x = a + 1, r.y = 3 * a; };
}
process W() {
  state A, B;
  init A;
  trans A -> B { guard exists (p : M) (p.g[1][i + 1] == 14); };
}
process K(const int m) {
  int arr[m];
  state A;
  init A;
}
process P() {
  state L;
  init L;
  trans L -> L { assign spawn M(1); },
        L -> L { assign spawn M(2); },
        L -> L { assign spawn W(); },
        L -> L { guard forall (p : M) (p.f[N - 1] == 100 * p.a); assign seen = 1; };
}
system P;
)";

// Cells of array and record members of spawned processes are read from the right process, with
// indices that are constants, globals or members themselves, and whole members are passed and
// compared; the code is run as plain and as optimised code.
TEST(DynamicMembers, CellsOfArrayAndRecordMembers) {
  struct Case {
    const char *text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"sum (p : M) (p.f[0])", 3},
      {"sum (p : M) (p.f[i])", 30},
      {"sum (p : M) (p.f[p.a])", 210}, // f[1] of M(1), f[2] of M(2)
      {"exists (p : M) (p.a == 2 && p.f[1] == 20)", 1},
      {"exists (p : M) (p.a == 1 && p.f[1] == 20)", 0},
      {"forall (p : M) (p.f[2] == 100 * p.a)", 1},
      {"sum (p : M) (p.g[1][2])", 21},
      {"sum (p : M) (p.g[i][i + 1] + p.g[0][0])", 21},
      {"sum (p : M) (p.b[2] * 10 + p.b[i])", 11},
      {"sum (p : M) (p.r.x * 10 + p.r.y)", 20 + 3 + 30 + 6},
      {"sum (p : M) (second(p.f))", 30},
      {"exists (p : M) (p.f == h)", 1},
  };
  struct DoubleCase {
    const char *text;
    double expected;
  };
  const DoubleCase doubles[] = {
      {"sum (p : M) (p.d[1])", 4.0},
      {"sum (p : M) (p.d[i] + p.d[0])", 4.0},
      {"sum (p : M) (p.c[i] + 0.0)", 12.0},
      // A clock is summed as the double it holds, whether read plainly or as a member cell.
      {"sum (p : M) (p.c[i])", 12.0},
      {"sum (p : M) (gc)", 10.0},
  };
  for (const bool optimise : {false, true}) {
    SCOPED_TRACE(optimise ? "optimised" : "plain");
    DynamicModel m(nullptr, kMembers);
    m.compiler->getProgram()->setOptimising(optimise);
    std::vector<ExpressionRef> code;
    for (const Case &c : cases) {
      code.push_back(m.integer(c.text));
    }
    std::vector<ExpressionRef> doubleCode;
    for (const DoubleCase &c : doubles) {
      doubleCode.push_back(m.real(c.text));
    }
    m.start();
    const std::int32_t first = m.system->getProcessCount();
    m.fire(0); // M(1)
    m.fire(1); // M(2)
    m.fire(2); // W, whose code is compiled after the variables of both
    const std::int32_t w = first + 2;
    m.fireDynamic(first, 0);
    m.fireDynamic(first + 1, 0);
    m.system->findVariable("gc")->setDouble(m.state.get(), 5.0);
    for (std::size_t k = 0; k < code.size(); ++k) {
      EXPECT_EQ(m.value(code[k]), cases[k].expected) << cases[k].text;
    }
    for (std::size_t k = 0; k < doubleCode.size(); ++k) {
      EXPECT_DOUBLE_EQ(m.doubleValue(doubleCode[k]), doubles[k].expected) << doubles[k].text;
    }

    // The code of the model and of a spawned instance reads members the same way.
    EXPECT_TRUE(m.system->getProcesses().at(0)->getEdges().at(3)->isEnabled(m.state.get()));
    const Edge &wait = *m.dynamicProcess(w).getEdges().at(0);
    EXPECT_TRUE(wait.isEnabled(m.state.get()));
    m.system->findVariable("i")->setValue(m.state.get(), 0);
    EXPECT_FALSE(wait.isEnabled(m.state.get()));
  }
}

// An index outside a member array fails like any array index, at the indexing text, whatever
// process would lie behind the array; it reads nothing of another process.
TEST(DynamicMembers, IndicesOutsideTheMemberFail) {
  struct Case {
    const char *text;
    std::int32_t index;
    const char *plain; ///< the same index into a global array fails with the same message
  };
  const Case cases[] = {
      {"p.f[i]", 3, "h[i]"},
      {"p.f[i]", -1, "h[i]"},
      {"p.g[1][i]", 3, "h[i]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.index));
    DynamicModel m(nullptr, kMembers);
    const VEXA::expression_t sum = m.formula(std::string("sum (p : M) (") + c.text + ")");
    ExpressionRef read = m.compiler->compileUpdate(sum);
    ExpressionRef plain = m.integer(c.plain);
    m.start();
    m.fire(0);
    m.fire(1);
    m.system->findVariable("i")->setValue(m.state.get(), c.index);
    std::string expected;
    try {
      m.value(plain);
    } catch (const CannotEvaluateExpression &e) {
      expected = e.what();
    }
    ASSERT_NE(expected, "");
    try {
      m.value(read);
      ADD_FAILURE() << "read a cell outside the member";
    } catch (const CannotEvaluateExpression &e) {
      EXPECT_EQ(std::string(e.what()), expected);
      EXPECT_EQ(e.getPosition().start, sum[2].getPosition().start);
      EXPECT_EQ(e.getPosition().end, sum[2].getPosition().end);
    }
  }
}

// A member whose size depends on the arguments of its process has no single layout: indexing
// it is refused when compiled, not run against the wrong size.
TEST(DynamicMembers, SizesThatDependOnTheProcessAreRefused) {
  DynamicModel m(nullptr, kMembers);
  try {
    m.integer("sum (k : K) (k.arr[0])");
    FAIL() << "compiled";
  } catch (const CompileError &e) {
    EXPECT_STREQ(e.what(), "$Member_size_depends_on_its_process");
  }
}

// M holds data; W waits for an M whose parameter is 1.
const char *kLater = R"(
dynamic M(int a);
dynamic W();
process M(int a) {
  int x = 7;
  state A;
  init A;
}
process W() {
  state A, B;
  init A;
  trans A -> B { guard exists (p : M) (p.a == 1); };
}
process P() {
  state L;
  init L;
  trans L -> L { assign spawn M(1); },
        L -> L { assign spawn W(); };
}
system P;
)";

// The code of an instance spawned while another one has variables adds its quantifier's
// variables as its own, in slots of its own: every variable of M(1) keeps its number and its
// value, and W's guard finds M(1).
TEST(DynamicLayout, AQuantifierOfALaterInstanceLeavesEarlierOnesInPlace) {
  DynamicModel m(nullptr, kLater);
  m.start();
  const std::int32_t first = m.system->getProcessCount();
  m.fire(0); // M(1)
  struct Held {
    Variable *variable;
    std::int32_t number;
    std::int32_t value;
  };
  std::vector<Held> held;
  Process &earlier = m.dynamicProcess(first);
  for (const std::vector<Variable *> *list : {&earlier.getParameters(), &earlier.getVariables()}) {
    for (Variable *v : *list) {
      held.push_back({v, v->getNumber(), v->evaluate(m.state.get())});
    }
  }
  ASSERT_EQ(held.size(), 2u);

  m.fire(1); // W
  Process &w = m.dynamicProcess(first + 1);
  std::vector<std::string> own;
  for (Variable *v : w.getVariables()) {
    own.push_back(v->getName());
    EXPECT_GT(v->getNumber(), held.back().number) << v->getName();
  }
  EXPECT_EQ(own, (std::vector<std::string>{"EXISTSCOUNTER", "EXISTS"}));
  EXPECT_TRUE(w.getEdges().at(0)->isEnabled(m.state.get()));
  for (const Held &h : held) {
    EXPECT_EQ(m.system->getVariable(h.number), h.variable) << h.variable->getName();
    EXPECT_EQ(h.variable->evaluate(m.state.get()), h.value) << h.variable->getName();
  }
}

// What a compile reaches, to compare before and after instances go.
struct Reach {
  std::size_t processes;
  std::size_t variables;
  std::size_t dynamicVariables;
  std::int32_t code;
  std::int32_t intNeed;
  std::int32_t valuation;
  std::int32_t dynamicInts;
  std::int32_t dynamicLocations;
  std::size_t memberReads;
  std::size_t members;

  explicit Reach(DynamicModel &m)
      : processes(m.system->getDynamicTemplates().size()),
        variables(m.system->getVariables().size()),
        dynamicVariables(m.system->getDynamicVariables().size()),
        code(m.compiler->getProgram()->getCodeSize()),
        intNeed(m.compiler->getProgram()->getIntNeed()), valuation(m.system->getValuationSize()),
        dynamicInts(m.system->getDynamicIntSlots()),
        dynamicLocations(m.system->getLocationTable().dynamicSize()),
        memberReads(m.model.getDynamicTemplate("T")->dynamicEvals.size()),
        members(processes == 0
                    ? 0
                    : m.system->getDynamicTemplates()[0]->getInstanceExpressions().size()) {}
  bool operator==(const Reach &) const = default;
};

// The instances compiled after a mark go with everything they made, and the member expressions
// compiled since for a process that stays go too; the same spawns then compile alike.
TEST(Spawn, InstancesCompiledAfterAMarkGo) {
  DynamicModel m;
  ExpressionRef sumX = m.integer("sum (p : T) (p.x)");
  m.start();
  m.fire(0); // T(3), before the mark
  const std::int32_t first = m.system->getProcessCount();
  m.state.reset();
  const Reach before(m);
  const std::string kept = m.dynamicProcess(first).getName();

  for (int round = 0; round < 2; ++round) {
    Compiler::InstanceMark mark = m.compiler->markInstances();
    // A member read compiled after the mark: every T, the old one too, gets its expression.
    ExpressionRef sumA = m.integer("sum (p : T) (p.a)");
    m.start();
    m.fire(0); // T(3) again: a second process, the first being idle in no record of this state
    m.fire(3); // K(5)
    m.fire(4); // F(0)
    ASSERT_EQ(m.system->getDynamicTemplates().size(), before.processes + 3) << round;
    EXPECT_EQ(m.dynamicProcess(first + 1).getName(), "T(3)") << round;
    EXPECT_EQ(m.dynamicProcess(first + 2).getName(), "K(5)") << round;
    EXPECT_EQ(m.value(sumX), 5) << round;
    EXPECT_EQ(m.value(sumA), 3) << round;
    m.state.reset();
    sumA = ExpressionRef();
    m.compiler->dropInstancesSince(std::move(mark));
    EXPECT_TRUE(Reach(m) == before) << round;
    EXPECT_EQ(m.dynamicProcess(first).getName(), kept) << round;
  }
  // What stays still runs.
  m.start();
  m.fire(1); // T(4)
  EXPECT_EQ(m.value(sumX), 5);
}

// An instance whose invariant bounds its clock by a sum over the live instances: the bound has
// no finite range, so the instance cannot be compiled.
const char *kUncompilable = R"(
dynamic B(int[0,3] a);
int s;
process B(int[0,3] a) {
  clock c;
  state A { c <= 2 + sum (q : B) (q.a) };
  init A;
  trans A -> A { guard c >= 1; assign s = a, c = 0; };
}
process P() {
  state L;
  init L;
  trans L -> L { assign spawn B(1); };
}
system P;
)";

// A spawn whose instance fails to compile leaves nothing of it behind, so that the same spawn
// fails alike every time and no half-made process is taken up later.
TEST(Spawn, AnInstanceThatFailsToCompileLeavesNothing) {
  DynamicModel m(nullptr, kUncompilable);
  const std::size_t variables = m.system->getVariables().size();
  const std::int32_t code = m.compiler->getProgram()->getCodeSize();
  const std::int32_t valuation = m.system->getValuationSize();
  for (int attempt = 0; attempt < 3; ++attempt) {
    m.start();
    try {
      m.fire(0);
      ADD_FAILURE() << "the spawn compiled, attempt " << attempt;
    } catch (const CompileError &e) {
      EXPECT_STREQ(e.what(), "$Out_of_range_clock_constraint") << attempt;
    }
    EXPECT_TRUE(m.system->getDynamicTemplates().empty()) << attempt;
    EXPECT_TRUE(m.system->getDynamicVariables().empty()) << attempt;
    EXPECT_EQ(m.system->getLocationTable().dynamicSize(), 0) << attempt;
    EXPECT_EQ(m.system->getVariables().size(), variables) << attempt;
    EXPECT_EQ(m.compiler->getProgram()->getCodeSize(), code) << attempt;
    EXPECT_EQ(m.system->getValuationSize(), valuation) << attempt;
    EXPECT_EQ(m.model.getDynamicTemplate("B")->dynamicEvals.size(), 0u) << attempt;
  }
}

// G takes its arguments by constant reference: a value that is no variable reaches the spawned
// process as the value it had at the spawn, while a variable stays a reference.
const char *kConstantReferences = R"(
dynamic G(const int &v, const bool &b);
int n = 3;
int got;
process G(const int &v, const bool &b) {
  state A;
  init A;
  trans A -> A { assign got = 10 * v + (b == true); };
}
process P() {
  state L;
  init L;
  trans L -> L { assign spawn G(4, 2); },
        L -> L { assign spawn G(n + 1, n > 5); },
        L -> L { assign spawn G(n, false); };
}
system P;
)";

TEST(Spawn, ValuesForConstantReferenceParameters) {
  DynamicModel m(nullptr, kConstantReferences);
  m.start();
  const std::int32_t first = m.system->getProcessCount();
  Variable &n = *m.system->findVariable("n");
  // 10 v + b as instance `k` reads them, through its update.
  auto seen = [&](std::int32_t k) {
    m.fireDynamic(first + k, 0);
    return m.global("got");
  };
  m.fire(0); // G(4, 2)
  EXPECT_EQ(seen(0), 41);
  n.setValue(m.state.get(), 6);
  m.fire(1); // G(n + 1, n > 5)
  EXPECT_EQ(seen(1), 71);
  n.setValue(m.state.get(), 2);
  m.fire(1); // the same spawn again, while the first one is live
  EXPECT_EQ(seen(2), 30);
  m.fire(2); // G(n, false)
  n.setValue(m.state.get(), 5);
  EXPECT_EQ(seen(3), 50);
  // Each keeps the values it was spawned with.
  EXPECT_EQ(seen(1), 71);
  EXPECT_EQ(seen(0), 41);
}

} // namespace
