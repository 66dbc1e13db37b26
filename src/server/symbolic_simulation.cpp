#include "server/symbolic_simulation.h"

#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "checker/deadlock_expr.h"
#include "exploration/connectable_collection.h"
#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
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

/// Takes a typed stage from the registry into `members`; null when the registry has none.
template <typename T>
T *addStage(pipeline::ConnectableCollection &members, FilterConfiguration &registry,
            const char *name) {
  return members.add(registry.getFilterAs<T>(name));
}

} // namespace

void writeTransitionLine(Wire &wire, Transition transition) {
  std::ostringstream line;
  line << Transition::length(transition) - 1 << ' ';
  if (Edge *const *edges = transition.edges(); edges != nullptr) {
    for (Edge *const *edge = edges; *edge != nullptr; ++edge)
      (*edge)->writeIdentity(line);
  }
  line << "\n.\n";
  wire.write(line.str());
}

SourceFilter::SourceFilter(System &system, const StateOutput &output)
    : recordedSource_(system.newSymbolicState()), output_(output) {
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
    if (next->put(item)) {
      accepted = true;
    } else if (!recordedSource_->getZone().isEmpty()) {
      output_.wire.write("2\n");
      writeSymbolicState(output_.wire, *recordedSource_, output_.zoneFormat);
      writeTransitionLine(output_.wire, item->transition);
    }
  }
  item->state = incoming;
  return accepted;
}

bool PrintTransitionSink::put(Successor *item) {
  if (item == nullptr)
    return true;
  Recycler recycle{item->state};
  const dbm::fed_t zones = item->state->getZone();
  for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
    output_.wire.write("0\n");
    writeSymbolicState(output_.wire, *source_.recordedSource(), output_.zoneFormat);
    writeTransitionLine(output_.wire, item->transition);
    writeRestricted(output_, *item->state, node->zone);
  }
  return true;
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
      auto *source = members.add(std::make_unique<SourceFilter>(system, output));
      auto *print = members.add(std::make_unique<PrintTransitionSink>(*source, output));
      if (transitions == nullptr)
        throw Bug("The registry has no transition stage");

      // transition -> copy -> source -> successor -> delay -> print, skipping absent stages.
      pipeline::Sink<Successor> *tail = print;
      if (delays != nullptr) {
        delays->connect(tail);
        tail = delays;
      }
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
    VEXA::error_t record;
    record.start = model.findPosition(static_cast<std::uint32_t>(at.start));
    record.end = model.findPosition(static_cast<std::uint32_t>(at.end));
    record.startPosition = static_cast<std::uint32_t>(at.start);
    record.endPosition = static_cast<std::uint32_t>(at.end);
    record.message = failure.what();
    record.context = failure.getContext();
    output.wire.write("3\n");
    writeErrorRecord(output.wire, record, modelText);
  }
}

} // namespace server
