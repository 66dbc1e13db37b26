// MITL formulas of statistical queries: node kinds, bounds evaluated once, atoms as state
// formulas keeping their text, and the refusal of anything that is no MITL node.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/mitl.h"
#include "model/symbolic_state.h"
#include "model/transition.h"
#include "model/variable.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"
#include "vexa/typechecker/type_checker.h"

namespace {

// Appends each property the parser completes to queries, in parse order. wrapper() relies on that:
// growth of the vector shows that a new query arrived, and back() is that query.
class QueryBuilder : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

const char *kModel = R"(
const int N = 1 + 1;
int n;
bool b;
dynamic T(int a);
process T(int a) { int x; state A; init A; }
process P() { state L; init L; }
system P;
)";

class MitlModel {
public:
  // The channel and transition tables outlive a single model, so they are emptied before anything
  // is built. Then the order is parse, type check, compile, each step working on the result of the
  // one before. If a step throws, the destructor does not run, and what is left in the tables is
  // cleared by the next constructor.
  MitlModel() : builder_(&model) {
    clearChannels();
    Transition::clearTable();
    if (VEXA::parseTextModelBuffer(kModel, &builder_, true) != 0 || model.hasErrors()) {
      throw std::runtime_error("model does not build");
    }
    VEXA::TypeChecker checker(&model);
    model.accept(checker);
    compiler = CompilerRef(new Compiler(&model));
    system = compiler->compile();
  }
  // The system and the compiler are released by hand because member destructors run after this
  // body, which would be too late: the tables have to be emptied when neither exists any more.
  ~MitlModel() {
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }
  // Copying is ruled out because builder_ and the compiler hold the address of this object's
  // model; a copy would keep pointing at the original.
  MitlModel(const MitlModel &) = delete;
  MitlModel &operator=(const MitlModel &) = delete;

  // The MITL formula node of query `text`.
  VEXA::expression_t wrapper(const std::string &text) {
    // The parser's return value is not looked at; success is judged by whether the number of
    // queries grew. Without this count a failed parse would hand back the previous query.
    const std::size_t before = builder_.queries.size();
    VEXA::parsePropertyBuffer(text.c_str(), &builder_);
    if (builder_.queries.size() == before) {
      throw std::runtime_error("query does not parse: " + text);
    }
    VEXA::expression_t q = builder_.queries.back();
    VEXA::TypeChecker checker(&model);
    checker.checkProperty(q);
    return find(q);
  }

  // Declared ahead of the compiler, the system and builder_, so it is constructed before them and
  // destroyed after them; the compiler and the builder both hold its address.
  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  SystemRef system;

private:
  // Searches depth first, a node before its children, and returns the outermost, leftmost match.
  // An empty expression means there is none, which is why the tests assert that the result is not
  // empty before indexing it.
  static VEXA::expression_t find(const VEXA::expression_t &e) {
    if (e.getKind() == VEXA::MITL_FORMULA) {
      return e;
    }
    for (std::uint32_t i = 0; i < e.getSize(); ++i) {
      VEXA::expression_t found = find(e[i]);
      if (!found.empty()) {
        return found;
      }
    }
    return VEXA::expression_t();
  }
  QueryBuilder builder_;
};

std::string text(const MitlExpr &e) {
  std::ostringstream out;
  e.print(out);
  return out.str();
}

TEST(Mitl, UntilWithEvaluatedBoundsOverAtoms) {
  MitlModel m;
  struct Case {
    const char *query;
    double lower;
    double upper;
    const char *left;
    const char *right;
  };
  // The second case swaps the kinds of operand, with a bare boolean on the left and a comparison
  // on the right, and uses 0 as the lower bound.
  const Case cases[] = {{"Pr (n == 0 U[2,5] b)", 2.0, 5.0, "n == 0", "b"},
                        {"Pr (b U[0,7] n > 1)", 0.0, 7.0, "b", "n > 1"}};
  for (const Case &c : cases) {
    VEXA::expression_t f = m.wrapper(c.query);
    ASSERT_FALSE(f.empty()) << c.query;
    // f is the wrapper node and f[0] the formula inside it; passing f itself raises a Bug, as the
    // next test shows.
    MitlExprRef tree = m.compiler->createMitlFormula(f[0]);
    auto *until = dynamic_cast<MitlUntil *>(tree.get());
    ASSERT_NE(until, nullptr) << c.query;
    EXPECT_EQ(until->getLower(), c.lower) << c.query;
    EXPECT_EQ(until->getUpper(), c.upper) << c.query;
    EXPECT_EQ(until->getStarred(), 0);
    auto *left = dynamic_cast<MitlAtom *>(until->getLeft().get());
    auto *right = dynamic_cast<MitlAtom *>(until->getRight().get());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // A substring match, so the printed form may carry extra text around the atom.
    EXPECT_NE(text(*left).find(c.left), std::string::npos) << text(*left);
    EXPECT_NE(text(*right).find(c.right), std::string::npos) << text(*right);
  }
}

