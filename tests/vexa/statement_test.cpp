/*
 * Checks the statement classes of function bodies: whether they are certain to return, how they
 * print, how blocks store children and in which order visitors walk them. Small helpers build
 * statement trees from expressions, passing ownership from child to parent through unique
 * pointers, so a child handed to a block or loop can no longer be used by the test. The visitor
 * tests then walk such trees with a leaf counter, with collectors that fill a set or list supplied
 * by the caller, and with a recorder of expression text.
 */
#include "vexa/fixtures/model_fixture.h"
#include "vexa/statement.h"
#include "vexa/system.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
using namespace vexa_test;

// An empty expression selects the constructor without a value, so ret() stands for a bare return
// and ret(num(1)) for one with a result.
std::unique_ptr<Statement> ret(expression_t e = expression_t()) {
  return e.empty() ? std::make_unique<ReturnStatement>() : std::make_unique<ReturnStatement>(e);
}
std::unique_ptr<Statement> stmt(expression_t e) { return std::make_unique<ExprStatement>(e); }
std::unique_ptr<BlockStatement> block(std::vector<std::unique_ptr<Statement>> statements) {
  auto b = std::make_unique<BlockStatement>(frame_t::createFrame());
  for (auto &s : statements) {
    b->push(std::move(s));
  }
  return b;
}
// Builds the vector by pushing, because the elements of a braced initialiser list are const and a
// unique pointer cannot be moved out of them. The fold keeps argument order.
template <typename... T> std::vector<std::unique_ptr<Statement>> list(T... s) {
  std::vector<std::unique_ptr<Statement>> out;
  (out.push_back(std::move(s)), ...);
  return out;
}

TEST(Statement, AlwaysReturns) {
  Scope s;
  struct Case {
    const char *name;
    std::unique_ptr<Statement> st;
    bool returns;
  };
  // A branch counts as returning only if both sides return, and a block is expected to return only
  // through its final statement. While and for bodies may run zero times, so they do not count,
  // whereas a do-while body runs at least once.
  Case cases[] = {
      {"return", ret(), true},
      {"if with both branches returning",
       std::make_unique<IfStatement>(s.id("c"), ret(num(1)), ret(num(2))), true},
      {"if without else", std::make_unique<IfStatement>(s.id("c"), ret(num(1))), false},
      {"block ending in a returning if",
       block(list(stmt(s.id("x")), std::make_unique<IfStatement>(s.id("c"), ret(), ret()))), true},
      {"block returning before its end", block(list(ret(), stmt(s.id("x")))), false},
      {"empty block", block({}), false},
      {"while with returning body", std::make_unique<WhileStatement>(s.id("c"), ret()), false},
      {"do-while with returning body", std::make_unique<DoWhileStatement>(ret(), s.id("c")), true},
      {"for with returning body",
       std::make_unique<ForStatement>(expression_t(), expression_t(), expression_t(), ret()),
       false},
      {"switch", std::make_unique<SwitchStatement>(frame_t::createFrame(), s.id("c")), false},
  };
  for (Case &c : cases) {
    EXPECT_EQ(c.st->alwaysReturns(), c.returns) << c.name;
  }
}

TEST(StatementText, IndentsNestedStatements) {
  Scope s;
  auto inner = block(list(stmt(bin(ASSIGN, s.id("x"), num(0)))));
  auto loop = std::make_unique<WhileStatement>(
      bin(LT, s.id("x"), num(3)),
      block(list(std::make_unique<IfStatement>(s.id("c"), std::move(inner)))));
  // The braces of a body line up with the statement that owns it, and its contents move four
  // spaces further in: the if sits at 4 and the assignment at 8.
  EXPECT_EQ(loop->toString(""), "while(x < 3)\n"
                                "{\n"
                                "    if (c)\n"
                                "    {\n"
                                "        x = 0;\n"
                                "    }\n"
                                "}");
  // An empty block prints nothing at all, not even braces or the indent passed in.
  EXPECT_EQ(block({})->toString("    "), "");
  // The space after the keyword is kept even when there is no value to print.
  EXPECT_EQ(ret()->toString("  "), "  return ;");
  EXPECT_EQ(ret(num(1))->toString(""), "return 1;");
  EXPECT_EQ(std::make_unique<AssertStatement>(s.id("ok"))->toString(""), "assert(ok);");
  EXPECT_EQ(BreakStatement().toString("\t"), "\tbreak;");
  EXPECT_EQ(ContinueStatement().toString(""), "continue;");
  EXPECT_EQ(EmptyStatement().toString("    "), "");
}

