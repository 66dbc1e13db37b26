#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vexa/expression.h"
#include "vexa/records.h"
#include "vexa/symbols.h"

namespace VEXA {

class StatementVisitor;

/// A statement of a function body. Statements that hold other statements (loop bodies, if
/// branches, block contents) own them.
class Statement {
public:
  virtual ~Statement() = default;
  /// Calls the visitor's operation for this statement's class and returns its result.
  virtual std::int32_t accept(StatementVisitor *visitor) = 0;
  /// True when every path through the statement ends in a return.
  virtual bool alwaysReturns() { return false; }
  /// The statement's text, every line beginning with `prefix`.
  virtual std::string toString(const std::string &prefix) const = 0;

protected:
  Statement() = default;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
};

class EmptyStatement : public Statement {
public:
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

class ExprStatement : public Statement {
public:
  expression_t expr;
  explicit ExprStatement(expression_t expr);
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

class AssertStatement : public Statement {
public:
  expression_t expr;
  explicit AssertStatement(expression_t expr);
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

/// for (init; cond; step) body; any of the three expressions may be empty.
class ForStatement : public Statement {
public:
  expression_t init;
  expression_t cond;
  expression_t step;
  std::unique_ptr<Statement> body;
  ForStatement(expression_t init, expression_t cond, expression_t step,
               std::unique_ptr<Statement> body);
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

/// for (v : T) body, with the loop variable declared in the loop's own scope.
class IterationStatement : public Statement {
public:
  symbol_t symbol;
  frame_t frame;
  std::unique_ptr<Statement> body;
  IterationStatement(symbol_t symbol, frame_t frame, std::unique_ptr<Statement> body);
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

class WhileStatement : public Statement {
public:
  expression_t cond;
  std::unique_ptr<Statement> body;
  WhileStatement(expression_t cond, std::unique_ptr<Statement> body);
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

class DoWhileStatement : public Statement {
public:
  std::unique_ptr<Statement> body;
  expression_t cond;
  DoWhileStatement(std::unique_ptr<Statement> body, expression_t cond);
  std::int32_t accept(StatementVisitor *visitor) override;
  bool alwaysReturns() override;
  std::string toString(const std::string &prefix) const override;
};

/// A block with its own scope and declarations. Owns its statements.
class BlockStatement : public Statement, public declarations_t {
public:
  using iterator = std::vector<std::unique_ptr<Statement>>::iterator;
  using const_iterator = std::vector<std::unique_ptr<Statement>>::const_iterator;

  explicit BlockStatement(frame_t frame);
  ~BlockStatement() override;

  /// Appends; the block now owns the statement.
  void push(std::unique_ptr<Statement> statement);
  /// Removes the last statement and hands it to the caller (null for an empty block).
  std::unique_ptr<Statement> pop();
  /// The last statement (null for an empty block); the block keeps it.
  Statement *back() const;
  iterator begin() { return statements_.begin(); }
  iterator end() { return statements_.end(); }
  const_iterator begin() const { return statements_.begin(); }
  const_iterator end() const { return statements_.end(); }
  /// The block's scope (the frame of its declarations).
  frame_t getFrame() const { return frame; }

