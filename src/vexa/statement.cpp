/*
 * Builds, prints and walks the statement tree of a function body. Statements own their children
 * through unique_ptr, so destroying a root releases everything below it. A walk starts with
 * accept, which picks the visitor method for the concrete class; AbstractStatementVisitor then
 * calls accept on the children, and so on down to the leaves. ExpressionVisitor keeps that walk
 * but hands the expressions it meets to visitExpression, where the three collectors at the end add
 * to a container owned by their caller. Printing recurses in the same way through toString, with
 * the indentation passed down as a prefix.
 */
#include "vexa/statement.h"

#include <utility>

namespace VEXA {

namespace {
const std::string indent = "    ";

// Text of a loop body or branch one level deeper, ending in a line break so that the closing
// brace starts a line of its own.
std::string inner(const Statement *s, const std::string &prefix) {
  // A missing body prints as nothing, which leaves just the braces the caller writes around it.
  if (!s) {
    return std::string();
  }
  std::string text = s->toString(prefix + indent);
  // Block text already ends in a line break while a single statement such as "x;" does not, so the
  // break is added only when it is lacking. Empty text stays empty, which avoids a blank line
  // between the braces.
  if (!text.empty() && text.back() != '\n') {
    text += '\n';
  }
  return text;
}
} // namespace

// ---- construction ----

ExprStatement::ExprStatement(expression_t e) : expr(std::move(e)) {}

AssertStatement::AssertStatement(expression_t e) : expr(std::move(e)) {}

ForStatement::ForStatement(expression_t i, expression_t c, expression_t s,
                           std::unique_ptr<Statement> b)
    : init(std::move(i)), cond(std::move(c)), step(std::move(s)), body(std::move(b)) {}

IterationStatement::IterationStatement(symbol_t s, frame_t f, std::unique_ptr<Statement> b)
    : symbol(std::move(s)), frame(std::move(f)), body(std::move(b)) {}

WhileStatement::WhileStatement(expression_t c, std::unique_ptr<Statement> b)
    : cond(std::move(c)), body(std::move(b)) {}

DoWhileStatement::DoWhileStatement(std::unique_ptr<Statement> b, expression_t c)
    : body(std::move(b)), cond(std::move(c)) {}

// The frame is assigned in the body because it is a member of the base declarations_t, and a
// constructor's initialiser list can only name the class's own members and bases.
BlockStatement::BlockStatement(frame_t f) { frame = std::move(f); }

BlockStatement::~BlockStatement() {
  // Last to first, each taken out of the vector before it goes.
  while (!statements_.empty()) {
    // A vector does not specify the order in which it destroys its elements, hence the explicit
    // loop. The statement dies when s leaves scope at the end of each round.
    std::unique_ptr<Statement> s = std::move(statements_.back());
    statements_.pop_back();
  }
}

// The statement must not be null: printing, alwaysReturns and the visitors call through the stored
// pointers without a test.
void BlockStatement::push(std::unique_ptr<Statement> statement) {
  statements_.push_back(std::move(statement));
}

std::unique_ptr<Statement> BlockStatement::pop() {
  if (statements_.empty()) {
    return nullptr;
  }
  // Moving the pointer out leaves a null in the slot, so pop_back destroys nothing and the
  // statement survives for the caller.
  std::unique_ptr<Statement> s = std::move(statements_.back());
  statements_.pop_back();
  return s;
}

// The raw pointer is only valid while the block still holds that statement; it must not be deleted
// or wrapped in another owner.
Statement *BlockStatement::back() const {
  return statements_.empty() ? nullptr : statements_.back().get();
}

SwitchStatement::SwitchStatement(frame_t f, expression_t c)
    : BlockStatement(std::move(f)), cond(std::move(c)) {}

CaseStatement::CaseStatement(frame_t f, expression_t c)
    : BlockStatement(std::move(f)), cond(std::move(c)) {}

DefaultStatement::DefaultStatement(frame_t f) : BlockStatement(std::move(f)) {}

IfStatement::IfStatement(expression_t c, std::unique_ptr<Statement> t, std::unique_ptr<Statement> f)
    : cond(std::move(c)), trueCase(std::move(t)), falseCase(std::move(f)) {}

ReturnStatement::ReturnStatement(expression_t v) : value(std::move(v)) {}

// ---- accept ----

std::int32_t EmptyStatement::accept(StatementVisitor *v) { return v->visitEmptyStatement(this); }
std::int32_t ExprStatement::accept(StatementVisitor *v) { return v->visitExprStatement(this); }
std::int32_t AssertStatement::accept(StatementVisitor *v) { return v->visitAssertStatement(this); }
std::int32_t ForStatement::accept(StatementVisitor *v) { return v->visitForStatement(this); }
std::int32_t IterationStatement::accept(StatementVisitor *v) {
  return v->visitIterationStatement(this);
}
std::int32_t WhileStatement::accept(StatementVisitor *v) { return v->visitWhileStatement(this); }
std::int32_t DoWhileStatement::accept(StatementVisitor *v) {
  return v->visitDoWhileStatement(this);
}
std::int32_t BlockStatement::accept(StatementVisitor *v) { return v->visitBlockStatement(this); }
// Needed although the class is a BlockStatement: the inherited accept would send a switch to
// visitBlockStatement, and its condition would never reach the visitor. The same holds for a case.
std::int32_t SwitchStatement::accept(StatementVisitor *v) { return v->visitSwitchStatement(this); }
std::int32_t CaseStatement::accept(StatementVisitor *v) { return v->visitCaseStatement(this); }
std::int32_t DefaultStatement::accept(StatementVisitor *v) {
  return v->visitDefaultStatement(this);
}
std::int32_t IfStatement::accept(StatementVisitor *v) { return v->visitIfStatement(this); }
std::int32_t BreakStatement::accept(StatementVisitor *v) { return v->visitBreakStatement(this); }
std::int32_t ContinueStatement::accept(StatementVisitor *v) {
  return v->visitContinueStatement(this);
}
std::int32_t ReturnStatement::accept(StatementVisitor *v) { return v->visitReturnStatement(this); }

// ---- alwaysReturns ----

bool DoWhileStatement::alwaysReturns() { return body && body->alwaysReturns(); }

// The last statement decides. For { a; if (c) return 1; else return 2; } the question goes to the
// if, which finds a return in both branches and answers true. An empty block falls through, so it
// answers false.
bool BlockStatement::alwaysReturns() {
  return !statements_.empty() && statements_.back()->alwaysReturns();
}

// Without an else there is a path that skips the true branch, so a missing branch means false.
bool IfStatement::alwaysReturns() {
  return trueCase && trueCase->alwaysReturns() && falseCase && falseCase->alwaysReturns();
}

// ---- text ----

std::string EmptyStatement::toString(const std::string &) const { return std::string(); }

// Ends without a line break; the enclosing block or inner adds it.
std::string ExprStatement::toString(const std::string &p) const {
  return p + expr.toString() + ";";
}

std::string AssertStatement::toString(const std::string &p) const {
  return p + "assert(" + expr.toString() + ");";
}

std::string BreakStatement::toString(const std::string &p) const { return p + "break;"; }

std::string ContinueStatement::toString(const std::string &p) const { return p + "continue;"; }

std::string ReturnStatement::toString(const std::string &p) const {
  return p + "return " + value.toString() + ";";
}

// Writes declarations first, then statements, without braces of its own. Whoever prints the block
// supplies those, which lets switch and case reuse this for their contents.
std::string BlockStatement::toString(const std::string &p) const {
  std::string out;
  // The empty test has to come before getSize, which reads through the frame's data pointer.
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    // Parameters and other symbols without a variable record are declared elsewhere.
    const symbol_t symbol = frame[i];
    // The data pointer is untyped and the cast is unchecked, so any non-null data on a symbol in a
    // block's frame has to be a variable_t. ExpressionVisitor relies on the same rule.
    if (const void *data = symbol.getData()) {
      out += p + static_cast<const variable_t *>(data)->toString() + ";\n";
    }
  }
  for (const auto &s : statements_) {
    out += s->toString(p);
    out += '\n';
  }
  return out;
}

