#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/system.h"
#include "vexa/builders/system_builder.h"
#include "vexa/expression.h"
#include "vexa/records.h"
#include "vexa/symbols.h"

namespace VEXA {
class TimedAutomataSystem;
}
class Compiler;

/// Orders the cuts of a chart by their id, which is the order in which the unfolding found them.
struct CutOrder {
  bool operator()(const VEXA::lsc_cut_t &a, const VEXA::lsc_cut_t &b) const { return a.id < b.id; }
};

/// The scenario translation: adds to a parsed model an observer timed automaton for one scenario
/// chart, and instruments the model's templates so that every communication on a channel the
/// chart observes is reported to the observer together with the numbers of its sender and
/// receiver. It is a model builder that drives the builder callbacks on itself (overriding none
/// of them) and edits the parsed records directly where the callbacks offer nothing.
///
/// Ownership: the model, the compiler and the scenario instance are borrowed and must outlive
/// the translator; the compiled system is held by a counted reference for the translator's life.
/// Everything the translation adds belongs to the model and stays there, also after a failure.
///
/// Failures are `std::runtime_error` with a plain text ("Unresolved symbol") or a "$" key;
/// problems the builder callbacks meet go to the model's error list and the translation goes on.
///
/// Single-threaded; one translator per prepared scenario check.
class Translator : public VEXA::SystemBuilder {
public:
  /// A translator over `model` (the model as it was before translation) with the model checker's
  /// `compiler` of that model, the `scenario` instance that the query names and the `compiled`
  /// system of that model (retained). The builder's process-priority level is 0.
  Translator(VEXA::TimedAutomataSystem *model, Compiler *compiler, VEXA::instance_t *scenario,
             System *compiled);
  Translator(const Translator &) = delete;
  Translator &operator=(const Translator &) = delete;
  /// Releases the members in reverse declaration order, then the builder part.
  ~Translator() override;

protected:
  /// The parsed model being translated (the builder's model).
  VEXA::TimedAutomataSystem &model() const { return *ExpressionBuilder::system; }

  // --- Observer-channel suffix. ---------------------------------------------------------------

  /// Sets `suffix` to the first of "_o", "_o0", "_o1", ... that no global channel name ends with.
  void chooseSuffix();
  /// True when a global channel, or array of channels, has a name that ends with `suffix`.
  bool suffixInUse() const;

  // --- Expression builders. -------------------------------------------------------------------

  /// A deep copy of `e` with the instance's parameters replaced by their constant values.
  VEXA::expression_t instantiate(const VEXA::expression_t &e, const VEXA::instance_t &inst);
  /// Replaces in place every leaf named like a parameter of `inst` (matched by name) by the int
  /// constant that the compiler evaluates from its argument. The nodes of `e` change for every
  /// holder: pass a copy. Evaluation failures propagate.
  void substituteParameters(VEXA::expression_t &e, const VEXA::instance_t &inst);
  /// name == value, the name resolved in the builder's scope; "Unresolved symbol" otherwise.
  VEXA::expression_t makeIdTest(const std::string &name, std::int32_t value);
  /// `b` itself when `a` is empty or the constant 1, else a && b.
  VEXA::expression_t conjoin(const VEXA::expression_t &a, const VEXA::expression_t &b);
  VEXA::expression_t andIdTest(const VEXA::expression_t &a, const std::string &name,
                               std::int32_t value);
  /// `b` itself when `a` is empty or any constant, else a, b.
  VEXA::expression_t appendUpdate(const VEXA::expression_t &a, const VEXA::expression_t &b);
  /// name = value; "Unresolved symbol" when the name does not resolve.
  VEXA::expression_t makeIdAssignment(const std::string &name, std::int32_t value);
  /// The assignment is built before `a` is looked at, so an unknown name always throws.
  VEXA::expression_t appendIdAssignment(const VEXA::expression_t &a, const std::string &name,
                                        std::int32_t value);
  /// src = 0, dst = 0 with the current names of the id variables.
  VEXA::expression_t makeIdReset();
  /// src == i && dst == j for the process ids of the message's lines (an unknown line name
  /// enters `processIds` with id 0).
  VEXA::expression_t makeMessageGuard(const VEXA::message_t &m);
  /// Labels the current edge with the message: its guard (and then, on request, the id reset as
  /// update) and always its synchronisation, shared. Nothing for an absent message.
  void addMessageLabels(const VEXA::message_t &m, bool withGuard, bool withReset);
  /// Negates the condition `c` into disjuncts, each a conjunction of negated comparisons (or !c
  /// for any other integral condition); with `append` they are added to `disjuncts`, whose
  /// disjunction is then the negation of `c`. Returns the negation when it is one conjunction,
  /// else the empty expression. A condition that is neither integral nor built from comparisons
  /// by && and || cannot be negated: std::runtime_error.
  VEXA::expression_t negateIntoDisjuncts(const VEXA::expression_t &c, bool append);
  /// True when a message of the chart synchronises on this channel: the same array (any index)
  /// or the same printed text.
  bool isObservedChannel(const VEXA::expression_t &channel) const;

