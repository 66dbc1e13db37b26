#include <pthread.h>

#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/symbol.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"
#include "vexa/kind.h"
#include "vexa/records.h"
#include "vexa/statement.h"

namespace {

using VEXA::expression_t;
using VEXA::frame_t;
using VEXA::symbol_t;
using VEXA::type_t;

type_t primitive(VEXA::kind_t kind) { return type_t::createPrimitive(kind); }

// A small model made by hand, as the builders would leave it:
//   const int N = 3; int a[N]; typedef int T; struct { int x; int y; } rec = {1, 2};
//   clock c; chan go; int f() { int t; for (i : int[0,1]) { int u; } } void g() {}
//   process set P(int id, int &r) with a local n = 7.
struct Model {
  frame_t globals = frame_t::createFrame();
  std::list<VEXA::variable_t> variables;
  std::list<VEXA::function_t> functions;
  VEXA::template_t templ;
  VEXA::instance_t processSet;

  VEXA::variable_t *variable(const expression_t &init) {
    variables.emplace_back();
    variables.back().expr = init;
    return &variables.back();
  }
  symbol_t declareVariable(const frame_t &frame, const std::string &name, const type_t &type,
                           const expression_t &init = expression_t()) {
    VEXA::variable_t *v = variable(init);
    v->uid = frame.empty() ? symbol_t() : const_cast<frame_t &>(frame).addSymbol(name, type, v);
    return v->uid;
  }

  Model() {
    declareVariable(globals, "N", type_t::createPrefix(VEXA::CONSTANT, primitive(VEXA::INT)),
                    expression_t::createConstant(3));
    declareVariable(globals, "a", type_t::createArray(primitive(VEXA::INT), primitive(VEXA::INT)));
    globals.addSymbol("T", type_t::createTypeDef("T", primitive(VEXA::INT)));
    declareVariable(globals, "rec",
                    type_t::createRecord({primitive(VEXA::INT), primitive(VEXA::INT)}, {"x", "y"}),
                    expression_t::createConstant(12));
    declareVariable(globals, "c", primitive(VEXA::CLOCK));
    globals.addSymbol("go", primitive(VEXA::CHANNEL));

    // int f(): a block with t, and a loop over i whose body declares u.
    functions.emplace_back();
    VEXA::function_t &f = functions.back();
    f.uid = globals.addSymbol("f", type_t::createFunction(primitive(VEXA::INT), {}, {}), &f);
    auto body = std::make_unique<VEXA::BlockStatement>(frame_t::createFrame(globals));
    declareVariable(body->getFrame(), "t", primitive(VEXA::INT));
    frame_t loopFrame = frame_t::createFrame(body->getFrame());
    symbol_t i = loopFrame.addSymbol("i", primitive(VEXA::INT));
    auto inner = std::make_unique<VEXA::BlockStatement>(frame_t::createFrame(loopFrame));
    declareVariable(inner->getFrame(), "u", primitive(VEXA::INT));
    body->push(std::make_unique<VEXA::IterationStatement>(i, loopFrame, std::move(inner)));
    f.body = std::move(body);

    functions.emplace_back();
    VEXA::function_t &g = functions.back();
    g.uid = globals.addSymbol("g", type_t::createFunction(primitive(VEXA::VOID_TYPE), {}, {}), &g);
    g.body = std::make_unique<VEXA::BlockStatement>(frame_t::createFrame(globals));

    // The template's frame: its parameters first (id, r), then its locals (n).
    templ.frame = frame_t::createFrame(globals);
    symbol_t id = templ.frame.addSymbol("id", primitive(VEXA::INT));
    symbol_t r = templ.frame.addSymbol("r", type_t::createPrefix(VEXA::REF, primitive(VEXA::INT)));
    declareVariable(templ.frame, "n", primitive(VEXA::INT), expression_t::createConstant(7));
    templ.unbound = 2;
    templ.templ = &templ;
    templ.parameters = frame_t::createFrame();
    templ.parameters.add(id);
    templ.parameters.add(r);

    // P binds r and leaves id unbound.
    processSet.templ = &templ;
    processSet.unbound = 1;
    processSet.parameters = frame_t::createFrame();
    processSet.parameters.add(id);
    processSet.parameters.add(r);
    processSet.mapping[r] = expression_t::createConstant(42);
    processSet.uid = globals.addSymbol(
        "P", type_t::createProcessSet(type_t::createProcess(templ.frame)), &processSet);
  }
};

std::string printed(const Symbol &root) {
  std::ostringstream out;
  root.print(out, "");
  return out.str();
}

TEST(SymbolTable, GlobalDeclarationsBecomeNodes) {
  Model m;
  SymbolRef root(new Symbol());
  root->declareFrame(m.globals);

  std::vector<std::string> names;
  for (Symbol *s = root->getFirstChild(); s != nullptr; s = s->getNext()) {
    names.push_back(s->name + "@" + std::to_string(s->index));
  }
  // The typedef gives no node; every other name keeps its position in the scope.
  EXPECT_EQ(names,
            (std::vector<std::string>{"N@0", "a@1", "rec@3", "c@4", "go@5", "f@6", "g@7", "P@8"}));

  // int a[3]: one unnamed int child, which shares the array's record.
  Symbol *a = root->findChild(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->getFirstChild(), nullptr);
  EXPECT_EQ(a->getFirstChild(), a->getLastChild());
  EXPECT_EQ(a->getFirstChild()->name, "");
  EXPECT_EQ(a->getFirstChild()->type.getKind(), VEXA::INT);
  EXPECT_EQ(a->getFirstChild()->record, a->record);

  // Record fields are numbered and carry no value; the record itself carries its initialiser.
  Symbol *rec = root->findChild(3);
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->isVariable);
  EXPECT_EQ(rec->value.getValue(), 12);
  ASSERT_NE(rec->findChild(0), nullptr);
  ASSERT_NE(rec->findChild(1), nullptr);
  EXPECT_EQ(rec->findChild(0)->name, "x");
  EXPECT_EQ(rec->findChild(1)->name, "y");
  EXPECT_TRUE(rec->findChild(0)->value.empty());
  EXPECT_FALSE(rec->findChild(1)->isVariable);