std::string ForStatement::toString(const std::string &p) const {
  return p + "for (" + init.toString() + "; " + cond.toString() + "; " + step.toString() +
         ")\n{\n" + inner(body.get(), p) + "}";
}

std::string IterationStatement::toString(const std::string &p) const {
  // The loop variable's type is the declared type under a const prefix: a typedef name or a
  // range written out in full.
  std::string typeName;
  // An empty symbol has no data to read a type or name from, so both are replaced by empty values.
  type_t t = symbol.empty() ? type_t() : symbol.getType();
  if (t.size() > 0) {
    typeName = t[0].toDeclarationString();
  }
  return p + "for (" + (symbol.empty() ? std::string() : symbol.getName()) + " : " + typeName +
         ")\n{\n" + inner(body.get(), p) + "}";
}

// The body gets p, not a deeper prefix, because inner adds the level itself. With an empty p,
// condition c and body x; the text is "while(c)", "{", "    x;" and "}" on four lines.
std::string WhileStatement::toString(const std::string &p) const {
  return p + "while(" + cond.toString() + ")\n" + p + "{\n" + inner(body.get(), p) + p + "}";
}

std::string DoWhileStatement::toString(const std::string &p) const {
  return p + "do {\n" + inner(body.get(), p) + p + "} while (" + cond.toString() + ");";
}

