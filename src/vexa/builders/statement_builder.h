#pragma once
#include "vexa/builders/expression_builder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VEXA {

class BlockStatement;
struct function_t;
struct variable_t;

/// Adds declarations (typedefs, variables with initialisers, records, arrays, parameters,
/// functions) and the statements of function bodies to ExpressionBuilder. Where a variable or a
/// function lands is left to the two hooks addVariable and addFunction.
class StatementBuilder : public ExpressionBuilder {
public:
  explicit StatementBuilder(TimedAutomataSystem *system);
  ~StatementBuilder() override;

  /// At the start of a text (offset 0) a function or type left open by error recovery in an
  /// earlier text is discarded: neither can span two texts.
  void recordPosition(std::uint32_t position, std::uint32_t offset, std::uint32_t line,
                      const std::string &path) override;

  void typeArrayOfSize(std::uint32_t n) override;
  void typeArrayOfType(std::uint32_t n) override;
  void typeStruct(std::int32_t prefix, std::uint32_t fields) override;
  void structField(const char *name) override;
  void declTypeDef(const char *name) override;
  void declVar(const char *name, bool init) override;
  void declInitialieserList(std::uint32_t num) override;
  void declFieldInit(const char *name) override;
  void declParameter(const char *name, bool reference) override;
  void declFuncBegin(const char *name) override;
  void declFuncEnd() override;
  void exprCallBegin() override;

  void enterBlock() override;
  void leaveBlock() override;
  void emptyStatement() override;
  void forBegin() override;
  void forEnd() override;
  void iterationBegin(const char *name) override;
  void iterationEnd(const char *name) override;
  void whileBegin() override;
  void whileEnd() override;
  void doWhileBegin() override;
  void doWhileEnd() override;
  void ifBegin() override;
  void ifElse() override;
  void ifEnd(bool hasElse) override;
  void exprStatement() override;
  void returnStatement(bool hasValue) override;
  void assertStatement() override;

  /// Declares a variable in the current scope (init empty for none) and returns its record.
  virtual variable_t *addVariable(type_t type, const char *name, expression_t init) = 0;
  /// Declares a function and makes it currentFunction in every case; false when the name was
  /// already declared in the same scope.
  virtual bool addFunction(type_t type, const char *name) = 0;

  /// Every leaf of the type is of one class (integral, clock or double) and no array in it is
  /// indexed by a scalar set.
  static bool isInitialisable(const type_t &type);
  /// A constant on the chain of first children or in any record field.
  static bool requiresInitialiser(const type_t &type);

protected:
  frame_t params;
  function_t *currentFunction = nullptr;
  /// Bottom: the current function's body (owned by the function); above it the open blocks,
  /// owned here until they are closed.
  std::vector<BlockStatement *> blocks;
  std::vector<type_t> structFieldTypes;
  std::vector<std::string> structFieldNames;

  /// The innermost open block; throws kUnbalancedConstruct outside a function body.
  BlockStatement *currentBlock() const;
  /// Removes the last statement of the current block; throws kUnbalancedConstruct when there is
  /// none.
  std::unique_ptr<class Statement> popStatement();
  /// Closes a function whose closing callback was lost to error recovery: its open blocks are
  /// deleted and its scopes removed. Nothing happens outside a function.
  void closeOpenFunction();

private:
  /// Frame depth before the current function's frame was pushed.
  std::uint32_t functionFrameDepth_ = 0;
  /// Frame depth before each open inner block's frame was pushed, parallel to blocks[1..].
  std::vector<std::uint32_t> blockFrameDepths_;
  void discardOpenBlocks();
};

} // namespace VEXA
