#pragma once
#include <array>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "compiler/expression_analyser.h"
#include "compiler/program.h"
#include "compiler/program_host.h"
#include "compiler/scalarset_info.h"
#include "compiler/symbol.h"
#include "model/edge.h"
#include "model/system.h"
#include "vexa/expression.h"
#include "vexa/position.h"
#include "vexa/records.h"
#include "vexa/statement.h"
#include "vexa/type.h"

namespace VEXA {
class TimedAutomataSystem;
}
class ClockSupExpr;
class ConcreteState;
class Expression;
class MitlExpr;
class Location;
class Process;
class Variable;

/// Largest number of copies that one model may expand into, of each kind the compiler makes
/// from a range: edges from selects, array cells, Gantt rows and entries, unrolled quantifier
/// bodies, scalarset values. A copy costs up to a few microseconds and two kilobytes, so a model
/// at the limit compiles within seconds and about 1.5 GB; a model beyond it is refused at once
/// instead of keeping the compiler busy for minutes, and eating memory, on a range such as
/// int[1,2147483647].
inline constexpr std::int64_t kExpansionLimit = std::int64_t{1} << 20;
/// Largest number of processes that the free parameters of a model's instances may expand into;
/// a process costs about ten times an edge.
inline constexpr std::int64_t kProcessLimit = std::int64_t{1} << 16;
/// Deepest nesting of conjunctions, disjunctions and negations within each other that a state
/// formula may take apart (chains of one operator count as one level): the formula's evaluation
/// recurses once per level.
inline constexpr std::int32_t kMaxFormulaNesting = 1000;
/// The beginning of the message of every compile error that refuses a model beyond these
/// limits.
inline constexpr const char kModelTooLarge[] = "Model too large: ";

/// Where a range type is written, from its lower to its upper bound: the types of select
/// symbols, parameters and quantifier variables carry no position of their own.
VEXA::position_t rangePosition(const VEXA::type_t &type);

/// One ranged symbol (a select, a chart parameter) being enumerated over [lower, upper]; an
/// empty range stands for its lower bound.
struct RangeCounter {
  VEXA::symbol_t symbol;
  std::int32_t lower;
  std::int32_t upper;
  std::int32_t value;
};

/// Advances `counters` like an odometer whose first wheel turns fastest; false once every
/// combination has been given (the counters are then back at their lower bounds).
bool advanceCounters(std::vector<RangeCounter> &counters);

/// The model compiler bound to one parsed, type-checked model. It builds the runtime `System`
/// and the one `Program` that holds all code of the model, lays out every declared name as
/// variables of that system and generates the bytecode of expressions.
///
/// Ownership: the compiler holds the system and the program by counted references for its whole
/// life, so the program's plain system pointer stays valid while any code of it runs. The
/// program keeps a plain pointer back to the compiler (for the dynamic-process instructions);
/// the destructor clears it, so code run after the compiler is gone fails cleanly instead of
/// calling into freed memory. The model is borrowed and must outlive the compiler. The root
/// scope and everything below it belong to the compiler.
///
/// Failures: faults of the model are `CompileError` with the offending text's position and a
/// "$" message key; evaluation faults of compile-time constants are `CannotEvaluateExpression`
/// at the failing code; internal impossibilities are `Bug`. Code emitted before a failure stays.
///
/// Single-threaded.
class Compiler : public base::Object, public VEXA::AbstractStatementVisitor, public ProgramHost {
public:
  /// A compiler for `model` (borrowed). Reads nothing from the model yet.
  explicit Compiler(VEXA::TimedAutomataSystem *model);
  Compiler(const Compiler &) = delete;
  Compiler &operator=(const Compiler &) = delete;
  /// Releases the root scope, the name tables, the pending values, the program (after clearing
  /// its pointer back to this compiler) and the system, in this order.
  ~Compiler() override;

  /// What the compiler expands from ranges, each kind counted against its own limit.
  enum class Expansion { Edges, Cells, Processes, GanttEntries, QuantifierCopies, ScalarsetValues };
  /// Counts `count` more of `kind` made for the construct at `at`; `CompileError` there, with a
  /// message beginning with `kModelTooLarge`, when the model would exceed the limit of that
  /// kind. The one place that decides whether a model is too large to expand.
  void countExpansion(std::int64_t count, Expansion kind, VEXA::position_t at);
  /// The symbols of `frame` (selects, chart parameters) as counters at their lower bounds; their
  /// combinations are counted as `kind`, refused at the range that takes the model past the
  /// limit, so that nothing is enumerated before the whole product is known to fit. A symbol
  /// without a range stands for every int.
  std::vector<RangeCounter> countedCombinations(const VEXA::frame_t &frame, Expansion kind);

  // --- Environment switches, read once at start-up by presence (an empty value counts). ------

  static bool debugVM();           ///< KARVEL_DEBUG_VM
  static bool compileOnly();       ///< KARVEL_COMPILE_ONLY
  static bool fullPriorityOrder(); ///< KARVEL_FORCE_FULL_PRIORITY_ORDER

  // --- The compile driver. --------------------------------------------------------------------

  /// Compiles the model into a new `System` and returns it; call once. The global declarations
  /// become runtime variables and the model's feature flags are copied into the system. An
  /// evaluation fault of a compile-time value leaves as `CompileError` with its message and
  /// source range; a failed compile leaves a partly built system behind.
  SystemRef compile();
  /// The scalarsets met while compiling, for the symmetry reduction.
  ScalarsetInfo &getScalarsetInfo() { return scalarsets_; }
  /// Whether the model declares at least one scalarset.
  bool hasScalarsets() const { return !scalarsets_.empty(); }
  /// Whether some code compiled so far counts through a scalarset (`for (i : S)`). Such a loop
  /// visits the values in order and so can tell them apart: exchanging them no longer renames
  /// the model onto itself. Quantifiers, sums and selects over a scalarset do not set it.
  bool ordersScalarsetValues() const { return ordersScalarsetValues_; }

  // --- Initial values evaluated at compile time. -----------------------------------------------

