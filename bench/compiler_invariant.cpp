// A location invariant of 1000 clock bounds, which merge into one constraint list: how long the
// compiler takes to build it, and how long one evaluation on a symbolic state takes against the
// same list built by hand from constant operands.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "model/constraint_expression.h"
#include "model/symbolic_state.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/xml/xml_reader.h"

namespace {

constexpr int kConjuncts = 1000;

class QueryBuilder : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

/// Clocks x and y, the invariant "x - y <= 1000 && x <= 1001 && ..." as the operand of a query,
/// type-checked, and a compiler prepared with the clocks laid out.
struct InvariantModel {
  VEXA::TimedAutomataSystem model;
  QueryBuilder builder{&model};
  CompilerRef compiler{new Compiler(&model)};
  VEXA::expression_t invariant;

  InvariantModel() {
    const char *doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>clock x, y;"
                      "</declaration><template><name>P</name><location id=\"a\"><name>A</name>"
                      "</location><init ref=\"a\"/></template><system>system P;</system></nta>";
    VEXA::parseXMLModelBuffer(doc, &builder, true);
    VEXA::TypeChecker checker(&model);
    model.accept(checker);
    std::string text = "E<> x - y <= 1000";
    for (int k = 1; k < kConjuncts; ++k) {
      text += " && x <= " + std::to_string(1000 + k);
    }
    VEXA::parsePropertyBuffer(text.c_str(), &builder);
    invariant = builder.queries.back()[0];
    VEXA::TypeChecker queries(&model);
    queries.checkProperty(builder.queries.back());
    compiler->prepare();
    for (Symbol *s = compiler->getRootScope()->getFirstChild(); s; s = s->getNext()) {
      if (s->type.is(VEXA::CLOCK)) {
        s->setOffset(compiler->getSystem()->addClock(s->name, 0.0, false)->getNumber());
        s->size = 1;
      }
    }
  }
};

// Compiling the 1000-conjunct invariant into one constraint list (code appended each time).
void BM_CompileInvariant(benchmark::State &state) {
  InvariantModel m;
  for (auto _ : state) {
    ExpressionRef e = m.compiler->createStateFormula(m.invariant);
    benchmark::DoNotOptimize(e.get());
  }
  state.SetItemsProcessed(state.iterations() * kConjuncts);
}
BENCHMARK(BM_CompileInvariant)->Iterations(300)->Unit(benchmark::kMicrosecond);

/// One evaluation of `invariant` on a state whose zone is reset to 0 <= x, y <= 2000 first.
void evaluateOnZone(benchmark::State &state, InvariantModel &m, const ExpressionRef &invariant) {
  System &system = *m.compiler->getSystem();
  SymbolicState *s = system.getInitialState(nullptr);
  dbm::fed_t zone(static_cast<std::uint32_t>(system.getClockCount()));
  zone.makeUnconstrained();
  zone.addConstraint(1, 0, 2000 * 2 + 1);
  zone.addConstraint(2, 0, 2000 * 2 + 1);
  for (auto _ : state) {
    s->getZone() = zone;
    benchmark::DoNotOptimize(invariant->evaluate(s));
  }
  s->recycle();
}

// Evaluating the compiled list: its clock operands are variables, read on every call.
void BM_EvaluateCompiledInvariant(benchmark::State &state) {
  InvariantModel m;
  evaluateOnZone(state, m, m.compiler->createStateFormula(m.invariant));
}
BENCHMARK(BM_EvaluateCompiledInvariant)->Unit(benchmark::kMicrosecond);

// Evaluating the same list built by hand from constants: served from its cache after the first.
void BM_EvaluateHandBuiltInvariant(benchmark::State &state) {
  InvariantModel m;
  auto constant = [](std::int32_t v) { return ExpressionRef(new Constant(v)); };
  auto constraint = [&](std::int32_t i, std::int32_t j, std::int32_t c) {
    Constraint k;
    k.left = constant(i);
    k.right = constant(j);
    k.bound = constant(c);
    k.lower = k.upper = c;
    return k;
  };
  auto *list = new ClockExpr(constraint(1, 2, 1000));
  ExpressionRef invariant(list);
  for (int k = 1; k < kConjuncts; ++k) {
    list->append(ClockExpr(constraint(1, 0, 1000 + k)));
  }
  evaluateOnZone(state, m, invariant);
}
BENCHMARK(BM_EvaluateHandBuiltInvariant)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