  // A constant holds a value, a channel does not.
  EXPECT_TRUE(root->findChild(0)->isVariable);
  EXPECT_EQ(root->findChild(0)->value.getValue(), 3);
  EXPECT_FALSE(root->findChild(5)->isVariable);
}

TEST(SymbolTable, FunctionsDeclareTheirResultAndBlocks) {
  Model m;
  SymbolRef root(new Symbol());
  root->declareFrame(m.globals);
  Symbol *f = root->findChild(6);
  ASSERT_NE(f, nullptr);
  std::vector<std::string> names;
  for (Symbol *s = f->getFirstChild(); s != nullptr; s = s->getNext()) {
    names.push_back(s->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"return value", "t", "i", "u"}));
  EXPECT_EQ(f->getFirstChild()->type.getKind(), VEXA::INT);

  Symbol *g = root->findChild(7);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->getFirstChild(), nullptr);
  EXPECT_EQ(g->getFirstChild()->name, "return value");
  EXPECT_EQ(g->getFirstChild()->type.getKind(), VEXA::VOID_TYPE);
  EXPECT_EQ(g->getFirstChild()->getNext(), nullptr);
}

TEST(SymbolTable, ProcessSetsNestOneLevelPerUnboundParameter) {
  Model m;
  SymbolRef root(new Symbol());
  root->declareFrame(m.globals);
  Symbol *outer = root->findChild(8);
  ASSERT_NE(outer, nullptr);
  Symbol *inner = outer->getFirstChild();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->getNext(), nullptr);
  EXPECT_EQ(inner->name, "P");
  EXPECT_EQ(inner->record, &m.processSet);

  Symbol *id = inner->findChild(0);
  Symbol *r = inner->findChild(1);
  Symbol *n = inner->findChild(2);
  ASSERT_TRUE(id != nullptr && r != nullptr && n != nullptr);
  EXPECT_TRUE(id->isParameter && id->isVariable);
  EXPECT_TRUE(id->value.empty()); // unbound: the mapping got an empty entry
  EXPECT_EQ(m.processSet.mapping.count(id->symbol), 1u);
  EXPECT_TRUE(r->isReference && r->isParameter);
  EXPECT_EQ(r->value.getValue(), 42);
  ASSERT_NE(r->getFirstChild(), nullptr);
  EXPECT_EQ(r->getFirstChild(), r->getLastChild());
  EXPECT_EQ(r->getFirstChild()->type.getKind(), VEXA::INT);
  EXPECT_FALSE(n->isParameter);
  EXPECT_EQ(n->value.getValue(), 7);

  // A dynamic template's own node: unnamed, with both parameters unbound.
  Symbol *dynamic = root->declareTemplate(m.templ);
  EXPECT_EQ(dynamic->name, "");
  EXPECT_EQ(dynamic->type.getKind(), VEXA::PROCESS);
  EXPECT_EQ(dynamic->record, &m.templ);
  ASSERT_NE(dynamic->findChild(0), nullptr);
  EXPECT_EQ(dynamic->findChild(0)->name, "id");
  ASSERT_NE(dynamic->findChild(2), nullptr); // locals keep their place after the parameters
  EXPECT_EQ(dynamic->findChild(2)->name, "n");
  EXPECT_EQ(dynamic->getLastChild(), dynamic->findChild(2));
}

