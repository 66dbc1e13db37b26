#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "compiler/scenario_origins.h"
#include "model/system.h"
#include "vexa/builders/system_builder.h"
#include "vexa/exceptions.h"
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

  /// The whole translation, once per object: the observer is built, observed sends are split,
  /// the observer listens on its own channels, committed locations and sender and receiver
  /// numbers are reported, and the observer becomes the model's last process (priority level
  /// 0), under the name the model's `observerName` holds. Failures are std::runtime_error; what
  /// the model received until then stays in it.
  void translate();
  /// Where the translated model's processes and edges come from; complete after `translate`.
  const ScenarioOrigins &getOrigins() const { return origins; }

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
  /// else the empty expression. A clock condition built otherwise than from comparisons by &&,
  /// ||, ! and quantifiers over ranges cannot be negated: std::runtime_error.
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

  // --- Chart unfolding. ------------------------------------------------------------------------

  /// Builds the observer's initial location and one location per cut of the chart with the
  /// edges that observe the chart's next steps, depth first from the empty cut, then the bare
  /// edge from "lmax" back to the initial location and the commit of "lmax". Requires the
  /// observer template to be open. A chart with a region that no instance line involves is
  /// refused with std::runtime_error before anything is added (the region could never be
  /// observed, so the full cut would never be reached).
  void unfoldChart();
  /// The recursive step from `cut`, which is extended and restored before returning. "Source
  /// not found" when the cut has no location yet.
  void unfoldCut(VEXA::lsc_cut_t &cut);
  /// The regions that may be observed next after `cut`: the first pending region of each line
  /// that no line has a pending region before, prechart regions first, silent ones (without a
  /// message) before messages.
  std::vector<VEXA::lsc_region_t> enabledRegions(const VEXA::lsc_cut_t &cut) const;
  /// "lpmin" when the chart has a prechart, else "lmin".
  std::string initialLocationName() const;
  /// The name of observer location `number`: the initial, "lmin", "lmax", "Err", else "id"N.
  std::string locationName(std::int32_t number) const;
  /// The name of the next location of the open template, whose number goes to `number`; a
  /// maximal one becomes `maxLocation` ("lmax"), one that ends the prechart `minLocation`.
  std::string newLocationName(bool atPrechartEnd, bool maximal, std::int32_t &number);
  /// Commits the source location when the region taken is the first enabled one and silent:
  /// the observer then takes it at once.
  void commitSource(const VEXA::lsc_region_t &taken, std::int32_t source,
                    const std::vector<VEXA::lsc_region_t> &enabled);
  /// Labels the current edge with the region's condition, update and message (the message's
  /// labels re-bound to the observer template).
  void addRegionLabels(const VEXA::lsc_region_t &region);

  // --- Observer completion edges. ---------------------------------------------------------------

  /// Self-loops on every non-committed location that absorb communications on observed channels
  /// between pairs of processes that no chart message names.
  void addForeignMessageLoops();
  /// The synchronisations of the model's processes, instantiated, one per printed channel; an
  /// element of a channel array indexed by a range-typed expression stands for every element of
  /// that range. Range failures propagate.
  std::deque<VEXA::expression_t> collectSynchronisations();
  /// True when a synchronisation of the list is on the channel that `sync` prints.
  bool containsChannel(const std::deque<VEXA::expression_t> &list,
                       const VEXA::expression_t &sync) const;
  /// False when a message of the list has the same sender and receiver ids as `m`.
  bool isNewSenderReceiverPair(const VEXA::message_t &m,
                               const std::vector<const VEXA::message_t *> &list);
  /// Edges back to the initial location for every way a cold condition can fail.
  void addColdConditionExits();
  /// Edges back to "lpmin" for chart messages that come out of order during the prechart.
  void addPrechartResets();
  /// Unguarded "lpmin" self-loops on every chart message (invariant mode), replacing the
  /// guarded ones on the same synchronisation.
  void addInvariantLoops();
  /// Whether an edge joins the two named locations of the open template: any edge when `sync`
  /// is empty, else an unguarded one on an equal synchronisation. "Unresolved symbol" for an
  /// unknown name.
  bool hasEdge(const std::string &from, const std::string &to, const VEXA::expression_t &sync);
  /// Erases the guarded edges between the two named locations on an equal synchronisation.
  void removeGuardedEdges(const std::string &from, const std::string &to,
                          const VEXA::expression_t &sync);
  /// The committed location "Err" and the edges into it for main-chart messages out of order
  /// and failing hot conditions.
  void addErrorEdges();

  // --- Observer construction and model preparation. ----------------------------------------------

  /// Prepares the model and builds the closed observer template and its declared instance
  /// (left in `observer`, not yet a process of the model).
  void buildObserver();
  /// Id variables, instance-line check, process-set expansion, process ids, regions and a
  /// template of its own for every process whose template is shared.
  void prepareModel();
  /// Declares the global id variable `name` (`srcName` or `dstName`, which first gets "_o"
  /// appended while it resolves) as an int in [-32767, 32767].
  void declareIdVariable(std::string &name);
  /// Every instance line must name a static process of the compiled system; a line written
  /// with arguments takes the process name it stands for. "$No_such_TA_process: %1%" otherwise.
  void checkInstanceLines();
  /// Replaces the process sets of the model by one named process per compiled member.
  void expandProcessSets();
  /// The parameter symbols with int constants of a compiled process's bindings, resolved in
  /// the builder's scope. "Unresolved symbol", or "Error in Translator::getMapping()." for an
  /// argument that is not a decimal integer.
  std::map<VEXA::symbol_t, VEXA::expression_t>
  getMapping(const std::vector<std::pair<std::string, std::string>> &bindings);
  /// Declares an instance of the template with the mapping's arguments (in mapping order, which
  /// is parameter declaration order) and returns its record with `unbound` set.
  VEXA::instance_t *declareInstance(std::string name, std::string templateName,
                                    std::uint32_t arguments,
                                    const std::map<VEXA::symbol_t, VEXA::expression_t> &mapping,
                                    std::uint32_t unbound);
  /// True when at least two processes of the model have the template.
  bool isTemplateShared(const VEXA::template_t *templ) const;

  // --- Instrumentation of the model. -------------------------------------------------------------

  /// Replaces every send on an observed channel (outside the observer and scenario templates)
  /// by two edges through a new committed location "o_id"N: the first does what the send did
  /// and closes the global lock `mayFireName` (declared here, initially true), the second sends
  /// on the observer channel and opens the lock again. A split send with a selection is refused
  /// with std::runtime_error before any edge changes: its selected names would lose their scope.
  void splitObservedSends();
  /// Erases the first edge of `templ` numbered `number`; nothing when there is none.
  void removeEdge(VEXA::template_t &templ, std::int32_t number);
  /// The observer synchronises on the observer channels instead of the model's channels.
  void renameObserverChannels();
  /// Declares the flag `nxtCmtName` (initially false), set by every observer edge into a
  /// committed location and cleared by those out of one; observed sends from committed
  /// locations of the processes wait while it is set.
  void addCommittedFlag();
  /// Every observed communication of a process records the process's number in `srcName` (a
  /// send) or `dstName` (any other direction).
  void addSenderReceiverUpdates();
  /// Adds the observer instance named by the model's `observerName` as the model's last
  /// process and records its priority at the builder's level. "Unresolved symbol" when the name
  /// names no instance.
  void addObserverProcess();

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
  /// Filled by `translate`.
  ScenarioOrigins origins;
  /// Output of negateIntoDisjuncts; cleared by its users before each call.
  std::vector<VEXA::expression_t> disjuncts;

