#pragma once
#include "vexa/builders/abstract_builder.h"
#include "vexa/expression.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace VEXA {

class TimedAutomataSystem;
struct template_t;

/// Message of the TypeException raised when a callback finds fewer operands on a builder stack
/// than it takes, or is asked to close a scope it did not open. It only happens after the parser
/// recovered from a syntax error in the middle of a construct; the model is rejected then anyway.
extern const char *const kUnbalancedConstruct;

/// The expression stack of a builder: the top is the last element. Every access is checked, so
/// that a callback left unbalanced by error recovery raises TypeException kUnbalancedConstruct
/// instead of reading below the bottom.
class ExpressionFragments {
public:
  void push(const expression_t &e) { items_.push_back(e); }
  /// Element i counted from the top (0 = the top).
  expression_t &operator[](std::uint32_t i);
  /// Removes and releases the top n elements (all of them when fewer are there).
  void pop(std::uint32_t n = 1);
  /// Pops the top element and hands it back.
  expression_t take();
  /// Throws kUnbalancedConstruct unless at least n elements are there.
  void require(std::uint32_t n) const;
  std::uint32_t size() const { return static_cast<std::uint32_t>(items_.size()); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  std::vector<expression_t>::const_iterator begin() const { return items_.begin(); }
  std::vector<expression_t>::const_iterator end() const { return items_.end(); }

private:
  std::vector<expression_t> items_;
};

/// Turns the type and expression callbacks (and the query, MITL and dynamic-process ones) into
/// type_t and expression_t values over one TimedAutomataSystem, which it borrows and must not
/// outlive. It works on three stacks: expressions, types and scopes; the bottom scope is the
/// model's global frame and is never removed. Errors go to the model's error list at the current
/// source range. Declarations, statements and the system-level callbacks keep the
/// AbstractBuilder defaults (NotSupportedException): StatementBuilder and SystemBuilder add them.
class ExpressionBuilder : public AbstractBuilder {
public:
  /// What opened a scope on the frame stack. Closing callbacks check it, so that a closing
  /// callback whose opening one was lost to error recovery never removes a scope that belongs
  /// to an enclosing construct.
  enum class FrameRole : std::uint8_t {
    Global,
    Scope, ///< pushed through pushFrame(frame) by a caller that pops it itself
    Quantifier,
    DynamicQuantifier,
    Template,
    Function,
    Block,
    Iteration,
    Edge,
    Instantiation,
    InstanceName,
    Gantt,
    GanttEntry
  };

  explicit ExpressionBuilder(TimedAutomataSystem *system);
  ~ExpressionBuilder() override;

  /// Name lookup in the innermost frame and its parent chain. True and `out` set when found.
  bool resolve(const std::string &name, symbol_t &out) const;
  /// An int constant at the current range.
  expression_t makeConstant(std::int32_t value) const;
  /// A double constant at the current range.
  expression_t makeDouble(double value) const;
  /// Wraps the type in the prefix nodes of the TypePrefix bits (1 const, 2 urgent, 4 broadcast,
  /// 6 urgent broadcast, 8 meta, 16 hybrid); any other value adds nothing.
  type_t applyPrefix(std::int32_t prefix, const type_t &type) const;
  /// The frame becomes the innermost scope.
  void pushFrame(const frame_t &frame, FrameRole role = FrameRole::Scope);
  /// Removes the innermost scope. Throws kUnbalancedConstruct instead of removing the global
  /// frame.
  void popFrame();
  /// The innermost scope.
  frame_t innermostFrame() const { return frames.back(); }
  /// What the parse left on the expression stack.
  ExpressionFragments &getExpressions() { return fragments; }
  std::uint32_t frameDepth() const { return static_cast<std::uint32_t>(frames.size()); }

  static bool isMitlFormula(const expression_t &e);
  /// MITL_ATOM(e) without a source range and with an empty type.
  static expression_t makeMitlAtom(const expression_t &e);

  // Positions and reports.
  void recordPosition(std::uint32_t position, std::uint32_t offset, std::uint32_t line,
                      const std::string &path) override;
  void reportError(const std::string &message) override;
  void reportWarning(const std::string &message) override;
  bool isTypeName(const char *name) override;

  // Types.
  void typeDuplicate() override;
  void typePop() override;
  void typeBool(std::int32_t prefix) override;
  void typeInt(std::int32_t prefix) override;
  void typeDouble(std::int32_t prefix) override;
  void typeBoundedInt(std::int32_t prefix) override;
  void typeChannel(std::int32_t prefix) override;
  void typeClock(std::int32_t prefix) override;
  void typeVoid() override;
  void typeScalar(std::int32_t prefix) override;
  void typeName(std::int32_t prefix, const char *name) override;