TEST(SymbolTable, LookupWalksOutwardThroughTheScopes) {
  Model m;
  SymbolRef root(new Symbol());
  root->declareFrame(m.globals);
  Symbol *f = root->findChild(6);
  Symbol *n = root->findChild(8)->getFirstChild()->findChild(2);
  const symbol_t global = root->findChild(1)->symbol;
  EXPECT_EQ(f->lookup(global), root->findChild(1));
  EXPECT_EQ(n->lookup(global), root->findChild(1));
  EXPECT_EQ(root->lookup(n->symbol), nullptr); // declared in no enclosing scope
  EXPECT_EQ(f->lookup(symbol_t()), nullptr);
  frame_t elsewhere = frame_t::createFrame();
  EXPECT_EQ(f->lookup(elsewhere.addSymbol("zz", primitive(VEXA::INT))), nullptr);
}

TEST(SymbolTable, OffsetsAreRelativeToTheParent) {
  SymbolRef root(new Symbol());
  Symbol *parent = root->addChild("p", primitive(VEXA::INT));
  Symbol *child = parent->addChild("q", primitive(VEXA::INT));
  parent->setOffset(4);
  child->setOffset(10);
  EXPECT_EQ(child->offset, 6);
  EXPECT_EQ(child->getOffset(), 10);
  EXPECT_NE(printed(*child).find("offset: 6,"), std::string::npos);
  root->setOffset(-3);
  EXPECT_EQ(root->offset, -3);
  EXPECT_EQ(child->getOffset(), 7);
}

TEST(SymbolTable, PrintedTreeMatchesTheGoldenFile) {
  Model m;
  SymbolRef root(new Symbol());
  root->declareFrame(m.globals);
  root->findChild(1)->lower = 0;
  root->findChild(1)->upper = 2;
  root->findChild(1)->size = 3;
  root->findChild(1)->setOffset(1);
  const std::string path = std::string(KARVEL_TEST_DIR) + "/fixtures/symbol_tree.txt";
  std::ifstream golden(path);
  ASSERT_TRUE(golden) << path;
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(printed(*root), expected.str());
}

TEST(SymbolTable, TypeHelpers) {
  const type_t constInt = type_t::createPrefix(VEXA::CONSTANT, primitive(VEXA::INT));
  const type_t refConstInt = type_t::createPrefix(VEXA::REF, constInt);
  const type_t constRefInt =
      type_t::createPrefix(VEXA::CONSTANT, type_t::createPrefix(VEXA::REF, primitive(VEXA::INT)));
  EXPECT_EQ(stripReferences(refConstInt).toString(), constInt.toString());
  EXPECT_EQ(stripReferences(constRefInt).toString(), constInt.toString());
  // A prefix is rebuilt around its stripped child, without a position.
  EXPECT_EQ(stripReferences(constInt).toString(), constInt.toString());
  EXPECT_EQ(stripReferences(constRefInt).getPosition(), VEXA::position_t());
  const type_t array = type_t::createArray(primitive(VEXA::INT), primitive(VEXA::INT));
  EXPECT_EQ(stripReferences(array), array);

  struct Case {
    type_t type;
    bool holds;
  };
  const Case cases[] = {
      {constInt, true},
      {primitive(VEXA::CHANNEL), false},
      {primitive(VEXA::CLOCK), true},
      {type_t::createArray(primitive(VEXA::DOUBLE), primitive(VEXA::INT)), true},
      {type_t::createRecord({primitive(VEXA::CHANNEL), primitive(VEXA::BOOL)}, {"a", "b"}), true},
      {type_t::createRecord({primitive(VEXA::CHANNEL)}, {"a"}), false},
      {type_t::createFunction(primitive(VEXA::INT), {}, {}), false},
      {type_t(), false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(holdsValues(c.type), c.holds) << c.type.toString();
  }
}

// Builds a scope of 10^5 names and drops it on a thread with a small stack, where a release
// that recursed once per sibling would overflow.
void *buildAndDropHugeScope(void *keptOut) {
  SymbolRef root(new Symbol());
  const type_t intType = primitive(VEXA::INT);
  for (int i = 0; i < 100000; ++i) {
    root->addChild("v", intType)->addChild("", intType);
  }
  // A node held from outside keeps the rest of its chain until it goes too.
  SymbolRef keep(root->getFirstChild()->getNext());
  root = SymbolRef();
  auto *kept = static_cast<std::int32_t *>(keptOut);
  kept[0] = keep->referenceCount();
  kept[1] = keep->getNext() != nullptr ? 1 : 0;
  keep = SymbolRef();
  return nullptr;
}

TEST(SymbolTable, AHugeScopeIsReleasedWithoutDeepRecursion) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  std::int32_t kept[2] = {0, 0};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, buildAndDropHugeScope, kept), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(kept[0], 1);
  EXPECT_EQ(kept[1], 1);
}

