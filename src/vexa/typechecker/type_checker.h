#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "vexa/expression.h"
#include "vexa/records.h"
#include "vexa/statement.h"
#include "vexa/symbols.h"
#include "vexa/system.h"
#include "vexa/system_visitor.h"
#include "vexa/type.h"

namespace VEXA {

/// The symbols whose values are known before the model runs: constant variables of the global
/// and template declarations (doubles included), and the constant, non-reference, non-double
/// parameters of templates and partial instances. Fill it by walking a model with accept().
/// Symbols order by their creation serial, so iterating the set never depends on addresses.
class CompileTimeComputableValues : public SystemVisitor {
public:
  void visitVariable(variable_t &variable) override;
  void visitInstance(instance_t &instance) override;
  bool contains(const symbol_t &symbol) const { return symbols_.count(symbol) > 0; }

private:
  std::set<symbol_t> symbols_;
};

/// Checks a built model against the typing rules: walks it (TimedAutomataSystem::accept), gives
/// every expression its type, and records every violation in the model's error and warning
/// lists with the source range of the offending expression or type. Never throws for a fault of
/// the model and never stops at the first one. One checker serves one model.
class TypeChecker : public SystemVisitor, public AbstractStatementVisitor {
public:
  /// Builds the set of compile-time computable symbols (a walk of its own) and checks the
  /// model's before-update and after-update expressions. Does not walk the model: the caller
  /// then calls system->accept(checker). `system` is borrowed and must outlive the checker.
  TypeChecker(TimedAutomataSystem *system, bool refinementWarnings = false);
  ~TypeChecker() override;
  TypeChecker(const TypeChecker &) = delete;
  TypeChecker &operator=(const TypeChecker &) = delete;

  bool visitTemplateBefore(template_t &templ) override;
  void visitTemplateAfter(template_t &templ) override;
  // Each element hands its expressions to checkExpression, so that every expression of the
  // model is typed and its rule violations are reported in walk order.
  void visitVariable(variable_t &variable) override;
  void visitLocation(location_t &location) override;
  void visitEdge(edge_t &edge) override;
  void visitProgressMeasure(progress_t &progress) override;

  /// Types the tree bottom-up and reports each rule violation once, at the sub-expression the
  /// rule names. True when the expression and all its sub-expressions passed; on false the node
  /// and every node above the failure are left untyped and the caller reports nothing more.
  /// An empty expression passes.
  bool checkExpression(expression_t expr);

  /// True when the value of `expr` is known before the model runs: it reads only computable
  /// symbols and functions (a call counts by what the function reads), and draws no random
  /// number.
  bool isCompileTimeComputable(const expression_t &expr) const;

  /// Appends an error at the expression's (or the type's) source range; the check goes on.
  void handleError(const expression_t &expr, const std::string &message);
  void handleError(const type_t &type, const std::string &message);
  /// Appends a warning at the expression's source range.
  void handleWarning(const expression_t &expr, const std::string &message);

  // Declarations, functions and statements, and the no-effect warning.