  /// One queued initial value and the source range of the initialiser it came from.
  struct PendingInt {
    std::int32_t value;
    VEXA::position_t position;
  };
  struct PendingDouble {
    double value;
    VEXA::position_t position;
  };
  /// Runs the code of `e` once without a state and appends the integers and doubles it leaves to
  /// `ints` and `doubles`, bottom first. As a `reference`, `e` is generated as storage and the
  /// result is true when it denoted a variable (its address is then what is appended). As a
  /// value, with `declared` given, each scalar cell of that type is evaluated into the stack
  /// its declaration reads (a double or clock cell as a double, even from an integer). The code
  /// and every variable the run created are removed again, also on failure; faults leave as
  /// `CannotEvaluateExpression` (`EvaluationDoesNotEnd` at `e` for a run that does not end).
  bool evaluateInitialiser(const VEXA::expression_t &e, std::vector<std::int32_t> &ints,
                           std::vector<double> &doubles, bool reference,
                           const VEXA::type_t &declared = VEXA::type_t());
  /// Replaces the pending values by those of `s`: its value expression, else its default value.
  /// A reference bound to a value gets one constant per value and queues the number of the
  /// first. The cursors point at the first values afterwards.
  void prepareInitialValues(Symbol &s, bool dynamic);
  const std::list<PendingInt> &getPendingInts() const { return pendingInts_; }
  const std::list<PendingDouble> &getPendingDoubles() const { return pendingDoubles_; }

  // --- Declarations into runtime variables. ----------------------------------------------------

  /// Turns the laid-out symbol `s` into variables of the system named `prefix` + its name,
  /// taking one pending value per scalar cell, and fixes its address and size. With `process`
  /// the variables are filed with it. True only for a global declaration that made a clock
  /// other than "t(0)", a double, an integer, scalar or boolean state variable or a bit array.
  /// `CompileError` for an empty range or an initial value outside it.
  bool compileDeclaration(Process *process, const std::string &prefix, Symbol &s, bool dynamic);

  // --- Set-up shared by the compile driver and by tools that compile single expressions. -----

  /// The first steps of a compile: a new `System` (one held before is dropped), a new
  /// `Program` over it pointing back to this compiler, and a new root scope holding the
  /// symbols of the model's global frame, which becomes the current scope. Lays nothing out.
  void prepare();

  System *getSystem() const { return system_.get(); }
  Program *getProgram() const { return program_.get(); }
  VEXA::TimedAutomataSystem *getModel() const { return model_; }
  Symbol *getRootScope() const { return root_.get(); }
  /// The analyser of value ranges and read and write sets; null until the compile creates it.
  ExpressionAnalyser *getAnalyser() const { return analyser_.get(); }
  Symbol *getCurrentScope() const { return current_; }
  void setCurrentScope(Symbol *scope) { current_ = scope; }
  bool isCompilingDynamic() const { return compilingDynamic_; }
  void setCompilingDynamic(bool on) { compilingDynamic_ = on; }

  /// The static variable `number`, or from the dynamic base on the dynamic variable of `number`
  /// minus the base; null when there is none (or before `prepare`).
  Variable *getVariable(std::int32_t number) const;
  /// The number the next variable gets: the static count, or while a dynamic template is
  /// compiled the dynamic base plus the dynamic count.
  std::int32_t getVariableCount() const;

  // --- Layout of declared names. --------------------------------------------------------------

  /// Sizes, bounds and offsets of the tree at `s`. `CompileError`
  /// "$Upper_bound_must_be_larger_than_lower_bound" for an empty array or parameter range.
  void layoutSymbol(Symbol &s);
  /// Creates the system-meta variables of one frame member named `prefix` + its name, gives
  /// `s` the address of the first and its size. Clocks and channels are refused
  /// (`CompileError`), a type without a variable form is a `Bug`.
  void addFrameVariables(const std::string &prefix, Symbol &s, bool dynamic);
  /// The initial value of a declaration without initialiser: 0 when the range holds it, else
  /// its end nearest 0; lists for records and arrays; 0.0 for doubles and clocks.
  VEXA::expression_t defaultValue(const Symbol &s);
  /// One copy of `edge` per combination of its select values, the first select varying
  /// fastest; each copy has the values substituted and listed in its select values. `CompileError`
  /// "$Upper_bound_must_be_larger_than_lower_bound" at the bounds of a select with an empty range.
  std::vector<VEXA::edge_t> expandSelect(const VEXA::edge_t &edge);
  /// Numbers the cells of `type` consecutively from `next`, inner arrays fastest: each number
  /// is appended to `numbers` and set in `bits` (which must be large enough). Returns the next
  /// free number.
  std::int32_t numberArrayCells(const VEXA::type_t &type, std::int32_t next,
                                std::vector<std::int32_t> &numbers, std::vector<bool> &bits);

  // --- Code of expressions: appended to the program. --------------------------------------------

  /// Generates `e`; returns the `Symbol` of the storage it denotes (its address then lies on the
  /// integer stack) or null when it pushed its value.
  Symbol *emitExpression(const VEXA::expression_t &e);
  /// `emitExpression`, requiring storage: `Bug` "Expression does not evaluate to a reference".
  Symbol *emitReference(const VEXA::expression_t &e);
  /// `emitExpression`, loading storage: every word of the value ends on the integer stack.
  void emitValue(const VEXA::expression_t &e);
  /// Generates `e` so that its value ends on the double stack; `allowInteger` lets an integral
  /// expression be converted. `Bug` "$Cannot_build_expression" otherwise.
  void emitDouble(const VEXA::expression_t &e, bool allowInteger);
  /// A copy of `e` with every identifier of `s` replaced by the constant `v` (its position
  /// kept); the input is not changed.
  static VEXA::expression_t substituteConstant(const VEXA::expression_t &e, const VEXA::symbol_t &s,
                                               std::int32_t v);
  /// The interned constant expression of `v`, through code appended to the program. Not
  /// counted: the caller takes the reference.
  Expression *makeConstantExpression(std::int32_t v);
  /// Runs the code of `e` once without a state and returns its integer value; the code and
  /// every variable it created are removed again, also on failure. Faults of the run leave as
  /// `CannotEvaluateExpression` (`EvaluationDoesNotEnd` at `e` for a run that does not end).
  std::int32_t evaluateConstant(const VEXA::expression_t &e);

  // --- Functions and statements: appended to the program. ------------------------------------

  /// Compiles the function of `f` (its `function_t` record): a constant holding the entry
  /// address becomes `f`'s variable, the next one is its return slot "return", then come the frame
  /// variables of each parameter and local (a child without declaration record is marked as a
  /// parameter), then the body's code; a void function ends with `return`. With `dynamic` the
  /// variables are dynamic ones and the compiling-dynamic flag is on while the body compiles.
  /// The current scope is restored afterwards, also on failure.
  void compileFunction(Symbol &f, bool dynamic);
  /// Stores the value of `e` into the local `s`, 0 or 1 for a bool and a double for a double; a
  /// name without doubles takes one store of its size.
  void initialiseLocal(Symbol &s, const VEXA::expression_t &e);

