// The observer's edges besides the chart's next steps: self-loops that absorb foreign
// communications on observed channels, exits for failing cold conditions, prechart resets, the
// "lpmin" loops of invariant mode, and the error location with the edges into it.
#include <algorithm>
#include <stdexcept>

#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "compiler/scenario_translator.h"
#include "vexa/kind.h"
#include "vexa/system.h"

using VEXA::expression_t;
using VEXA::lsc_cut_t;
using VEXA::lsc_region_t;
using VEXA::message_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

// A message end without a named instance line gives the empty string, so the lookups in
// `processIds` that are keyed by this name always have a key.
std::string lineName(const VEXA::instance_line_t *line) {
  return line == nullptr || line->uid.empty() ? std::string() : line->uid.getName();
}

/// The channel a synchronisation is on; empty for anything else.
expression_t channelOf(const expression_t &sync) {
  // For a label such as `c[2]!` this is the operand `c[2]`, without its direction.
  return sync.empty() || sync.getSize() == 0 ? expression_t() : sync[0];
}

// The constant 1 counts as no guard, just as `conjoin` drops it when it is the left operand.
bool isUnguarded(const expression_t &guard) {
  return guard.empty() || (guard.getKind() == VEXA::CONSTANT && guard.getValue() == 1);
}

} // namespace

// ---- foreign communications ----

bool Translator::containsChannel(const std::deque<expression_t> &list,
                                 const expression_t &sync) const {
  // Channels are compared by their printed text and the direction is ignored, so `c!` and `c?`
  // count as the same entry.
  const std::string channel = channelOf(sync).toString();
  return std::any_of(list.begin(), list.end(),
                     [&](const expression_t &s) { return channelOf(s).toString() == channel; });
}

// Gathers the synchronisations of the model's processes, one per distinct channel and in the order
// met. Of several edges on one channel only the first one's label is kept, whichever its
// direction.
std::deque<expression_t> Translator::collectSynchronisations() {
  std::deque<expression_t> syncs;
  // Ranges are read through the compiler's analyser, or one of our own over the global scope
  // while the compile has not made one.
  ExpressionAnalyserRef ownAnalyser;
  ExpressionAnalyser *analyser = compiler->getAnalyser();
  if (analyser == nullptr) {
    // The owning reference is declared outside this branch because `analyser` is a plain pointer
    // that is still used in the loops below.
    ownAnalyser = ExpressionAnalyserRef(new ExpressionAnalyser(compiler));
    ownAnalyser->setScope(compiler->getRootScope());
    analyser = ownAnalyser.get();
  }
  for (const VEXA::instance_t &process : model().getProcesses()) {
    if (process.templ == nullptr) {
      continue;
    }
    for (const VEXA::edge_t &edge : process.templ->edges) {
      if (edge.sync.empty()) {
        continue;
      }
      // Labels are instantiated per process since processes may share a template: `c[id]` is
      // `c[1]` for one process and `c[2]` for another.
      const expression_t s = instantiate(edge.sync, process);
      const expression_t channel = channelOf(s);
      // An index that still has a range type after instantiation, such as a select binding, stands
      // for several channels. It is unrolled over its inclusive range: an index in 0..2 yields
      // `c[0]`, `c[1]` and `c[2]`.
      if (channel.getKind() == VEXA::ARRAY && channel[1].getType().is(VEXA::RANGE)) {
        const VEXA::range_t values = analyser->getRange(channel[1]);
        for (std::int64_t v = values.lower; v <= values.upper; ++v) {
          expression_t element = s.deepClone();
          // `element[0]` is the channel and `element[0][1]` its index. The write goes to a deep
          // clone, so `s` keeps its ranged index for the next value.
          element[0][1] = makeConstant(static_cast<std::int32_t>(v));
          if (!containsChannel(syncs, element)) {
            syncs.push_back(element);
          }
        }
      } else if (!containsChannel(syncs, s)) {
        syncs.push_back(s);
      }
    }
  }
  return syncs;
}

// Pairs are compared by process number, the same numbers that `makeMessageGuard` tests; a second
// message with an equal pair would only repeat a conjunct in the loop guard.
bool Translator::isNewSenderReceiverPair(const message_t &m,
                                         const std::vector<const message_t *> &list) {
  for (const message_t *x : list) {
    if (processIds[lineName(x->src)] == processIds[lineName(m.src)] &&
        processIds[lineName(x->dst)] == processIds[lineName(m.dst)]) {
      return false;
    }
  }
  return true;
}