TEST(Mitl, TheWrapperIsNoFormula) {
  MitlModel m;
  VEXA::expression_t f = m.wrapper("Pr (n == 0 U[2,5] b)");
  ASSERT_FALSE(f.empty());
  try {
    m.compiler->createMitlFormula(f);
    FAIL() << "the wrapper compiled";
  } catch (const Bug &e) {
    EXPECT_STREQ(e.what(), "Not an MITL formula");
  }
}

// Each quantifier gets an iterator of its own; the name p stays bound to the later one. The
// iterators are added after states were made: states taken afterwards have slots for both.
TEST(Mitl, TwoQuantifiersOnOneNameAddTwoIteratorsAndTheLaterKeepsTheName) {
  MitlModel m;
  SymbolicState *pooled = m.system->getInitialState(nullptr);
  // The state is made and given back before the formula adds its iterators. Should the system hand
  // the same state out again, it must by then have room for the new slots.
  pooled->recycle();
  const std::size_t before = m.system->getVariables().size();
  VEXA::expression_t f =
      m.wrapper("Pr (exists (p : T) ((p.x > 0 U[0,5] b)) && forall (p : T) ((b U[0,5] p.x < 3)))");
  ASSERT_FALSE(f.empty());
  MitlExprRef tree = m.compiler->createMitlFormula(f[0]);
  // Compiling appends one variable per quantifier, left operand first, so the exists iterator sits
  // at index before and the forall iterator at before + 1.
  ASSERT_EQ(m.system->getVariables().size(), before + 2);
  Variable &first = *m.system->getVariables()[before];
  Variable &second = *m.system->getVariables()[before + 1];
  EXPECT_EQ(first.getName(), "EXISTS");
  EXPECT_EQ(second.getName(), "FORALL");

  auto *conj = dynamic_cast<MitlConj *>(tree.get());
  ASSERT_NE(conj, nullptr);
  auto *exists = dynamic_cast<MitlExists *>(conj->getLeft().get());
  auto *forall = dynamic_cast<MitlForall *>(conj->getRight().get());
  ASSERT_NE(exists, nullptr);
  ASSERT_NE(forall, nullptr);
  EXPECT_EQ(exists->getIterator().get(), &first);
  EXPECT_EQ(forall->getIterator().get(), &second);
  // The bound variable of the first quantifier, compiled now, reads the later iterator.
  const VEXA::expression_t bound = f[0][0][0];
  ASSERT_EQ(bound.getKind(), VEXA::IDENTIFIER);
  // bound is the p of the exists: f[0] is the conjunction, f[0][0] the exists and f[0][0][0] its
  // variable. The name is resolved when compileUpdate runs, after both quantifiers were compiled.
  ExpressionRef p = m.compiler->compileUpdate(bound);

  SymbolicState *fresh = m.system->getInitialState(nullptr);
  EXPECT_GE(fresh->getVariableArray().size(), m.system->getIntSlots());
  // Both iterators start at -1 in a new state, before any quantifier has given them a value.
  for (Variable *v : {&first, &second}) {
    EXPECT_EQ(v->evaluate(fresh), -1) << v->getName();
  }
  // Two different values tell the iterators apart: p yields 9, the value of second, although the
  // identifier was taken from the exists, whose own iterator holds 3.
  first.setValue(fresh, 3);
  second.setValue(fresh, 9);
  EXPECT_EQ(first.evaluate(fresh), 3);
  EXPECT_EQ(p->evaluate(fresh), 9);
  fresh->recycle();
}

} // namespace