  // StatementVisitor: the code of one statement of the function being compiled; each returns 0.
  // Switch, case, default, break and continue have no code form: `Bug` "Not implemented".
  std::int32_t visitEmptyStatement(VEXA::EmptyStatement *stat) override;
  std::int32_t visitExprStatement(VEXA::ExprStatement *stat) override;
  std::int32_t visitAssertStatement(VEXA::AssertStatement *stat) override;
  std::int32_t visitForStatement(VEXA::ForStatement *stat) override;
  std::int32_t visitIterationStatement(VEXA::IterationStatement *stat) override;
  std::int32_t visitWhileStatement(VEXA::WhileStatement *stat) override;
  std::int32_t visitDoWhileStatement(VEXA::DoWhileStatement *stat) override;
  std::int32_t visitBlockStatement(VEXA::BlockStatement *stat) override;
  std::int32_t visitSwitchStatement(VEXA::SwitchStatement *stat) override;
  std::int32_t visitCaseStatement(VEXA::CaseStatement *stat) override;
  std::int32_t visitDefaultStatement(VEXA::DefaultStatement *stat) override;
  std::int32_t visitIfStatement(VEXA::IfStatement *stat) override;
  std::int32_t visitBreakStatement(VEXA::BreakStatement *stat) override;
  std::int32_t visitContinueStatement(VEXA::ContinueStatement *stat) override;
  std::int32_t visitReturnStatement(VEXA::ReturnStatement *stat) override;

  // --- Clock-constraint code. ---------------------------------------------------------------

  /// A comparison normalised to x - y ~ bound; an empty slot is the reference clock (bound 0).
  struct ConstraintSlots {
    VEXA::expression_t x;
    VEXA::expression_t y;
    VEXA::expression_t bound;
  };
  /// Moves the terms of one side of a comparison into `slots`: the left side with `positive`
  /// set, the right side with it clear.
  static void splitConstraintTerm(ConstraintSlots &slots, const VEXA::expression_t &term,
                                  bool positive);
  /// The code of x - y < bound (`strict`) or <= bound, with the bound negated when `negate`:
  /// leaves 1 when the state satisfies it. A double bound compares the clock values as doubles.
  void emitConstraint(const VEXA::expression_t &x, const VEXA::expression_t &y, bool negate,
                      const VEXA::expression_t &bound, bool strict);

  // --- Processes, locations and edges. ------------------------------------------------------

  /// Instantiates the process whose scope is `scope` with `arguments` (values of its unbound
  /// parameters bound so far, in parameter order). A static process given fewer arguments than
  /// it has unbound parameters expands into one process per value of the next parameter's range
  /// and null is returned; otherwise the new process, with `name` changed in place to its full
  /// name ("P(1,2)"). `CompileError` "$Upper_bound_must_be_larger_than_lower_bound" for an empty
  /// parameter range. The enclosing scope is current again afterwards.
  Process *instantiateProcess(std::string &name, Symbol &scope,
                              std::vector<std::int32_t> &arguments, bool dynamic);
  /// The runtime edge of one select-expanded edge record of `process`'s template: probability
  /// weight, guard, update and synchronisation, compiled in this order (the order fixes the code
  /// addresses).
  EdgeRef compileEdge(Process &process, const VEXA::edge_t &edge);
  /// The edge from `in`'s source through its branch point to `out`'s target: `out`'s weight and
  /// target, `in`'s update before `out`'s, everything else from `in`.
  EdgeRef compileBranchEdge(Process &process, const VEXA::edge_t &in, const VEXA::edge_t &out);
  /// The code of an expression with side effects, closed by halt, with what it reads and surely
  /// writes.
  ExpressionRef compileUpdate(const VEXA::expression_t &e);
  /// The clock-constraint part of a guard: its conjuncts that constrain clocks; empty when none.
  VEXA::expression_t extractClockGuard(const VEXA::expression_t &guard);
  /// Marks the system as one that zones cannot hold, naming `what` (a guard, an invariant) and
  /// the conjunct of `e` that uses a double value outside rate equations (the last one found;
  /// `e` itself when it is no conjunction).
  void markDoubleConstraint(const std::string &what, const VEXA::expression_t &e);
  /// Marks the system as one that symbolic states cannot run when code that runs on them (`e`,
  /// a guard, invariant, update or synchronisation, and the functions it calls) computes an
  /// integer or boolean from doubles; names `what` and the conjunct or update of `e` that does.
  void markDoubleDecision(const std::string &what, const VEXA::expression_t &e);
  /// `expression_t::findDoubleDecision` of `e`, code in the current scope (or a property), with
  /// the errors the value ranges of this model allow: an index outside its array, an integer
  /// divisor or a shift count whose range holds 0 or a negative value.
  VEXA::expression_t findDoubleDecision(const VEXA::expression_t &e);
  /// Notes the clock rates of `invariant` (of the location `what` names) that are double values
  /// read from variables, for `markRatesFromWrittenDoubles`.
  void noteDoubleRates(const std::string &what, const VEXA::expression_t &invariant);
  /// Once every edge is compiled: marks the system as one that symbolic states cannot run when
  /// a noted clock rate reads a double that some update may write. Symbolic states keep every
  /// double at its initial value, so the zones would grow at the rate that value gives.
  void markRatesFromWrittenDoubles();
  /// A guard or invariant that uses double values taken apart: the conjuncts of its conjunctions
  /// without doubles (rate equations left out), joined, or the constant 1; and those with doubles,
  /// in order.
  struct DoubleSplit {
    VEXA::expression_t zonePart;
    std::vector<VEXA::expression_t> doubleParts;
  };
  DoubleSplit splitDoubles(const VEXA::expression_t &formula);
  /// The conjuncts of the conjunctions of `formula`, in order (`formula` itself when it is no
  /// conjunction); walked with a stack of their own, since a formula may join a hundred thousand
  /// parts.
  static std::vector<VEXA::expression_t> conjuncts(const VEXA::expression_t &formula);
  /// The invariant of a location; one that uses double values in its two forms
  /// (`DoubleFormula`), the symbolic one without the doubles. Registers its rate equations with
  /// the location being compiled.
  ExpressionRef compileInvariant(const VEXA::expression_t &invariant);
  /// Gives `edge` the two forms (`DoubleFormula`) of a guard that uses double values, so that a
  /// zone holds what it can of it and the concrete simulator measures the rest: on concrete
  /// states the predicate is every conjunct, those with doubles as bounds of double values, terms
  /// of clocks that time moves in a straight line, or code whose comparisons of clocks are tested
  /// as clock bounds are; on symbolic ones its conjuncts without doubles. The constraint is their
  /// clock bounds on symbolic states and on the others the predicate's conjuncts with the clock
  /// bounds of the guard. `whole` (the guard's code) gives the predicate its clock mark. True
  /// when some conjunct reads a clock in a way no window of
  /// delays follows (along a curve, inside a disjunction or an inequality): the guard is judged
  /// at the clock values alone, and a random run cannot solve when it becomes enabled. `text` is
  /// the guard as written.
  bool setDoubleGuard(Edge &edge, const VEXA::expression_t &guard, ExpressionRef whole,
                      std::string text);
  /// The conjuncts with doubles of a guard or a chart condition, joined, in the form a view that
  /// lets time pass measures: comparisons as bounds of double values or terms of clocks that time
  /// moves in a straight line, anything else as code, tested at the clock values where it reads
  /// clocks. `atValues` as `setDoubleGuard` answers it. Null for no parts.
  ExpressionRef createMeasuredParts(const std::vector<VEXA::expression_t> &parts, bool &atValues);
  /// The condition of a chart row as a state formula. One that reads doubles, which symbolic
  /// states do not compute, in its two forms (`DoubleFormula`): its conjuncts without doubles on
  /// symbolic states, and on the others those too and the conjuncts with doubles measured as a
  /// guard's are, so that a row follows its condition over a window of delays as a guard does.
  ExpressionRef compileGanttCondition(const VEXA::expression_t &predicate);
  /// Adds the channel number held by each possible index to `channels`.
  void collectChannelNumbers(const PossibleIndexSet &indices, std::set<std::int32_t> &channels);
  /// Creates the runtime location of the location symbol `s` in the system's table with its
  /// invariant, exponential rate and cost rate, its location variable, and files it with its
  /// process: `process` for a dynamic instance, else the last process added.
  void compileLocation(Symbol &s, bool dynamic, Process *process);
  /// Whether some update of some process may give a clock a value other than 0.
  bool hasNonZeroClockAssignment();