private:
  /// A deep copy of `e` whose names are looked up again in `frame` and its parents: an unknown
  /// name gets the empty symbol. The variables that a quantifier of `e` itself binds keep their
  /// symbols: they belong to no frame of a template.
  static VEXA::expression_t rebind(const VEXA::expression_t &e, const VEXA::frame_t &frame);
  /// The negation of `c` as a list of conjunctions whose disjunction it is.
  std::vector<VEXA::expression_t> negationTerms(const VEXA::expression_t &c);
  /// `c`, or its negation when `negated`, as a list of conjunctions whose disjunction it is.
  /// Over clocks, negations are pushed down to comparisons, a clock that differs from a bound
  /// is below or above it, and quantifiers that a guard cannot test are unrolled over their
  /// ranges; integer conditions keep their writing.
  std::vector<VEXA::expression_t> normalTerms(const VEXA::expression_t &c, bool negated);
  /// normalTerms of a condition that is no conjunction or disjunction.
  std::vector<VEXA::expression_t> atomTerms(const VEXA::expression_t &c, bool negated);
  /// The conjunction of each term of `left` with each term of `right`, typed `type`.
  std::vector<VEXA::expression_t> product(const std::vector<VEXA::expression_t> &left,
                                          const std::vector<VEXA::expression_t> &right,
                                          const VEXA::type_t &type);
  /// The symbol of `name` in the builder's scope; "Unresolved symbol" when there is none.
  VEXA::symbol_t require(const std::string &name) const;
  /// Runs a builder callback; a failure it throws goes to the model's error list, as the
  /// builder reports the others, and the translation goes on.
  template <class Callback> void build(const Callback &callback);
  /// Whether the edge synchronises on a channel the chart observes, read for `process`.
  bool isObservedFor(const VEXA::edge_t &edge, const VEXA::instance_t &process);
  /// Whether the edge synchronises on an observer channel (its name ends with `suffix`).
  bool isNotification(const VEXA::edge_t &edge) const;
  /// Opens an uncontrollable "SKIP" edge between two named locations of the open template.
  void beginEdge(const std::string &from, const std::string &to);
  void endEdge();
  /// The chart being translated.
  VEXA::template_t &chart() const { return *scenarioInstance->templ; }
};

template <class Callback> void Translator::build(const Callback &callback) {
  try {
    callback();
  } catch (const VEXA::TypeException &failure) {
    reportError(failure.what());
  }
}

/// The translator that the model checker builds and runs for a scenario query.
class Composer : public Translator {
public:
  using Translator::Translator;
  ~Composer() override;
};