std::string IfStatement::toString(const std::string &p) const {
  std::string out =
      p + "if (" + cond.toString() + ")\n" + p + "{\n" + inner(trueCase.get(), p) + p + "}";
  if (falseCase) {
    // The else continues the line of the closing brace, so it takes no prefix. An if in the false
    // branch is printed one level deeper inside these braces, not joined on as an else-if.
    out += "else {\n" + inner(falseCase.get(), p) + p + "}";
  }
  return out;
}

std::string SwitchStatement::toString(const std::string &p) const {
  return p + "switch(" + cond.toString() + ")\n" + p + "{\n" +
         BlockStatement::toString(p + indent) + p + "}";
}

std::string CaseStatement::toString(const std::string &p) const {
  return p + "case " + cond.toString() + ":\n" + BlockStatement::toString(p + indent);
}

// ---- AbstractStatementVisitor ----

std::int32_t AbstractStatementVisitor::visitStatement(Statement *) { return 0; }

// Statements without children all forward to visitStatement, so a subclass can handle every leaf
// by overriding that one method.
std::int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement *s) {
  return visitStatement(s);
}
std::int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement *s) {
  return visitStatement(s);
}
std::int32_t AbstractStatementVisitor::visitAssertStatement(AssertStatement *s) {
  return visitStatement(s);
}
std::int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement *s) {
  return visitStatement(s);
}
std::int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement *s) {
  return visitStatement(s);
}
std::int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement *s) {
  return visitStatement(s);
}
std::int32_t AbstractStatementVisitor::visitForStatement(ForStatement *s) {
  return s->body ? s->body->accept(this) : 0;
}
std::int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement *s) {
  return s->body ? s->body->accept(this) : 0;
}
std::int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement *s) {
  return s->body ? s->body->accept(this) : 0;
}
std::int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement *s) {
  return s->body ? s->body->accept(this) : 0;
}
// The result is that of the last child: results 3 and then 0 give 0, and an empty block gives 0. A
// subclass that needs to combine results has to override this.
std::int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement *s) {
  std::int32_t result = 0;
  for (auto &child : *s) {
    result = child->accept(this);
  }
  return result;
}
// The call is virtual, so a subclass that overrides visitBlockStatement changes how switch, case
// and default contents are walked too.
std::int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement *s) {
  return visitBlockStatement(s);
}
std::int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement *s) {
  return visitBlockStatement(s);
}
std::int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement *s) {
  return visitBlockStatement(s);
}
// When both branches exist, the false branch's result replaces the true branch's.
std::int32_t AbstractStatementVisitor::visitIfStatement(IfStatement *s) {
  std::int32_t result = s->trueCase ? s->trueCase->accept(this) : 0;
  if (s->falseCase) {
    result = s->falseCase->accept(this);
  }
  return result;
}

