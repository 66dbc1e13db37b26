#include "server/symbolic_simulation.h"

#include <exception>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "checker/deadlock_expr.h"
#include "dbm/federation.h"
#include "exploration/connectable_collection.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/error_records.h"
#include "server/protocol_error.h"
#include "server/symbolic_state_text.h"
#include "server/wire.h"
#include "vexa/system.h"

namespace server {
namespace {

/// A state of the pool holding `state`'s discrete part and `zone` alone; the caller owns it.
SymbolicState *restrictedTo(const SymbolicState &state, const dbm::zone_t &zone) {
  SymbolicState *copy = state.cloneDiscrete();
  copy->getZone().assignZone(zone);
  return copy;
}

/// Writes `state` restricted to `zone`.
void writeRestricted(const StateOutput &output, const SymbolicState &state,
                     const dbm::zone_t &zone) {
  SymbolicState *copy = restrictedTo(state, zone);
  try {
    writeSymbolicState(output.wire, *copy, output.zoneFormat);
  } catch (...) {
    copy->recycle();
    throw;
  }
  copy->recycle();
}

/// Gives a state back to its pool at the end of a scope.
struct Recycler {
  SymbolicState *state;
  ~Recycler() { state->recycle(); }
};

/// Writes `source` with each zone of its federation alone, as the state text holds one zone.
void writeEachZone(const StateOutput &output, const SymbolicState &source, Transition transition,
                   const char *kind) {
  const dbm::fed_t zones = source.getZone();
  for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
    output.wire.write(kind);
    writeRestricted(output, source, node->zone);
    writeTransitionLine(output.wire, transition);
  }
}

/// Finishes every member when the scope ends; while an exception is on its way out, a second
/// failure of `finish` is dropped so that the first one reaches the caller.
class FinishMembers {
public:
  explicit FinishMembers(pipeline::ConnectableCollection &members) : members_(members) {}
  ~FinishMembers() noexcept(false) {
    if (std::uncaught_exceptions() > exceptions_) {
      try {
        members_.finish();
      } catch (...) {
      }
    } else {
      members_.finish();
    }
  }
  FinishMembers(const FinishMembers &) = delete;
  FinishMembers &operator=(const FinishMembers &) = delete;

private:
  pipeline::ConnectableCollection &members_;
  int exceptions_ = std::uncaught_exceptions();
};

/// Writes the item of a fault met while listing: "3" and the error record of the range
/// [start, end) of the model, with the fault's message and context.
void writeFault(Wire &wire, const VEXA::TimedAutomataSystem &model, std::string_view modelText,
                std::int32_t start, std::int32_t end, const std::string &message,
                const std::string &context) {
  VEXA::error_t record;
  record.start = model.findPosition(static_cast<std::uint32_t>(start));
  record.end = model.findPosition(static_cast<std::uint32_t>(end));
  record.startPosition = static_cast<std::uint32_t>(start);
  record.endPosition = static_cast<std::uint32_t>(end);
  record.message = message;
  record.context = context;
  wire.write("3\n");
  writeErrorRecord(wire, record, modelText);
}

/// Takes a typed stage from the registry into `members`; null when the registry has none.
template <typename T>
T *addStage(pipeline::ConnectableCollection &members, FilterConfiguration &registry,
            const char *name) {
  return members.add(registry.getFilterAs<T>(name));
}

} // namespace

void writeTransitionLine(Wire &wire, Transition transition) {
  WireStream line(wire, false);
  Edge::writeTransition(line, transition.edges());
  line << "\n.\n";
  line.flush();
}

SourceFilter::SourceFilter(System &system) : recordedSource_(system.newSymbolicState()) {
  recordedSource_->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));
}

SourceFilter::~SourceFilter() { recordedSource_->recycle(); }

bool SourceFilter::put(Successor *item) {
  if (item == nullptr)
    return next->put(nullptr);
  SymbolicState *incoming = item->state;
  Recycler recycle{incoming};
  bool accepted = false;
  // The zones are walked on a copy of the federation, so that nothing a stage does to the
  // incoming state can change the walk.
  const dbm::fed_t zones = incoming->getZone();
  for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
    item->state = restrictedTo(*incoming, node->zone);
    recordedSource_->getZone().setEmpty();
    accepted = next->put(item) || accepted;
  }
  item->state = incoming;
  return accepted;
}

bool RefusalFilter::put(Successor *item) {
  if (item == nullptr)
    return next->put(nullptr);
  // The successor stage has just recorded this item's source; a broadcast grouped until the
  // end of the state's transitions comes here at that end, each piece with its own source.
  const Transition transition = item->transition;
  if (next->put(item))
    return true;
  const SymbolicState &source = *source_.recordedSource();
  if (!source.getZone().isEmpty())
    writeEachZone(output_, source, transition, "2\n");
  return false;
}