  // --- Declarations and flag builders. ----------------------------------------------------------

  /// Declares the global bool named by the member `name` (`mayFireName` or `nxtCmtName`, which
  /// first gets "_o" appended while it resolves) with the initial value.
  void declareFlag(std::string &name, bool initial);
  /// The global observer channel `name` for the channel that `sync` synchronises on: the one
  /// already declared, else a new plain channel (an array over the observed array's index range
  /// when the channel is indexed). A name declared as anything but a channel or an array of
  /// channels is refused with std::runtime_error.
  VEXA::symbol_t declareObserverChannel(const VEXA::expression_t &sync, const std::string &name);
  /// The flag, or !flag when `wanted` is false; "Unresolved symbol" for an unknown name.
  VEXA::expression_t makeFlagTest(const std::string &name, bool wanted);
  VEXA::expression_t andFlagTest(const VEXA::expression_t &e, const std::string &name, bool wanted);
  /// name = true or name = false; "Unresolved symbol" for an unknown name.
  VEXA::expression_t makeFlagAssignment(const std::string &name, bool value);
  VEXA::expression_t appendFlagAssignment(const VEXA::expression_t &u, const std::string &name,
                                          bool value);

  // --- Template copying. ------------------------------------------------------------------------

  /// Opens a new timed-automaton template `name` with the source's parameters (shared), local
  /// variables (shared) and functions (declared afresh from their printed text). The template
  /// stays open for the caller, who closes it with procEnd.
  void beginTemplateCopy(VEXA::template_t &source, const std::string &name);
  /// A closed copy of the source named `processName` + "Template": the same locations with their
  /// kinds and invariants, and one edge per edge with its selections, guard, update and
  /// synchronisation re-bound to the copy. Rates and probability weights are not copied. A
  /// template with branch points is refused with std::runtime_error before anything changes.
  /// Requires that no template is open.
  VEXA::template_t *copyTemplate(VEXA::template_t &source, const std::string &processName);

  // The members are declared in this order so that destruction releases the disjuncts, the
  // regions, the names (last first), the process ids, the compiled system and the cuts, in this
  // order, before the builder part.

  /// Observer location number of each unfolded cut.
  std::map<VEXA::lsc_cut_t, std::int32_t, CutOrder> cuts;
  /// Compiler of the model before translation; evaluates template arguments.
  Compiler *compiler;
  /// The scenario instance that the query names; its template is the chart.
  VEXA::instance_t *scenarioInstance;
  /// The observer instance, once it is declared.
  VEXA::instance_t *observer = nullptr;
  /// The compiled model before translation.
  SystemRef system;
  /// Number of each process by process name, from 1 in process-list order.
  std::map<std::string, std::int32_t> processIds;
  std::string observerTemplateName = "obsTATemplate";
  std::string srcName = "src";
  std::string dstName = "dst";
  std::string nxtCmtName = "nxtCmt";
  std::string mayFireName = "mayFire";
  std::string suffix = "_o";
  std::int32_t minLocation = -1;
  std::int32_t maxLocation = -1;
  std::int32_t errLocation = -1;
  /// Every region of the chart.
  std::vector<VEXA::lsc_region_t> regions;
  /// Output of negateIntoDisjuncts; cleared by its users before each call.
  std::vector<VEXA::expression_t> disjuncts;

private:
  /// The negation of `c` as a list of conjunctions whose disjunction it is.
  std::vector<VEXA::expression_t> negationTerms(const VEXA::expression_t &c);
  /// The symbol of `name` in the builder's scope; "Unresolved symbol" when there is none.
  VEXA::symbol_t require(const std::string &name) const;
};

/// The translator that the model checker builds and runs for a scenario query.
class Composer : public Translator {
public:
  using Translator::Translator;
  ~Composer() override;
};