// Scopes grow, are looked up and lose their newest children (as the scopes of instances
// compiled for one request do) in a seeded random order; every lookup must answer what a walk of
// the children in order answers: the first child standing for the symbol, null for the empty
// symbol and for symbols the scope chain does not hold. Symbols repeat within a scope and some
// children stand for none, and lookups come between adding a child and setting its symbol.
TEST(SymbolTable, LookupAgreesWithAWalkOfTheChildren) {
  const frame_t frame = frame_t::createFrame();
  std::vector<symbol_t> pool;
  for (int k = 0; k < 60; ++k) {
    pool.push_back(
        const_cast<frame_t &>(frame).addSymbol("s" + std::to_string(k), primitive(VEXA::INT)));
  }
  auto walk = [](const Symbol *from, const symbol_t &wanted) -> Symbol * {
    for (const Symbol *scope = from; scope != nullptr && !wanted.empty();
         scope = scope->getParent()) {
      for (Symbol *child = scope->getFirstChild(); child != nullptr; child = child->getNext()) {
        if (child->symbol == wanted) {
          return child;
        }
      }
    }
    return nullptr;
  };
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    auto below = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    SymbolRef root(new Symbol());
    // The inner scope hangs under the root; both grow.
    Symbol *inner = root->addChild("inner", primitive(VEXA::INT));
    std::vector<Symbol *> rootChildren = {inner};
    std::vector<Symbol *> innerChildren;
    for (int step = 0; step < 600; ++step) {
      const bool atRoot = below(3) != 0;
      Symbol *scope = atRoot ? root.get() : inner;
      std::vector<Symbol *> &children = atRoot ? rootChildren : innerChildren;
      const std::size_t action = below(10);
      if (action < 5) {
        Symbol *child = scope->addChild("c", primitive(VEXA::INT));
        children.push_back(child);
        const symbol_t wanted = pool[below(pool.size())];
        ASSERT_EQ(scope->lookup(wanted), walk(scope, wanted)) << "seed " << seed;
        if (below(8) != 0) {
          child->symbol = pool[below(pool.size())];
        }
      } else if (action == 5 && children.size() > 1) {
        // Root children before the inner scope stay: the inner scope is never dropped.
        const std::size_t first = atRoot ? 1 : 0;
        const std::size_t keep = first + below(children.size() - first);
        scope->dropChildrenAfter(keep == 0 ? nullptr : children[keep - 1]);
        children.resize(keep);
      } else {
        const symbol_t wanted = below(20) == 0 ? symbol_t() : pool[below(pool.size())];
        Symbol *from = below(2) == 0 ? inner : root.get();
        ASSERT_EQ(from->lookup(wanted), walk(from, wanted)) << "seed " << seed << " step " << step;
      }
    }
  }
}

TEST(SymbolTable, DynamicVariablesAreFiledWithTheirProcess) {
  Process process(1, "P");
  SystemRef system(new System());
  Variable *parameter = system->addStateVariable("id", 0, 1, 0, true);
  Variable *local = system->addStateVariable("n", 0, 1, 0, true);
  addDynamicVariable(process, parameter, true);
  addDynamicVariable(process, local, false);
  EXPECT_EQ(process.getParameters(), std::vector<Variable *>{parameter});
  EXPECT_EQ(process.getVariables(), std::vector<Variable *>{local});
}

} // namespace