bool PrintTransitionSink::put(Successor *item) {
  if (item == nullptr)
    return true;
  Recycler recycle{item->state};
  const SymbolicState &source = *source_.recordedSource();
  const dbm::fed_t sources = source.getZone();
  if (sources.size() <= 1) {
    const dbm::fed_t zones = item->state->getZone();
    for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next)
      writeKindZero(source, item->transition, *item->state, node->zone);
    return true;
  }
  // A source of several zones (a broadcast sent alone before and after its receivers' window):
  // a state text holds one zone, so each source zone is written with the part of the successor
  // that the transition leads to from it.
  Edge *const *edges = item->transition.edges();
  for (const dbm::ZoneNode *from = sources.head(); from != nullptr; from = from->next) {
    SymbolicState *part = restrictedTo(source, from->zone);
    Recycler recyclePart{part};
    SymbolicState *reached = restrictedTo(source, from->zone);
    Recycler recycleReached{reached};
    for (Edge *const *edge = edges; *edge != nullptr; ++edge)
      reached->setLocation(static_cast<std::uint32_t>((*edge)->getProcess()->getIndex()),
                           (*edge)->getTarget());
    reached->getSystem()->applyUpdates(reached, edges);
    if (!reached->isUrgentOrCommitted(-1) && !reached->hasUrgentSynchronisation(-1, nullptr))
      reached->delay();
    reached->getZone().intersectWith(item->state->getZone());
    const dbm::fed_t zones = reached->getZone();
    if (zones.isEmpty()) {
      // From this zone the transition leads nowhere the invariants allow: refused, as a source
      // zone of its own would have been.
      output_.wire.write("2\n");
      writeSymbolicState(output_.wire, *part, output_.zoneFormat);
      writeTransitionLine(output_.wire, item->transition);
      continue;
    }
    for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next)
      writeKindZero(*part, item->transition, *item->state, node->zone);
  }
  return true;
}

void PrintTransitionSink::writeKindZero(const SymbolicState &source, Transition transition,
                                        const SymbolicState &successor,
                                        const dbm::zone_t &zone) const {
  output_.wire.write("0\n");
  writeSymbolicState(output_.wire, source, output_.zoneFormat);
  writeTransitionLine(output_.wire, transition);
  writeRestricted(output_, successor, zone);
}

SymbolicState *initialSymbolicState(System &system) {
  SymbolicState *state = nullptr;
  try {
    state = system.getInitialState(nullptr);
  } catch (const InitialStateUndefinedException &) {
    throw ProtocolError("$The_initial_state_is_not_defined");
  }
  try {
    if (!state->isUrgentOrCommitted(-1) && !state->hasUrgentSynchronisation(-1, nullptr))
      state->delay();
    if (!system.checkInvariants(state, nullptr))
      throw ProtocolError("$The_initial_state_is_not_defined");
  } catch (...) {
    state->recycle();
    throw;
  }
  return state;
}

void writeTransitions(const StateOutput &output, FilterConfiguration &registry, System &system,
                      const SymbolicState &state, const VEXA::TimedAutomataSystem &model,
                      std::string_view modelText) {
  try {
    {
      pipeline::ConnectableCollection members;
      auto *transitions = addStage<pipeline::Filter<SymbolicState, Successor>>(members, registry,
                                                                               "transition-filter");
      auto *successors =
          addStage<pipeline::Filter<Successor, Successor>>(members, registry, "successor-filter");
      auto *copies =
          addStage<pipeline::Filter<Successor, Successor>>(members, registry, "copy-filter");
      auto *delays =
          addStage<pipeline::Filter<Successor, Successor>>(members, registry, "delay-filter");
      auto *source = members.add(std::make_unique<SourceFilter>(system));
      auto *refusals = members.add(std::make_unique<RefusalFilter>(*source, output));
      auto *print = members.add(std::make_unique<PrintTransitionSink>(*source, output));
      // Without the copy stage every transition would carry the one state the transition stage
      // took over, and the source stage gives each state it receives back to the pool.
      if (transitions == nullptr || copies == nullptr)
        throw Bug("The registry has no transition or copy stage");

      // transition -> copy -> source -> successor -> refusals -> delay -> print, skipping
      // absent stages.
      pipeline::Sink<Successor> *tail = print;
      if (delays != nullptr) {
        delays->connect(tail);
        tail = delays;
      }
      refusals->connect(tail);
      tail = refusals;
      if (successors != nullptr) {
        successors->connect(tail);
        tail = successors;
      }
      source->connect(tail);
      tail = source;
      if (copies != nullptr) {
        copies->connect(tail);
        tail = copies;
      }
      transitions->connect(tail);

      members.setProperty(verifier::RECORD_SOURCE, source->recordedSource());
      members.setProperty(verifier::SYSTEM, &system);
      members.prepare();
      FinishMembers finish(members);
      // The transition stage takes the copy over: the copy stage hands it on with the last
      // transition, and the stages behind give it back to the pool.
      transitions->put(state.clone());
    }

    SymbolicState *deadlocked = state.clone();
    Recycler recycle{deadlocked};
    ExpressionRef deadlock(new DeadlockExpr(registry, SystemRef(&system)));
    if (deadlock->evaluate(deadlocked) != 0) {
      const dbm::fed_t zones = deadlocked->getZone();
      for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
        output.wire.write("1\n");
        writeRestricted(output, *deadlocked, node->zone);
      }
    }
  } catch (const CannotEvaluateExpression &failure) {
    const VEXA::position_t at = failure.getPosition();
    writeFault(output.wire, model, modelText, at.start, at.end, failure.what(),
               failure.getContext());
  } catch (const SuccessorException &failure) {
    // Too many broadcast receivers to combine: named by the channel.
    writeFault(output.wire, model, modelText, 0, VEXA::position_t::noEnd, failure.what(),
               failure.context());
  } catch (const RuntimeException &failure) {
    // A fault of the model met on the way that its code does not place (a clock rate other than
    // 0 or 1, conflicting rates): reported at the whole model, as an undefined initial state is.
    writeFault(output.wire, model, modelText, 0, VEXA::position_t::noEnd, failure.what(),
               std::string());
  }
}

} // namespace server