  /// Compile steps after the global declarations: reserves the location table (counted in 64
  /// bits, so a huge parameter range is refused instead of wrapping), instantiates the processes
  /// of the system line, then compiles the IO declarations, copies the synchronisation mode,
  /// compiles the progress measures, the Gantt charts, the before and after updates and, when
  /// the model declares any, the channel priorities.
  void compileProcesses();
  /// The symbol table, the variable layout and the program listing (`KARVEL_DEBUG_VM`).
  void writeDebugDump(std::ostream &out) const;
  /// The compiled-model dump of `KARVEL_COMPILE_ONLY`: layout, instructions, processes,
  /// locations, edges and expressions sections.
  void writeCompiledModel(std::ostream &out) const;
  /// The locations and edges sections of the compile-only dump and the initial location of each
  /// static process. Process-wide, filled only while the switch is on.
  static std::ostringstream &locationsText();
  static std::ostringstream &edgesText();
  static std::vector<std::int32_t> &initialLocations();

  // --- Channel priorities, IO declarations, progress measures and Gantt charts. -------------

  /// Sets the system's priorities-declared flag and turns the model's channel-priority records
  /// into its priority relation. `CompileError` for inconsistent priorities and, under the
  /// full-priority-order switch, for more than one record; `Bug` "Priority-order not total" when
  /// the switch is on and the order is not total.
  void compileChannelPriorities();
  /// Appends the channel numbers that `item` names (0 for the empty item, the default; every
  /// element of a channel array in index order) to `level` and sets their entries of
  /// `mentioned`, which has one entry per channel number from 0.
  void resolvePriorityChannels(const VEXA::expression_t &item, std::vector<std::int32_t> &level,
                               std::vector<bool> &mentioned);
  /// Marks the input, output and CSP channel sets of the static process each declaration names
  /// (its name and arguments written as process names are); a declaration naming no process
  /// changes nothing.
  void compileIODeclarations(const std::list<VEXA::iodecl_t> &declarations);
  /// Appends {guard or none; measure} to the system's progress measures, in order.
  void compileProgressMeasures(const std::list<VEXA::progress_t> &measures);
  /// Appends one Gantt row per chart and combination of its parameter values ("G(0,1)", the
  /// first parameter varying fastest), numbered from 0; each entry gives one (condition, value)
  /// pair per combination of its select values.
  void compileGanttCharts(const std::list<VEXA::gantt_t> &charts);

  // --- Runtime expressions: code appended to the program, wrapped for evaluation on states. ---

  /// `e`'s value as an integer, or as a double left in the state's `doubleResult` when
  /// `asDouble`: the shared constant or variable when the code is only that, else code of its
  /// own carrying what `e` may read (every storage it may denote included) and surely writes.
  /// Foreach and sums over dynamically created processes become runtime objects of their own.
  /// A value that does not follow the clocks in a straight line (`followsClocksLinearly`), such
  /// as a product of clocks or a comparison of one with a number, sets the System's observation
  /// mark.
  ExpressionRef createExpression(const VEXA::expression_t &e, bool asDouble);
  /// A guard, invariant or query formula: integral parts as bytecode, clock comparisons as
  /// constraints merged into as few constraint lists as the formula allows, quantifiers
  /// unrolled. Every deadlock node stands for `deadlock` (null when none is given). Chains of
  /// conjunctions or disjunctions may be of any length; a formula that takes them apart nested
  /// more than kMaxFormulaNesting levels deep (negations and implications in turn with them)
  /// is refused with a `CompileError`: its evaluation would recurse as deep.
  ExpressionRef createStateFormula(const VEXA::expression_t &e,
                                   const ExpressionRef &deadlock = ExpressionRef());
  /// `e` with every comparison of clocks with a bound in its plain writing, the one every engine
  /// compiles: the clock (or clock difference) on the left with the factor 1, the bound on the
  /// right, typed as that writing is (`d >= x` is `x <= d`, `2*x <= 2*c` is `x <= c`, `x - d <= 0`
  /// is `x <= d`). A negation is read as its complement (into conjunctions and disjunctions),
  /// `c ? true : false` as c (`c ? false : true` as !c), `a && true` and `a || false` as a, a
  /// quantifier over one value as its body, and a call of a function that only returns a
  /// formula over clocks as that formula. A rewriting is made only where it is exact: in doubles
  /// only divisions by powers of two and a term moved out of a difference compared with 0. A
  /// disjunction of clock bounds, a curve, `!=` and anything else stay as written, and so does
  /// `e` itself (the same node) when it holds no such writing.
  VEXA::expression_t readClockComparisons(const VEXA::expression_t &e);
  /// A state formula that a concrete run watches while time passes (the predicate, stop
  /// condition or filter of a statistical query, an MITL atom): as `createStateFormula`, but a
  /// comparison of terms that follow the clocks in a straight line and is no clock constraint
  /// (a clock against a fraction, a sum or multiple of clocks) becomes a `LinearClockExpr`, so
  /// that a run finds the moment it changes inside a delay. Other clock-reading values stay
  /// bytecode. Sets `curvedRunFormula` when some part reads clocks along a curve (the run can
  /// only sample it); otherwise clears it.
  ExpressionRef createRunFormula(const VEXA::expression_t &e,
                                 const ExpressionRef &deadlock = ExpressionRef());
  /// See `createRunFormula`.
  bool curvedRunFormula = false;
  /// Whether the value of `e` changes along a delay other than in a straight line of time: it
  /// reads a clock and does not follow the clocks linearly (x * x, sqrt(x), x > 2 ? 1 : 0).
  bool curvesWithTime(const VEXA::expression_t &e) {
    return readsClock(e) && !followsClocksLinearly(e);
  }
  /// The supremum (infimum) of the clock `e` denotes, with every clock it may denote.
  base::ObjectRef<ClockSupExpr> createClockSupExpression(const VEXA::expression_t &e);
  base::ObjectRef<ClockSupExpr> createClockInfExpression(const VEXA::expression_t &e);
  /// One comparison of a state formula as a constraint on the clocks. `CompileError`
  /// "$Out_of_range_clock_constraint" at `e` when the bound may leave
  /// [-1073741822, 1073741822] or its range cannot be told. A rate equation is filed with the
  /// location being compiled (`CompileError` outside one) and restricts nothing.
  ExpressionRef createClockConstraint(const VEXA::expression_t &e);
  /// The location whose invariant is being compiled: rate equations are filed with it.
  void setCompilingLocation(Location *location) { location_ = location; }
  Location *getCompilingLocation() const { return location_; }
  /// The expressions section of the compile-only dump: one line per expression compiled while
  /// the switch is on, "address:reads:writes:text". Process-wide.
  static std::ostringstream &expressionsText();