  /// Where prefixes may stand, what may be ranged, referenced, made constant or put in a record,
  /// and that range bounds (so array sizes) are integers known at compile time. Reports at the
  /// type's source range, a node's own fault before its children's. Callers pass false, false.
  void checkType(const type_t &type, bool inConstOrMeta = false, bool inStruct = false);
  /// The initialiser to store for a variable of `type`, given an already typed `init`: `init`
  /// itself when assignable; an array or record list rebuilt as a LIST typed `type` (records in
  /// field order, unset fields left empty); otherwise `init` unchanged after an error.
  expression_t checkInitialiser(const type_t &type, const expression_t &init);
  /// Checks a function's return type and body, refuses dynamic constructs in it, and fills its
  /// `changes` and `depends` with the non-local symbols the body may write and read.
  void visitFunction(function_t &function) override;
  /// An expression evaluated for its effect (updates, expression statements, loop steps): it
  /// must hold data or be void, and one that changes nothing is warned about. Empty passes.
  bool checkAssignmentExpression(expression_t expr);
  /// A condition: integral, else "$Boolean_expected". Call only after checkExpression passed.
  bool checkBooleanExpression(const expression_t &expr);
  /// An argument for a parameter (or a returned value for the return type), reported when it
  /// cannot be passed.
  bool checkParameterCompatible(const type_t &parameter, const expression_t &argument);
  /// Reports every expression of the statement that is or holds a dynamic-process construct,
  /// once per whole expression. True when there is none.
  bool checkDynamicExpressions(Statement *statement);
  /// Warns at `expr` (or at the right operand of a comma) when its value is dropped although it
  /// writes nothing.
  void checkIgnoredValue(const expression_t &expr);
  /// Whether `expr` writes any variable (expression_t::writesAnyVariable), with the answers for
  /// comma lists kept.
  bool writesSomething(const expression_t &expr);
  std::int32_t visitEmptyStatement(EmptyStatement *stat) override;
  std::int32_t visitExprStatement(ExprStatement *stat) override;
  std::int32_t visitAssertStatement(AssertStatement *stat) override;
  std::int32_t visitForStatement(ForStatement *stat) override;
  std::int32_t visitIterationStatement(IterationStatement *stat) override;
  std::int32_t visitWhileStatement(WhileStatement *stat) override;
  std::int32_t visitDoWhileStatement(DoWhileStatement *stat) override;
  std::int32_t visitBlockStatement(BlockStatement *stat) override;
  std::int32_t visitIfStatement(IfStatement *stat) override;
  std::int32_t visitReturnStatement(ReturnStatement *stat) override;

  // Relations between types. They read no state of the checker.

  /// Type equivalence: equal integer bounds (a bounded and an unbounded int are equivalent),
  /// equal channel capabilities, records field by field with names, arrays by size and element,
  /// the same scalar set; int, bool and double are each equivalent only to themselves.
  static bool areEquivalent(const type_t &a, const type_t &b);
  /// Both integral, or equivalent: the branches of a conditional expression.
  static bool areInlineIfCompatible(const type_t &a, const type_t &b);
  /// Both integral, both process variables, or equivalent: the operands of == and !=.
  static bool areEqualityCompatible(const type_t &a, const type_t &b);
  /// Whether a value of type `source` may be stored in a place of type `target`. In assignment
  /// mode a clock or double place takes any integral, double or clock value; in initialiser mode
  /// a clock takes a double, and otherwise only integral into integral or equivalent types.
  static bool areAssignmentCompatible(const type_t &target, const type_t &source, bool initialiser);
  /// Whether the expression denotes a storage place that may be assigned.
  static bool isModifiableLValue(const expression_t &expr);
  /// Whether `argument` may be passed for a parameter of type `parameter`: a non-constant
  /// reference needs a modifiable lvalue, channels go by capability, a bound reference needs an
  /// equivalent type, values go by assignment compatibility.
  static bool isParameterCompatible(const type_t &parameter, const expression_t &argument);

  // Locations, edges, instances and processes; system-level and scenario elements
  void visitInstance(instance_t &instance) override;
  void visitProcess(instance_t &process) override;
  /// Checks the channel priorities, which the walk does not visit one by one.
  void visitSystemAfter(TimedAutomataSystem *model) override;
  void visitIODecl(iodecl_t &decl) override;
  void visitGanttChart(gantt_t &chart) override;
  void visitMessage(message_t &message) override;
  void visitCondition(condition_t &condition) override;
  void visitUpdate(update_t &update) override;
  /// An expression that must name a clock, with indices free of side effects. No element of the
  /// model walk asks for it.
  virtual void checkClockReference(expression_t expr);
  /// Whether `expr`, bound to a non-constant reference parameter, names a place fixed before the
  /// model runs: a variable, or members and elements of one with compile-time indices.
  bool isCompileTimeLValue(const expression_t &expr) const;
  /// For an already typed `expr` that must name a channel or channel array: reports a
  /// non-channel, and every index that is not computable at compile time or has side effects.
  void checkChannelReference(const expression_t &expr);
  /// The synchronisation kinds met so far (see `syncMode`).
  std::int32_t getSyncMode() const { return syncMode; }