  // Expressions.
  void exprFalse() override;
  void exprTrue() override;
  void exprDouble(double value) override;
  void exprId(const char *varName) override;
  void exprNar(std::int32_t value) override;
  void exprCallBegin() override;
  void exprCallEnd(std::uint32_t n) override;
  void exprArray() override;
  void exprPostIncrement() override;
  void exprPreIncrement() override;
  void exprPostDecrement() override;
  void exprPreDecrement() override;
  void exprAssignment(kind_t op) override;
  void exprUnary(kind_t unaryop) override;
  void exprBinary(kind_t binaryop) override;
  void exprNary(kind_t kind, std::uint32_t num) override;
  void exprScenario(const char *name) override;
  void exprTernary(kind_t ternaryop, bool firstMissing) override;
  void exprInlineIf() override;
  void exprComma() override;
  void exprDot(const char *field) override;
  void exprDeadlock() override;
  void exprForAllBegin(const char *name) override;
  void exprForAllEnd(const char *name) override;
  void exprExistsBegin(const char *name) override;
  void exprExistsEnd(const char *name) override;
  void exprSumBegin(const char *name) override;
  void exprSumEnd(const char *name) override;
  void exprBuiltinFunction1(kind_t kind) override;
  void exprBuiltinFunction2(kind_t kind) override;

  // Queries and MITL.
  void exprSMCControl(std::int32_t boundType) override;
  void exprProbaQualitative(std::int32_t boundType, kind_t pathType, kind_t comparison,
                            double probability) override;
  void exprProbaQuantitative(std::int32_t boundType, kind_t pathType, bool untilForm) override;
  void exprProbaCompare(std::int32_t boundType1, kind_t pathType1, std::int32_t boundType2,
                        kind_t pathType2) override;
  void exprProbaExpected(std::int32_t boundType, const char *aggregate) override;
  void exprSimulate(std::int32_t runs, std::int32_t boundType, std::uint32_t expressions,
                    bool hasPredicate, std::int32_t predicateCount) override;
  using AbstractBuilder::exprProbaQuantitative;
  using AbstractBuilder::exprSimulate;
  void exprMitlFormula() override;
  void exprMitlUntil(std::int32_t low, std::int32_t high) override;
  void exprMitlRelease(std::int32_t low, std::int32_t high) override;
  void exprMitlDisj() override;
  void exprMitlConj() override;
  void exprMitlNext() override;
  void exprMitlAtom() override;
  void exprMitlDiamond(std::int32_t low, std::int32_t high) override;
  void exprMitlBox(std::int32_t low, std::int32_t high) override;

  // Dynamic processes.
  void exprSpawn(std::int32_t arguments) override;
  void exprExit() override;
  void exprNumOf() override;
  void exprForAllDynamicBegin(const char *name, const char *templ) override;
  void exprForAllDynamicEnd(const char *name) override;
  void exprExistsAllDynamicBegin(const char *name, const char *templ) override;
  void exprExistsAllDynamicEnd(const char *name) override;
  void exprSumDynamicBegin(const char *name, const char *templ) override;
  void exprSumDynamicEnd(const char *name) override;
  void exprForeachDynamicBegin(const char *name, const char *templ) override;
  void exprForeachDynamicEnd(const char *name) override;

  /// False here; a builder of properties answers true.
  virtual bool isPropertyBuilder();
  /// SCENARIO_BOUNDS over the "lmin" and "lmax" members of the model's observer process; pushes
  /// nothing. Needs a model translated for a scenario query (the observer process declared
  /// globally under TimedAutomataSystem::observerName).
  virtual expression_t makeScenarioProperty();
  /// Binds a dynamic-process variable to the template's local frame. Throws TypeException
  /// "Template referenced before used" when the template's definition has not been read. A name
  /// bound again hides its earlier binding until unbound.
  virtual void bindProcessVariable(template_t *templ, const std::string &name);
  /// Ends the newest binding of the name; an earlier binding of the same name is visible again.
  virtual void unbindProcessVariable(const std::string &name);

protected:
  position_t range() const;
  /// Pops the top type; throws kUnbalancedConstruct on an empty type stack.
  type_t popType();
  /// Pops the top n expressions and hands them back in push order (the top last). Throws
  /// kUnbalancedConstruct, popping nothing, when fewer are there.
  std::vector<expression_t> takeExpressions(std::uint32_t n);
  /// Removes the innermost scope after checking that `role` opened it; otherwise throws
  /// kUnbalancedConstruct and removes nothing.
  void popFrame(FrameRole role);
  /// Removes every scope above the first `depth` ones (never the global frame).
  void unwindFrames(std::uint32_t depth);
  FrameRole innermostRole() const { return roles.back(); }
  /// The symbols that `e` reads, followed through the initialisers of the variables among them,
  /// are added to `out`.
  static void collectTransitiveReads(std::set<symbol_t> &out, const expression_t &e);
  /// The frame bound to a process variable, or the empty frame.
  frame_t processVariableFrame(const std::string &name) const;

  ExpressionFragments fragments;
  std::vector<type_t> typeFragments;
  std::deque<frame_t> frames;
  TimedAutomataSystem *system;
  template_t *currentTemplate = nullptr;
  std::uint32_t scalarsetCount = 0;
  /// Per process-variable name, its bindings with the newest last.
  std::map<std::string, std::vector<frame_t>> processVariableFrames;

private:
  std::deque<FrameRole> roles;
  /// Per open dynamic quantifier, whether its begin callback bound the process variable.
  std::vector<bool> dynamicBound_;

  void dynamicBegin(const char *name, const char *templ, const char *use);
  void dynamicEnd(const char *name, kind_t plain, kind_t mitl, int typeRule);
  void memberError(const char *format, const expression_t &e, const char *field);
};

} // namespace VEXA