// For each observed channel, adds a self-loop to every non-committed location that takes
// communications whose sender and receiver match no chart message on that channel.
void Translator::addForeignMessageLoops() {
  for (const expression_t &s : collectSynchronisations()) {
    const expression_t channel = channelOf(s);
    if (!isObservedChannel(channel)) {
      continue;
    }
    const std::string text = channel.toString();
    std::vector<const message_t *> messages;
    for (const message_t &m : chart().messages) {
      if (channelOf(instantiate(m.label, *scenarioInstance)).toString() == text &&
          isNewSenderReceiverPair(m, messages)) {
        messages.push_back(&m);
      }
    }
    expression_t guard;
    expression_t reset;
    if (!messages.empty()) {
      for (const message_t *m : messages) {
        // Each known pair is excluded in turn. With messages 1 to 2 and 3 to 2 the guard is `!(src
        // == 1 && dst == 2) && !(src == 3 && dst == 2)`, reading src and dst as the two id
        // variables. With no matching message the guard stays empty and the loop takes everything
        // on the channel.
        guard = conjoin(guard, expression_t::createUnary(VEXA::NOT, makeMessageGuard(*m),
                                                         position_t(), type_t()));
      }
      reset = makeIdReset();
    }
    // The locations of the unfolding; the committed ones are left at once and absorb nothing.
    std::vector<std::string> names;
    for (const VEXA::location_t &l : currentTemplate->locations) {
      if (!l.uid.getType().is(VEXA::COMMITTED)) {
        names.push_back(l.uid.getName());
      }
    }
    for (const std::string &name : names) {
      beginEdge(name, name);
      if (currentEdge != nullptr) {
        currentEdge->sync = expression_t::createSync(channel, VEXA::SYNC_QUE, position_t());
        currentEdge->guard = guard;
        currentEdge->assign = reset;
      }
      endEdge();
    }
  }
}

// ---- cold conditions and prechart resets ----

void Translator::addColdConditionExits() {
  for (const auto &[cut, location] : cuts) {
    const std::string from = locationName(location);
    for (const lsc_region_t &r : enabledRegions(cut)) {
      if (!r.hasCondition() || r.condition->isHot) {
        continue;
      }
      // `negateIntoDisjuncts` appends to this shared member, so terms left by an earlier condition
      // would otherwise become edges here too.
      disjuncts.clear();
      negateIntoDisjuncts(r.condition->label, true);
      const std::vector<expression_t> terms = disjuncts;
      // A guard holds one disjunct, so each gets its own edge: negating `x <= 5 && y > 2` gives
      // one edge for `x > 5` and one for `y <= 2`.
      for (const expression_t &d : terms) {
        beginEdge(from, initialLocationName());
        if (currentEdge != nullptr) {
          expression_t guard = d;
          if (r.hasMessage()) {
            // When the region also has a message, the exit synchronises on it and is limited to
            // its sender and receiver; the ids are then cleared so that they do not linger for the
            // next communication.
            guard = conjoin(d, makeMessageGuard(*r.message));
            currentEdge->assign = makeIdReset();
            currentEdge->sync = r.message->label;
          }
          // The condition was written in the chart's scope; rebinding makes its names refer to the
          // symbols visible from the observer's own frame.
          currentEdge->guard = rebind(guard, currentTemplate->frame);
        }
        endEdge();
      }
    }
  }
}

void Translator::addPrechartResets() {
  for (const auto &[cut, location] : cuts) {
    if (cut.regions.empty()) {
      continue;
    }
    const std::vector<lsc_region_t> enabled = enabledRegions(cut);
    // The first enabled region decides for the whole cut whether it still lies in the prechart.
    if (enabled.empty() || !cut.isInPrechart(enabled.front())) {
      continue;
    }
    const std::string from = locationName(location);
    for (const message_t &m : chart().messages) {
      // Messages are matched by number, so one with the same label as an expected message but
      // another number still gets a reset edge.
      const bool expected = std::any_of(enabled.begin(), enabled.end(), [&](const lsc_region_t &r) {
        return r.message->nr == m.nr;
      });
      if (expected) {
        continue;
      }
      beginEdge(from, "lpmin");
      addMessageLabels(m, true, true);
      endEdge();
    }
  }
}