  // --- Dynamic templates: instances compiled while a concrete run spawns them. -------------

  /// Makes a new instance of dynamic template `index` (its position among the system's dynamic
  /// templates) live in `state` with `arguments` (one per parameter, in order): an exited
  /// process of the run is reused when it fits, else a new one is compiled and the state grows
  /// by its variables, clocks and one slot. Then its variables, parameters, clocks and doubles
  /// get their initial values and it enters its initial location. A template with a constant
  /// or reference parameter reuses only a process compiled with the same arguments (those were
  /// folded into its code). A value given for a reference parameter is referred to as a constant
  /// of that value. std::bad_alloc when memory runs out, in the compile or while the state
  /// grows; compile faults propagate. An argument
  /// outside its parameter's range is refused first (`CompileError`
  /// "$Initial_value_out_of_range" without a position), the state and the System unchanged.
  /// Answers the process number of the started process.
  std::int32_t spawnProcess(std::int32_t index, std::span<const std::int32_t> arguments,
                            ConcreteState &state);
  /// Makes an instance of dynamic template `index` live in `state` as `spawnProcess` does, for
  /// a state read from a text: `arguments` are those the instance is compiled with, a reference
  /// parameter's the number of the variable it refers to, taken as they are.
  std::int32_t installProcess(std::int32_t index, std::span<const std::int32_t> arguments,
                              ConcreteState &state);
  /// Throws the refusal of `spawnProcess` when an argument lies outside the range of its
  /// (non-reference) parameter; ranges that name another parameter are left to the compile.
  void checkSpawnArguments(const VEXA::template_t &templ, std::span<const std::int32_t> arguments);
  /// The fewest values a state carries for an instance of dynamic template `index` made with
  /// `arguments`: its integers and booleans (not constants or meta variables) and its clocks, as
  /// far as their array sizes can be told from the arguments and the model's constants without
  /// compiling the instance; none when these arguments make a size or constant of the template
  /// that the compile refuses (an empty array, a division by zero). Changes nothing; a state
  /// text that cannot hold that many is refused before its instance is compiled.
  std::optional<std::int64_t> instanceValueFloor(std::int32_t index,
                                                 std::span<const std::int32_t> arguments);
  /// Whether `arguments[parameter]`, given for reference parameter `parameter` of dynamic
  /// template `index` as a variable number, names what the model declares of the kind the
  /// parameter refers to: for an int or bool reference an integer, bit or meta variable (of the
  /// same bounds when the parameter has bounds; not a constant, channel, clock or a counter the
  /// compiler made), for a channel reference a channel it may be given. False for anything
  /// else, also for the variables of spawned processes and the checker's own. Changes nothing.
  bool referenceFits(std::int32_t index, std::span<const std::int32_t> arguments,
                     std::uint32_t parameter);
  /// How much the model has expanded so far, as `countExpansion` counts it. Work that must leave
  /// the model's budget as it was (the instances a state text needs) takes the counts before and
  /// gives them back after.
  using ExpansionCounts =
      std::array<std::int64_t, static_cast<std::size_t>(Expansion::ScalarsetValues) + 1>;
  ExpansionCounts getExpansionCounts() const { return expanded_; }
  void restoreExpansionCounts(const ExpansionCounts &counts) { expanded_ = counts; }
  /// Compiles one instance of `templ` with `arguments` into the system and the program: a new
  /// dynamic process named after the template and its arguments, with its member expressions.
  /// A compile that fails leaves nothing of the instance behind (`dropInstancesSince`), so that
  /// the same spawn fails alike every time.
  ProcessRef compileDynamicInstance(VEXA::template_t &templ,
                                    std::span<const std::int32_t> arguments);

  /// How far the compiled model reaches, for taking back the instances of dynamic templates
  /// compiled after it: the code, the layout, the scopes, the counts of expansions, the member
  /// reads of each dynamic template, how far the record of grown member-expression lists
  /// reaches, and the tables that refer to variables. Its cost does not grow with the number of
  /// dynamic processes, since a run that spawns on and on takes one per spawn.
  struct InstanceMark {
    Program::Extent code{};
    System::Extent layout;
    Symbol *lastScope = nullptr;
    bool memberLayouts = false;
    Symbol *lastMemberLayout = nullptr;
    std::array<std::int64_t, static_cast<std::size_t>(Expansion::ScalarsetValues) + 1> expanded{};
    std::vector<std::pair<VEXA::template_t *, std::size_t>> memberReads;
    std::size_t memberGrowths = 0;
    std::map<std::string, Variable *> processVariables;
    std::map<std::string, const VEXA::template_t *> processTemplates;
    Location *location = nullptr;
    ScalarsetInfo::Extent scalarsets;
  };
  InstanceMark markInstances() const;
  /// How far the compiled model reaches (`InstanceMark`), and the transitions stored so far.
  struct CompiledMark {
    InstanceMark instances;
    std::uint32_t transitions = 0;
  };
  CompiledMark markCompiled() const;
  /// Takes the compiled model back to `mark` (`dropInstancesSince`), and the table of stored
  /// transitions, whose edges may be those of the instances that go. The same conditions hold.
  void dropCompiledSince(CompiledMark mark);