  // Properties
  /// Checks one query against the model: its typing, no side effects, a formula, no nested path
  /// quantifiers where the query form forbids them, the clock bounds of bracketed control
  /// queries and MITL quantifiers only in MITL queries. Findings are errors in the model.
  void checkProperty(expression_t query);
  /// Reports, anywhere in `expr`, the clock comparisons a bracketed control query cannot take:
  /// strict lower or weak upper bounds, (in)equalities with a clock, and clock differences.
  void checkClockBoundForms(const expression_t &expr);

  TimedAutomataSystem *getSystem() const { return system; }

protected:
  TimedAutomataSystem *system;
  CompileTimeComputableValues compileTimeComputableValues;
  function_t *function = nullptr;
  bool refinementWarnings;
  /// Kinds of synchronisation met so far: 0 none, 1 input/output, 2 without mark, -1 mixed.
  std::int32_t syncMode = 0;
  template_t *currentTemplate = nullptr;

  // Locations, edges, instances and processes; system-level and scenario elements
  /// Advances `syncMode` by one synchronisation; reports at `sync` when the kinds get mixed.
  void recordSynchronisation(const expression_t &sync);

private:
  /// Outcome of one rule: a result type, possibly unknown (no row matched), or a failure the
  /// rule has already reported.
  struct RuleResult {
    type_t type;
    bool reported = false;
  };
  static RuleResult failed() { return RuleResult{type_t(), true}; }
  /// One node of checkExpression, its operands already checked (`operandsOk` when all passed).
  bool checkNode(const expression_t &e, bool operandsOk);
  /// The test of checkClockBoundForms on one node.
  void checkClockBoundForm(const expression_t &expr);
  /// The answers of writesSomething for the commas asked about so far.
  std::map<expression_t, bool> commaWrites_;

  RuleResult checkArithmetic(const expression_t &e);
  RuleResult checkLogical(const expression_t &e);
  RuleResult checkComparison(const expression_t &e);
  RuleResult checkRate(const expression_t &e);
  RuleResult checkMaths(const expression_t &e);
  RuleResult checkAssignment(const expression_t &e);
  RuleResult checkIncrement(const expression_t &e);

  // Subscripts, conditionals, commas and calls; quantifiers, sums and dynamic constructs
  RuleResult checkSubscript(const expression_t &e);
  RuleResult checkInlineIf(const expression_t &e);
  RuleResult checkComma(const expression_t &e);
  RuleResult checkCall(const expression_t &e);
  RuleResult checkQuantifier(const expression_t &e);
  RuleResult checkSpawn(const expression_t &e);
  RuleResult checkExit(const expression_t &e);
  RuleResult checkNumOf(const expression_t &e);
  RuleResult checkDynamicSum(const expression_t &e);

  // Query expressions
  /// The path quantifiers, statistical, controller, refinement, timed I/O, scenario and MITL
  /// kinds, each typed by checkQuery.
  static bool isQueryKind(kind_t kind);
  RuleResult checkQuery(const expression_t &e);
  RuleResult checkStatistical(const expression_t &e);
  RuleResult checkSimulate(const expression_t &e);
  RuleResult checkSupInf(const expression_t &e);
  RuleResult checkTimedIO(const expression_t &e);
  bool boundVariableOk(const expression_t &e);
  bool computableOk(const expression_t &e);
  bool predicateOk(const expression_t &e);
};

/// "$Expression_of_type " followed by the type's debugging text and the suffix, which begins
/// with a blank (one of the kCannotBe... texts).
std::string typeNamingMessage(const type_t &type, const char *suffix);
inline constexpr const char *kCannotBeInvariant = " $cannot_be_used_as_an_invariant";
inline constexpr const char *kCannotBeGuard = " $cannot_be_used_as_a_guard";
inline constexpr const char *kCannotBeCondition = " $cannot_be_used_as_a_condition";
inline constexpr const char *kCannotBeProbability = " $cannot_be_used_as_a_probability";

} // namespace VEXA