  std::int32_t accept(StatementVisitor *visitor) override;
  bool alwaysReturns() override;
  std::string toString(const std::string &prefix) const override;

protected:
  std::vector<std::unique_ptr<Statement>> statements_;
};

class SwitchStatement : public BlockStatement {
public:
  expression_t cond;
  SwitchStatement(frame_t frame, expression_t cond);
  std::int32_t accept(StatementVisitor *visitor) override;
  bool alwaysReturns() override { return false; }
  std::string toString(const std::string &prefix) const override;
};

class CaseStatement : public BlockStatement {
public:
  expression_t cond;
  CaseStatement(frame_t frame, expression_t cond);
  std::int32_t accept(StatementVisitor *visitor) override;
  bool alwaysReturns() override { return false; }
  std::string toString(const std::string &prefix) const override;
};

class DefaultStatement : public BlockStatement {
public:
  explicit DefaultStatement(frame_t frame);
  std::int32_t accept(StatementVisitor *visitor) override;
  bool alwaysReturns() override { return false; }
};

class IfStatement : public Statement {
public:
  expression_t cond;
  std::unique_ptr<Statement> trueCase;
  std::unique_ptr<Statement> falseCase; ///< may be null
  IfStatement(expression_t cond, std::unique_ptr<Statement> trueCase,
              std::unique_ptr<Statement> falseCase = nullptr);
  std::int32_t accept(StatementVisitor *visitor) override;
  bool alwaysReturns() override;
  std::string toString(const std::string &prefix) const override;
};

class BreakStatement : public Statement {
public:
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

class ContinueStatement : public Statement {
public:
  std::int32_t accept(StatementVisitor *visitor) override;
  std::string toString(const std::string &prefix) const override;
};

class ReturnStatement : public Statement {
public:
  expression_t value; ///< empty for a bare return
  ReturnStatement() = default;
  explicit ReturnStatement(expression_t value);
  std::int32_t accept(StatementVisitor *visitor) override;
  bool alwaysReturns() override { return true; }
  std::string toString(const std::string &prefix) const override;
};

/// One operation per statement class.
class StatementVisitor {
public:
  virtual ~StatementVisitor() = default;
  virtual std::int32_t visitEmptyStatement(EmptyStatement *stat) = 0;
  virtual std::int32_t visitExprStatement(ExprStatement *stat) = 0;
  virtual std::int32_t visitAssertStatement(AssertStatement *stat) = 0;
  virtual std::int32_t visitForStatement(ForStatement *stat) = 0;
  virtual std::int32_t visitIterationStatement(IterationStatement *stat) = 0;
  virtual std::int32_t visitWhileStatement(WhileStatement *stat) = 0;
  virtual std::int32_t visitDoWhileStatement(DoWhileStatement *stat) = 0;
  virtual std::int32_t visitBlockStatement(BlockStatement *stat) = 0;
  virtual std::int32_t visitSwitchStatement(SwitchStatement *stat) = 0;
  virtual std::int32_t visitCaseStatement(CaseStatement *stat) = 0;
  virtual std::int32_t visitDefaultStatement(DefaultStatement *stat) = 0;
  virtual std::int32_t visitIfStatement(IfStatement *stat) = 0;
  virtual std::int32_t visitBreakStatement(BreakStatement *stat) = 0;
  virtual std::int32_t visitContinueStatement(ContinueStatement *stat) = 0;
  virtual std::int32_t visitReturnStatement(ReturnStatement *stat) = 0;
};

/// Walks into loop bodies, blocks and branches; leaves reach visitStatement (0 by default).
class AbstractStatementVisitor : public StatementVisitor {
public:
  std::int32_t visitEmptyStatement(EmptyStatement *stat) override;
  std::int32_t visitExprStatement(ExprStatement *stat) override;
  std::int32_t visitAssertStatement(AssertStatement *stat) override;
  std::int32_t visitForStatement(ForStatement *stat) override;
  std::int32_t visitIterationStatement(IterationStatement *stat) override;
  std::int32_t visitWhileStatement(WhileStatement *stat) override;
  std::int32_t visitDoWhileStatement(DoWhileStatement *stat) override;
  std::int32_t visitBlockStatement(BlockStatement *stat) override;
  std::int32_t visitSwitchStatement(SwitchStatement *stat) override;
  std::int32_t visitCaseStatement(CaseStatement *stat) override;
  std::int32_t visitDefaultStatement(DefaultStatement *stat) override;
  std::int32_t visitIfStatement(IfStatement *stat) override;
  std::int32_t visitBreakStatement(BreakStatement *stat) override;
  std::int32_t visitContinueStatement(ContinueStatement *stat) override;
  std::int32_t visitReturnStatement(ReturnStatement *stat) override;
  virtual std::int32_t visitStatement(Statement *stat);
};

/// Hands every expression of the visited statements (and the initialisers of block-local
/// variables) to visitExpression.
class ExpressionVisitor : public AbstractStatementVisitor {
public:
  std::int32_t visitExprStatement(ExprStatement *stat) override;
  std::int32_t visitAssertStatement(AssertStatement *stat) override;
  std::int32_t visitForStatement(ForStatement *stat) override;
  std::int32_t visitWhileStatement(WhileStatement *stat) override;
  std::int32_t visitDoWhileStatement(DoWhileStatement *stat) override;
  std::int32_t visitBlockStatement(BlockStatement *stat) override;
  std::int32_t visitSwitchStatement(SwitchStatement *stat) override;
  std::int32_t visitCaseStatement(CaseStatement *stat) override;
  std::int32_t visitDefaultStatement(DefaultStatement *stat) override;
  std::int32_t visitIfStatement(IfStatement *stat) override;
  std::int32_t visitReturnStatement(ReturnStatement *stat) override;
  virtual void visitExpression(expression_t expr) = 0;
};

/// Collects every symbol the visited statements may write.
class CollectChangesVisitor : public ExpressionVisitor {
public:
  explicit CollectChangesVisitor(std::set<symbol_t> &changes) : changes_(changes) {}
  void visitExpression(expression_t expr) override;

private:
  std::set<symbol_t> &changes_;
};

/// Collects every symbol the visited statements read.
class CollectDependenciesVisitor : public ExpressionVisitor {
public:
  explicit CollectDependenciesVisitor(std::set<symbol_t> &dependencies)
      : dependencies_(dependencies) {}
  void visitExpression(expression_t expr) override;

private:
  std::set<symbol_t> &dependencies_;
};

/// Collects every visited expression that is or contains a dynamic-process construct.
class CollectDynamicExpressions : public ExpressionVisitor {
public:
  explicit CollectDynamicExpressions(std::list<expression_t> &expressions)
      : expressions_(expressions) {}
  void visitExpression(expression_t expr) override;

private:
  std::list<expression_t> &expressions_;
};

} // namespace VEXA