  /// Most instances that concrete requests may keep for the requests that follow.
  static constexpr std::size_t kRequestInstances = 64;
  /// A concrete request begins: the instances it compiles (for the processes of its state text,
  /// for the spawns of its step) are the requests'. Those of the requests before it are kept for
  /// it when nothing else was compiled in between; else they stay for good.
  void beginConcreteRequest();
  /// The request is answered and its states are gone: once the requests' instances number more
  /// than `kRequestInstances` they all go, with the transitions stored since the first of them,
  /// so that texts with ever new constant arguments neither pile up instances nor make each
  /// request dearer. Allocates nothing.
  void endConcreteRequest();
  /// Anything else is about to be compiled (a property): the requests' instances go first, while
  /// they are still the last thing compiled. Nothing may hold them any more.
  void dropRequestInstances();
  /// Takes the compiled model back to `mark`: the instances compiled since go with their code,
  /// variables, locations and scopes, as do the member expressions compiled since for the
  /// processes that stay. Nothing that stays may still use what goes: the concrete states that
  /// hold the instances must be gone. Cost: what was compiled since, plus a pass over the
  /// dynamic processes.
  void dropInstancesSince(InstanceMark mark);
  /// The MITL tree of an MITL formula's operand (not the wrapper: `Bug` "Not an MITL
  /// formula"): atoms as state formulas, time bounds evaluated once, one iterator variable per
  /// quantifier over dynamic instances.
  base::ObjectRef<MitlExpr> createMitlFormula(const VEXA::expression_t &f);
  /// createMitlFormula of a conjunction or disjunction.
  base::ObjectRef<MitlExpr> createMitlChain(const VEXA::expression_t &f);

  // ProgramHost: the dynamic-process instructions of the interpreter.
  std::int32_t getDynamicTemplateCount() const override;
  std::int32_t getParameterCount(std::int32_t t) const override;
  std::int32_t getProcessCount(ConcreteState &state) const override;
  std::int32_t getMemberExpressionCount(std::int32_t p) const override;
  std::int32_t spawn(std::int32_t t, std::span<const std::int32_t> arguments,
                     ConcreteState &state) override;
  bool isLiveProcess(std::int32_t p, ConcreteState &state) const override;
  void exitProcess(std::int32_t p, ConcreteState &state) override;
  std::int32_t getLiveCount(std::int32_t t, PublicState &state) const override;
  std::int32_t getLiveProcess(std::int32_t t, std::int32_t i, ConcreteState &state) const override;
  std::int32_t evaluateMember(std::int32_t e, std::int32_t p, ConcreteState &state) override;
  /// The index the trace store gave `state` (or the state it was copied from), so that an error
  /// met while evaluating on it can show how it was reached.
  std::int32_t getTraceIndex(SymbolicState &state) const override;

private:
  /// Every variable evaluating `e` may read: what its operations and the functions it calls
  /// read, and every storage `e` itself may denote.
  VariableSet evaluationReads(const VEXA::expression_t &e);
  /// Whether evaluating `e` may read a clock.
  bool readsClock(const VEXA::expression_t &e);
  /// `readClockComparisons` of one node, `depth` nodes below the formula's root.
  VEXA::expression_t readFormula(const VEXA::expression_t &e, std::int32_t depth);
  /// The plain writing of the negation of `e`, itself read; empty where it has none.
  VEXA::expression_t complementOf(const VEXA::expression_t &e, std::int32_t depth);
  /// The plain writing of the comparison `e` of kind `kind`; empty where it is plain already or
  /// has no exact plain writing.
  VEXA::expression_t plainComparison(const VEXA::expression_t &e, VEXA::kind_t kind,
                                     const VEXA::position_t &at, std::int32_t depth);
  /// Whether the value of `e` changes over a delay only as the clocks do, along a straight line
  /// of time: clocks, values no delay changes, their sums and differences, products with a
  /// factor no delay changes, quotients by one. A product of clocks or a function of a clock
  /// does not.
  bool followsClocksLinearly(const VEXA::expression_t &e);
  /// `followsClocksLinearly`, with `doubles` the double variables moving as clocks do: a
  /// double, a clock, their sums and multiples by values that neither changes.
  bool followsLinearly(const VEXA::expression_t &e, bool doubles);
  /// Whether evaluating `e` may read a double variable.
  bool readsDouble(const VEXA::expression_t &e);
  /// The value that `call` returns when it calls, without arguments, a function whose body is
  /// `return value;` and no more (no parameters, no locals); null for anything else.
  const VEXA::expression_t *returnedValue(const VEXA::expression_t &call) const;
  /// How an update carries clock values into what it writes, statement by statement, with the
  /// variables each term may read resolved in the current scope: an assignment's value as the
  /// sums, products, quotients, negations and conditionals `followsClocksLinearly` looks
  /// through and the elements of arrays, the indices of its target whole, any other statement
  /// whole.
  ClockValueFlow clockValueFlow(const VEXA::expression_t &update);
  /// Whether a side of a clock comparison carries a number that reads a clock (2 * x in
  /// 2 * x <= y + 3): the normal form moves such numbers into the bound, which then moves with
  /// time while the constraint's clocks alone do not say how.
  bool boundReadsClock(const VEXA::expression_t &side);
  /// Closes the code of `e` that starts at `start` with halt and runs it without a state;
  /// returns what `Program::execute` returns. A run that does not end is reported at `e`, the
  /// declaration or constant being evaluated, wherever the loop it went round sits.
  std::int32_t runAtCompileTime(std::int32_t start, const VEXA::expression_t &e);
  /// The next pending value; `Bug` when the declaration asks for more than were queued.
  PendingInt takeInt();
  PendingDouble takeDouble();
  /// Value code of an initialiser cell by cell along the declared type.
  void emitInitialiser(const VEXA::type_t &declared, const VEXA::expression_t &e);
  /// The number the next static (or, with `dynamic`, dynamic) variable gets.
  std::int32_t variableCount(bool dynamic) const;
  bool declareInteger(Process *process, const std::string &name, Symbol &s, bool dynamic);
  bool declareBoolean(Process *process, const std::string &name, Symbol &s, bool dynamic);
  bool declareArray(Process *process, const std::string &name, Symbol &s, bool dynamic);