TEST(StatementText, LoopsBranchesAndSwitches) {
  Scope s;
  IfStatement both(s.id("c"), block(list(ret(num(1)))), block(list(ret(num(2)))));
  EXPECT_EQ(both.toString(""), "if (c)\n{\n    return 1;\n}else {\n    return 2;\n}");

  ForStatement loop(bin(ASSIGN, s.id("i"), num(0)), bin(LT, s.id("i"), num(3)),
                    un(POST_INCREMENT, s.id("i")), block(list(stmt(s.id("x")))));
  EXPECT_EQ(loop.toString(""), "for (i = 0; i < 3; i++)\n{\n    x;\n}");

  DoWhileStatement doLoop(block(list(stmt(s.id("x")))), s.id("c"));
  EXPECT_EQ(doLoop.toString(""), "do {\n    x;\n} while (c);");

  // The loop variable carries the declared type under a const prefix.
  frame_t scope = frame_t::createFrame();
  // The label T hides the range 0 to 3 in the output: the loop header shows the declared name and
  // leaves out the const prefix.
  type_t declared = type_t::createLabel(type_t::createRange(intType(), num(0), num(3)), "T");
  symbol_t v = scope.addSymbol("v", type_t::createPrefix(CONSTANT, declared));
  IterationStatement iter(v, scope, block(list(stmt(s.id("x")))));
  EXPECT_EQ(iter.toString(""), "for (v : T)\n{\n    x;\n}");

  auto sw = std::make_unique<SwitchStatement>(frame_t::createFrame(), s.id("c"));
  auto cs = std::make_unique<CaseStatement>(frame_t::createFrame(), num(1));
  cs->push(std::make_unique<BreakStatement>());
  sw->push(std::move(cs));
  // The case closes with a line break of its own, which leaves the blank line before the closing
  // brace.
  EXPECT_EQ(sw->toString(""), "switch(c)\n{\n    case 1:\n        break;\n\n}");
}

TEST(Block, PushPopBack) {
  Scope s;
  auto b = block({});
  // Both back and pop answer null on an empty block, so callers can probe without checking first.
  EXPECT_EQ(b->back(), nullptr);
  EXPECT_EQ(b->pop(), nullptr);
  b->push(stmt(s.id("x")));
  b->push(ret());
  EXPECT_TRUE(b->back()->alwaysReturns());
  // pop hands ownership to the caller; the block keeps just the expression statement pushed before
  // it.
  std::unique_ptr<Statement> last = b->pop();
  EXPECT_TRUE(last->alwaysReturns());
  EXPECT_EQ(std::distance(b->begin(), b->end()), 1);
}

// Counts the calls a walk makes.
class CountingVisitor : public AbstractStatementVisitor {
public:
  int leaves = 0;
  // Returns the running count, which lets the test tell which leaf supplied the result of a walk.
  std::int32_t visitStatement(Statement *) override { return ++leaves; }
};

TEST(StatementVisitor, DefaultWalkReachesEveryLeaf) {
  Scope s;
  auto body =
      block(list(stmt(s.id("a")), std::make_unique<IfStatement>(s.id("c"), stmt(s.id("b")), ret()),
                 std::make_unique<WhileStatement>(s.id("c"), block(list(stmt(s.id("d"))))),
                 std::make_unique<EmptyStatement>()));
  CountingVisitor v;
  // The leaves are a, b, the return, d and the empty statement. The walk returns 5, the value from
  // the last leaf, and not the sum 1 + 2 + 3 + 4 + 5.
  EXPECT_EQ(body->accept(&v), 5);
  EXPECT_EQ(v.leaves, 5);
  EXPECT_EQ(block({})->accept(&v), 0);
}

TEST(StatementVisitor, CollectorsSeeInitialisersAndExpressions) {
  // { int z = y; x = y + 1; }
  Scope s;
  TimedAutomataSystem system;
  function_t f;
  frame_t frame = frame_t::createFrame(s.frame);
  // z is declared in the frame the body is built on, and no statement in the block mentions it.
  system.addFunctionVariable(&f, frame, intType(), "z", s.id("y"));
  BlockStatement body(frame);
  body.push(stmt(bin(ASSIGN, s.id("x"), bin(PLUS, s.id("y"), num(1)))));

  std::set<symbol_t> changes, depends;
  CollectChangesVisitor changed(changes);
  CollectDependenciesVisitor dependent(depends);
  body.accept(&changed);
  body.accept(&dependent);
  // Giving z an initial value does not count as a change, so x is the single entry. The assigned x
  // still appears among the dependencies, next to y.
  EXPECT_EQ(changes, std::set<symbol_t>{s.sym("x")});
  EXPECT_EQ(depends, (std::set<symbol_t>{s.sym("x"), s.sym("y")}));
}

TEST(StatementVisitor, DynamicExpressionsAreCollectedOnce) {
  Scope s;
  expression_t dynamic = bin(ASSIGN, s.id("n"), un(NUMOF, s.id("T")));
  auto body = block(list(stmt(dynamic), stmt(bin(ASSIGN, s.id("x"), num(1)))));
  std::list<expression_t> found;
  CollectDynamicExpressions collect(found);
  body->accept(&collect);
  ASSERT_EQ(found.size(), 1u);
  // The whole assignment is collected, not just the NUMOF operand that makes it dynamic; the plain
  // assignment to x is passed over.
  EXPECT_EQ(found.front(), dynamic);
}

TEST(StatementVisitor, ExpressionVisitorOrder) {
  Scope s;
  class Recorder : public ExpressionVisitor {
  public:
    std::string seen;
    void visitExpression(expression_t e) override { seen += "[" + e.toString() + "]"; }
  };
  ForStatement loop(s.id("i"), s.id("c"), s.id("s"), stmt(s.id("b")));
  DoWhileStatement doLoop(stmt(s.id("b")), s.id("c"));
  IfStatement branch(s.id("c"), stmt(s.id("t")), stmt(s.id("f")));
  ReturnStatement bare;
  Recorder r;
  loop.accept(&r);
  doLoop.accept(&r);
  branch.accept(&r);
  bare.accept(&r);
  // A for loop yields its three header expressions before the body, a do-while its body before the
  // condition, and an if its condition before both branches. The bare return still reports its
  // empty expression, hence the closing empty brackets.
  EXPECT_EQ(r.seen, "[i][c][s][b][c][b][c][t][f][]");
}

} // namespace