// ---- ExpressionVisitor ----

std::int32_t ExpressionVisitor::visitExprStatement(ExprStatement *s) {
  visitExpression(s->expr);
  return 0;
}
std::int32_t ExpressionVisitor::visitAssertStatement(AssertStatement *s) {
  visitExpression(s->expr);
  return 0;
}
std::int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement *s) {
  // Expressions are passed on untested, including the empty value of a bare return or an omitted
  // part of a for. Implementations of visitExpression must expect them.
  visitExpression(s->value);
  return 0;
}
// Expressions are visited in the order written, not the order run: step comes before the body.
// That order shows in the list CollectDynamicExpressions fills, but not in the sets of the other
// collectors.
std::int32_t ExpressionVisitor::visitForStatement(ForStatement *s) {
  visitExpression(s->init);
  visitExpression(s->cond);
  visitExpression(s->step);
  return s->body ? s->body->accept(this) : 0;
}
std::int32_t ExpressionVisitor::visitWhileStatement(WhileStatement *s) {
  visitExpression(s->cond);
  return s->body ? s->body->accept(this) : 0;
}
std::int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement *s) {
  visitExpression(s->cond);
  return s->body ? s->body->accept(this) : 0;
}
std::int32_t ExpressionVisitor::visitBlockStatement(BlockStatement *s) {
  // A handle to the same frame, not a copy of its symbols.
  frame_t frame = s->getFrame();
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    symbol_t symbol = frame[i];
    if (void *data = symbol.getData()) {
      // Initialisers belong to the variable records, not to any statement, so they would be missed
      // if only the children were walked.
      visitExpression(static_cast<variable_t *>(data)->expr);
    }
  }
  for (auto &child : *s) {
    child->accept(this);
  }
  return 0;
}
std::int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement *s) {
  // The condition is handled here because visitBlockStatement only knows the frame and the
  // children.
  visitExpression(s->cond);
  visitBlockStatement(s);
  return 0;
}
std::int32_t ExpressionVisitor::visitCaseStatement(CaseStatement *s) {
  visitExpression(s->cond);
  visitBlockStatement(s);
  return 0;
}
std::int32_t ExpressionVisitor::visitDefaultStatement(DefaultStatement *s) {
  visitBlockStatement(s);
  return 0;
}
// Both branches are visited whatever the condition, so collected results cover every path.
std::int32_t ExpressionVisitor::visitIfStatement(IfStatement *s) {
  visitExpression(s->cond);
  if (s->trueCase) {
    s->trueCase->accept(this);
  }
  if (s->falseCase) {
    s->falseCase->accept(this);
  }
  return 0;
}

// Adds to the caller's set without clearing it, so one visitor can gather over several statements.
// The set must outlive the visitor.
void CollectChangesVisitor::visitExpression(expression_t expr) { expr.collectWrites(changes_); }

void CollectDependenciesVisitor::visitExpression(expression_t expr) {
  expr.collectReads(dependencies_, false);
}

// Stores the whole expression once, however many dynamic parts it has. Being a list, it keeps
// repeats and the order of the visit.
void CollectDynamicExpressions::visitExpression(expression_t expr) {
  if (expr.isDynamic() || expr.hasDynamicSub()) {
    expressions_.push_back(expr);
  }
}

} // namespace VEXA