  /// [lower, upper] of a ranged type, evaluated; `found` false when it has no range.
  std::pair<std::int32_t, std::int32_t> evaluateRange(const VEXA::type_t &type, bool &found);
  /// A call of a model function: its value, or its result variables as storage (null when
  /// void, after pushing 0).
  Symbol *emitCall(const VEXA::expression_t &e);
  /// forall, exists and sum over a bounded type, unrolled: one copy of the body per value.
  void emitQuantifier(const VEXA::expression_t &e);
  /// `e` for its effect only: whatever it leaves is dropped.
  void emitDiscarded(const VEXA::expression_t &e);
  /// The function whose body is being compiled; `Bug` outside one.
  Symbol *enclosingFunction() const;
  /// Whether `type` has a range without values.
  bool hasEmptyRange(const VEXA::type_t &type);
  void initialiseAt(std::int32_t address, const Symbol &s, const VEXA::expression_t &e);
  void initialiseMixed(std::int32_t address, const Symbol &s, const VEXA::expression_t &e);
  Symbol *emitStorage(const VEXA::expression_t &e);
  Symbol *emitInlineIf(const VEXA::expression_t &e);
  Symbol *emitList(const VEXA::expression_t &e);
  Symbol *emitAssignment(const VEXA::expression_t &e);
  /// How a node takes the code of an operand: as `emitExpression` leaves it, as `emitValue`,
  /// as `emitDouble` (with or without integers) or as `emitReference`.
  enum class OperandForm { Raw, Value, Double, DoubleOnly, Reference };
  /// Whether the code of `e` begins with the code of its operand 0 in `form`, with nothing
  /// before it: operators, negations and comma lists, along whose chains of first operands
  /// `emitExpression` goes in a loop.
  bool leadsWithOperand(const VEXA::expression_t &e, OperandForm &form);
  /// Whether `emitOperand(e, form)` is `emitExpression(e)` followed by `finishOperand`.
  static bool finishesAfterExpression(const VEXA::expression_t &e, OperandForm form);
  Symbol *emitOperand(const VEXA::expression_t &e, OperandForm form);
  /// Turns what `emitExpression(e)` left (`left`) into `form`.
  Symbol *finishOperand(const VEXA::expression_t &e, Symbol *left, OperandForm form);
  /// The code of a node that leads with its operand, after that operand's code; `first` is
  /// what the operand left in `form`, the form the node takes it in. Returns as
  /// `emitExpression`.
  Symbol *emitAfterOperand(const VEXA::expression_t &e, Symbol *first, OperandForm form);
  /// `emitExpression` of a node that does not lead with its operand.
  Symbol *emitNode(const VEXA::expression_t &e);
  void emitClockComparison(const VEXA::expression_t &e);
  /// The analyser, made on first use when the compile driver has not made it.
  ExpressionAnalyser &analyser();
  ExpressionRef createQuantifiedFormula(const VEXA::expression_t &e, const ExpressionRef &deadlock);
  /// exists or forall over the live instances of a dynamic template in a run formula, its body
  /// taken apart as the rest of the formula is (`DynamicQuantifiedFormula`).
  ExpressionRef createDynamicQuantifiedFormula(const VEXA::expression_t &e,
                                               const ExpressionRef &deadlock);
  /// createStateFormula of a conjunction or disjunction that is taken apart (not compiled as one
  /// value).
  ExpressionRef createChainFormula(const VEXA::expression_t &e, const ExpressionRef &deadlock);
  base::ObjectRef<ClockSupExpr> createClockExtremum(const VEXA::expression_t &e, bool infimum);
  ExpressionRef createClockComparison(const VEXA::expression_t &e);
  /// A comparison of values (no clock constraint) in a run formula: a `LinearClockExpr` when
  /// both sides follow the clocks in a straight line, else bytecode; a comparison of values
  /// without clocks (under `valueLines_`) a `LinearValueExpr` when both sides follow the doubles
  /// in a straight line, else bytecode.
  ExpressionRef createLinearComparison(const VEXA::expression_t &e);
  /// A comparison (under negations) of a guard or an invariant that uses doubles, in the form a
  /// view that lets time pass measures: as `createRunFormula`, and a comparison of values that
  /// reads doubles and no clock a `LinearValueExpr`, so that the invariants after a move that
  /// writes doubles from clock values bound the delay before it along a line.
  ExpressionRef createMeasuredComparison(const VEXA::expression_t &e);
  ExpressionRef createRateEquation(const VEXA::expression_t &e);
  Symbol *lookupSymbol(const VEXA::symbol_t &symbol) const;
  /// Spawn, exit, numof, the quantifiers over dynamic instances and their bound process
  /// variables; false when `e` is none of them (nothing emitted).
  bool emitDynamic(const VEXA::expression_t &e);
  /// A member of a spawned process read through a process variable (`LOCATION_DOT`): the value
  /// of a scalar member (null), or the address of an array or record member with the layout
  /// every instance gives it, so that it can be indexed, compared or copied.
  Symbol *emitMemberRead(const VEXA::expression_t &e);
  /// The layout of `e`'s array or record member, the same in every instance of `templ`.
  /// `CompileError` when its size depends on the instance.
  Symbol *layOutMember(const VEXA::template_t &templ, const VEXA::expression_t &e);
  /// The dynamic template named by `e`'s symbol; `Bug` `message` when there is none.
  VEXA::template_t &dynamicTemplateOf(const VEXA::expression_t &e, const char *message) const;
  /// A new iterator variable `name` of a dynamic quantifier over [-1, 2147483647] starting at
  /// `initial`. In the code of a dynamic instance it is a state variable of the instance, in a
  /// slot of its own; in other code compiled for an instance (its member reads) a dynamic
  /// variable that keeps its value itself. Both are numbered after the variables of the processes
  /// spawned so far, whose numbers and slots a static variable would take. Elsewhere a static
  /// state variable, which pooled states lack: the pool is emptied.
  Variable *addIteratorVariable(const std::string &name, std::int32_t initial);
  /// An iterator variable (`addIteratorVariable`) entered with `templ` under the name of the
  /// bound variable `bound` (the later entry wins).
  Variable *bindProcessVariable(const VEXA::expression_t &bound, const VEXA::template_t &templ,
                                const std::string &name, std::int32_t initial);
  /// Under the value of `argument`, given for a reference parameter of a spawned template
  /// (`boolean`: a bool one, which takes 0 or 1): moves the value into a temporary of this spawn
  /// site and leaves the temporary's number in its place, as for a variable.
  void emitSpawnTemporary(const VEXA::expression_t &argument, bool boolean);
  /// The spawn argument a new process refers to: for a spawn site's temporary a constant of the
  /// value it holds now (one per value), which no later spawn changes; else `argument`.
  std::int32_t constantForSpawn(std::int32_t argument);
  /// Compiles the member expressions of `templ` that `process` lacks, in its instance scope.
  void compileMemberExpressions(Process &process);
  /// Known values of a template's parameters and integer constants for one set of arguments.
  struct ArgumentBindings;
  ArgumentBindings bindArguments(const VEXA::template_t &templ,
                                 std::span<const std::int32_t> arguments);
  /// `e` evaluated with the bound values put in; none when it reads a name of the template whose
  /// value is not bound, or cannot be evaluated.
  std::optional<std::int32_t> evaluateBound(const VEXA::expression_t &e,
                                            ArgumentBindings &bindings);
  /// The bounds of a ranged type, and the cell count of an array type, evaluated likewise.
  std::optional<std::pair<std::int32_t, std::int32_t>> boundRange(const VEXA::type_t &type,
                                                                  ArgumentBindings &bindings);
  std::optional<std::int64_t> boundCells(const VEXA::type_t &array, ArgumentBindings &bindings);
  /// The fewest values a declaration of `type` gives an instance.
  std::int64_t valueFloor(const VEXA::type_t &type, ArgumentBindings &bindings);
  /// Whether variable `number` is what a reference of `type` may refer to.
  bool refersToModelStorage(const VEXA::type_t &type, std::int32_t number,
                            ArgumentBindings &bindings);
  /// The dynamic template at `index` among the system's dynamic templates; `Bug` when none.
  VEXA::template_t &dynamicTemplateAt(std::int32_t index) const;
  /// `compileDynamicInstance` without the clean-up of a failure.
  ProcessRef compileInstance(VEXA::template_t &templ, std::span<const std::int32_t> arguments);
  /// The rest of a spawn once its arguments are checked and bound: reuses an exited process that
  /// fits or compiles one, then starts it in `state`.
  std::int32_t startInstance(VEXA::template_t &templ, std::span<const std::int32_t> arguments,
                             ConcreteState &state);
  base::ObjectRef<MitlExpr> createMitlQuantifier(const VEXA::expression_t &f, bool exists);
  /// foreach and sum over the live instances of a dynamic template as runtime objects: the body
  /// as a state formula when it is guard-typed, else as a double.
  ExpressionRef createDynamicExpression(const VEXA::expression_t &e);
  /// Appends an instruction at `position`.
  void op(VEXA::position_t position, Program::Opcode opcode);
  void op(VEXA::position_t position, Program::Opcode opcode, std::int32_t operand);