// ---- invariant mode ----

bool Translator::hasEdge(const std::string &from, const std::string &to, const expression_t &sync) {
  const VEXA::symbol_t source = require(from);
  const VEXA::symbol_t target = require(to);
  for (const VEXA::edge_t &e : currentTemplate->edges) {
    if (e.src == nullptr || e.dst == nullptr || !(e.src->uid == source) ||
        !(e.dst->uid == target)) {
      continue;
    }
    if (sync.empty()) {
      return true;
    }
    if (!e.sync.empty() && e.sync.equal(sync) && isUnguarded(e.guard)) {
      return true;
    }
  }
  return false;
}

void Translator::removeGuardedEdges(const std::string &from, const std::string &to,
                                    const expression_t &sync) {
  const VEXA::symbol_t source = require(from);
  const VEXA::symbol_t target = require(to);
  std::deque<VEXA::edge_t> &edges = currentTemplate->edges;
  const auto doomed = [&](const VEXA::edge_t &e) {
    return e.src != nullptr && e.dst != nullptr && e.src->uid == source && e.dst->uid == target &&
           !e.sync.empty() && e.sync.equal(sync) && !isUnguarded(e.guard);
  };
  edges.erase(std::remove_if(edges.begin(), edges.end(), doomed), edges.end());
  // Erasing moves edges: no pointer into the list may outlive this.
  currentEdge = nullptr;
}

// Gives "lpmin" one unguarded self-loop per message label. The `hasEdge` test stops a second
// region with an equal label from adding it again.
void Translator::addInvariantLoops() {
  for (const lsc_region_t &r : regions) {
    if (!r.hasMessage()) {
      continue;
    }
    const message_t &m = *r.message;
    if (hasEdge("lpmin", "lpmin", m.label)) {
      continue;
    }
    beginEdge("lpmin", "lpmin");
    addMessageLabels(m, false, true);
    endEdge();
    // An unguarded loop already covers whatever a guarded one with the same label would take, so
    // the guarded ones are dropped; the new loop stays because it has no guard.
    removeGuardedEdges("lpmin", "lpmin", instantiate(m.label, *scenarioInstance));
  }
}

// ---- the error location ----

void Translator::addErrorEdges() {
  build([&] { procState("Err", false, false); });
  // Read straight after the location is added, while "Err" is still the last entry.
  errLocation = static_cast<std::int32_t>(currentTemplate->locations.size()) - 1;
  build([&] { procStateCommit("Err"); });
  for (const auto &[cut, location] : cuts) {
    if (location == maxLocation) {
      continue;
    }
    const std::vector<lsc_region_t> enabled = enabledRegions(cut);
    if (!enabled.empty() && cut.isInPrechart(enabled.front())) {
      continue; // the prechart phase: deviations restart, they are no errors
    }
    const std::string from = locationName(location);
    for (const lsc_region_t &r : regions) {
      // An enabled region's message is allowed next; any other region's message arriving at this
      // cut is a violation and leads to "Err".
      const bool isEnabled = std::any_of(enabled.begin(), enabled.end(),
                                         [&](const lsc_region_t &e) { return e.nr == r.nr; });
      if (!r.hasMessage() || isEnabled) {
        continue;
      }
      beginEdge(from, "Err");
      addMessageLabels(*r.message, true, false);
      endEdge();
    }
    for (const lsc_region_t &r : enabled) {
      if (!r.hasCondition() || !r.condition->isHot) {
        continue;
      }
      // As for cold conditions, the buffer is emptied first and each disjunct gets an edge, but a
      // failing hot condition leads to "Err" and the ids are not reset.
      disjuncts.clear();
      negateIntoDisjuncts(r.condition->label, true);
      const std::vector<expression_t> terms = disjuncts;
      for (const expression_t &d : terms) {
        beginEdge(from, "Err");
        if (currentEdge != nullptr) {
          expression_t guard = d;
          if (r.hasMessage()) {
            guard = conjoin(d, makeMessageGuard(*r.message));
            currentEdge->sync = r.message->label;
          }
          currentEdge->guard = rebind(guard, currentTemplate->frame);
        }
        endEdge();
      }
    }
  }
}