  // Declaration order is the order in which the members are described to the model checker;
  // the destructor releases them explicitly in its own order.
  bool compilingDynamic_ = false;
  /// Opens one level of quantifier unrolling for its lifetime. The model's quantifier copies
  /// count together; after the model, those of each outermost quantifier count on their own: a
  /// session compiles property after property with one compiler, and what must stay bounded is
  /// the unrolling of one expression.
  class QuantifierNest {
  public:
    explicit QuantifierNest(Compiler &compiler);
    ~QuantifierNest();
    QuantifierNest(const QuantifierNest &) = delete;
    QuantifierNest &operator=(const QuantifierNest &) = delete;

  private:
    Compiler &compiler_;
  };
  std::int32_t quantifierDepth_ = 0;
  /// True while `compile` runs.
  bool compilingModel_ = false;
  /// How many of each kind of expansion the model made since `compile` began (quantifier copies
  /// after the model: since the outermost quantifier being compiled began).
  ExpansionCounts expanded_{};
  ScalarsetInfo scalarsets_{this};
  bool ordersScalarsetValues_ = false;
  VEXA::TimedAutomataSystem *model_;
  SystemRef system_;
  ProgramRef program_;
  Symbol *current_ = nullptr;
  SymbolRef root_;
  ExpressionAnalyserRef analyser_;
  std::list<PendingInt> pendingInts_;
  std::list<PendingDouble> pendingDoubles_;
  Location *location_ = nullptr;
  /// A clock rate noted by `noteDoubleRates`: its place and the variables it may read.
  struct DoubleRate {
    std::string place;
    VariableSet reads;
  };
  std::vector<DoubleRate> doubleRates_;
  /// While a run formula is compiled (`createRunFormula`).
  bool runFormula_ = false;
  /// How many returned values `followsLinearly` is looking through now.
  std::int32_t returnedDepth_ = 0;
  static constexpr std::int32_t kReturnedDepth = 16;
  /// While a comparison of a guard or an invariant is compiled (`createMeasuredComparison`).
  bool valueLines_ = false;
  /// How deep createStateFormula calls are nested now.
  std::int32_t formulaNesting_ = 0;
  /// How many nodes of chains of first operands emitExpression has entered recursively; beyond
  /// kRecursiveChain it goes on in a loop.
  std::int32_t chainDepth_ = 0;
  static constexpr std::int32_t kRecursiveChain = 64;
  std::list<PendingInt>::iterator intCursor_;
  std::list<PendingDouble>::iterator doubleCursor_;
  std::map<std::string, Variable *> processVariables_;
  std::map<std::string, const VEXA::template_t *> processTemplates_;
  /// Layouts of the array and record members read through process variables.
  SymbolRef memberLayouts_;
  Process *process_ = nullptr;
  /// What a compiled dynamic process was made from: its instance scope and its arguments.
  struct DynamicOrigin {
    Symbol *scope = nullptr;
    std::vector<std::int32_t> arguments;
  };
  std::map<const Process *, DynamicOrigin> dynamicOrigins_;
  /// Every growth of a dynamic process's member-expression list, in order: the process and the
  /// length before. Taking the model back to a mark shortens the lists that grew since, from the
  /// last growth back, without a pass over every process.
  std::vector<std::pair<Process *, std::size_t>> memberGrowths_;
  /// The temporaries of spawn sites by number, and the dynamic constants made for their values
  /// (by value). Each entry is trusted only while its number still names its variable.
  std::map<std::int32_t, const Variable *> spawnTemporaries_;
  std::map<std::int32_t, const Variable *> spawnConstants_;
  /// The instances of concrete requests: where they begin, and how far the compiled model
  /// reached when the last request ended (anything compiled since then makes them stay).
  struct RequestInstances {
    CompiledMark start;
    Program::Extent code{};
    System::Extent layout;
  };
  std::unique_ptr<RequestInstances> requests_;
  /// Whether the compiled model reaches exactly as far as when the last request ended.
  bool unchangedSinceRequests() const;
  /// The numbers of the variables that hold the model's channels.
  std::set<std::int32_t> channelVariables_;
};

using CompilerRef = base::ObjectRef<Compiler>;
