#include "smc/concrete_listing.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "base/exceptions.h"
#include "dbm/federation.h"
#include "exploration/connectable_collection.h"
#include "exploration/filter_configuration.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "exploration/successor_filter.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "smc/carried_values.h"
#include "smc/pooled_state.h"

namespace concrete {
namespace {

/// Whether time may not pass in a symbolic state: an urgent or committed location, or an
/// urgent synchronisation.
bool forbidsDelay(SymbolicState &state) {
  return state.isUrgentOrCommitted(-1) || state.hasUrgentSynchronisation(-1, nullptr);
}

/// Between the copy stage and the successor stage of a concrete listing: empties the recorded
/// source before each transition, and lists a transition whose updates only a concrete state can
/// run (a spawn, an exit, a clock's value read; an integer made from doubles, which the sink
/// finds) without a successor instead of failing the whole listing. The successor stage tells it of
/// such updates where it meets them, also in the pieces of a broadcast that it computes only once
/// the listing ends, so that neither those pieces nor the broadcasts grouped beside them are lost.
class ListingGuard : public pipeline::AbstractFilter<Successor, Successor>, public UpdateFailures {
public:
  /// A transition that `select` (borrowed; empty for none) refuses goes no further.
  ListingGuard(SymbolicState &recorded, const ListingVisitor &visit, const ListingSelection &select)
      : recorded_(recorded), visit_(visit), select_(select) {}

  bool updatesFailed(Transition transition) override {
    visit_(ListedTransition{transition, &recorded_, nullptr, false});
    return true;
  }

  bool put(Successor *item) override {
    if (item == nullptr)
      return next->put(nullptr);
    const Transition transition = item->transition;
    if (select_ && !select_(*item->state, transition.edges())) {
      item->state->recycle();
      return false;
    }
    recorded_.getZone().setEmpty();
    try {
      return next->put(item);
    } catch (const CannotEvaluateExpression &) {
      // Nothing recorded: the guards themselves could not be evaluated, which the front end
      // must hear of. A broadcast grouped for later records nothing and cannot fail here.
      if (recorded_.getZone().isEmpty())
        throw;
      visit_(ListedTransition{transition, &recorded_, nullptr, false});
      return false;
    }
  }

private:
  SymbolicState &recorded_;
  const ListingVisitor &visit_;
  const ListingSelection &select_;
};

/// The end of a concrete listing: lets time pass on each successor unless its locations forbid
/// it, tests its invariants and hands it to the visitor with the recorded source, then gives it
/// back to the pool.
class ListingSink : public pipeline::Sink<Successor> {
public:
  ListingSink(SymbolicState &recorded, const ListingVisitor &visit)
      : recorded_(recorded), visit_(visit) {}

  bool put(Successor *item) override {
    if (item == nullptr || item->state == nullptr)
      return true;
    PooledState successor(item->state);
    SymbolicState &state = *successor.state;
    if (state.usedUnknownDoubles()) {
      // The updates compared doubles, which the symbolic state does not compute: what they made
      // of the comparison (an integer, a branch taken), and the invariants that bound it, are
      // known on the concrete state alone, where such a transition is measured as one whose
      // updates fail here.
      visit_(ListedTransition{item->transition, &recorded_, nullptr, false});
      return false;
    }
    if (!unwritableRate(*state.getSystem(), state).empty()) {
      // A successor that no concrete text can carry is reached nowhere the step could reply.
      visit_(ListedTransition{item->transition, &recorded_, &state, false});
      return false;
    }
    if (!forbidsDelay(state))
      state.delay();
    const bool reached = state.getSystem()->checkInvariants(&state, nullptr);
    visit_(ListedTransition{item->transition, &recorded_, &state, reached});
    return reached;
  }

private:
  SymbolicState &recorded_;
  const ListingVisitor &visit_;
};

} // namespace

SymbolicState *symbolicCopy(System &system, ConcreteState &state) {
  PooledState symbolic(system.newSymbolicState());
  for (std::int32_t p = 0; p < symbolic.state->getSlotCount(); ++p)
    symbolic.state->setLocation(static_cast<std::uint32_t>(p), nullptr);
  symbolic.state->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));
  state.copyToSymbolic(*symbolic.state);
  symbolic.state->setLoopMark(0);
  symbolic.state->setTraceIndex(-1);
  if (!system.checkInvariants(symbolic.state, nullptr) ||
      !symbolic.state->getZone().containsValuation(
          state.getClockValuation().values.data(),
          static_cast<std::uint32_t>(system.getClockCount())))
    return nullptr;
  return std::exchange(symbolic.state, nullptr);
}

void listTransitions(System &system, FilterConfiguration &registry, SymbolicState *state,
                     bool priorities, const ListingVisitor &visit, const ListingSelection &select) {
  PooledState start(state);
  // A state text carries no meta values: whatever lists a state's moves starts from the declared
  // ones, as the step that takes one of them does.
  system.resetSharedValues();
  PooledState recorded(system.newSymbolicState());
  recorded.state->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));

  pipeline::ConnectableCollection members;
  auto *transitions = members.add(
      registry.getFilterAs<pipeline::Filter<SymbolicState, Successor>>("transition-filter"));
  pipeline::Filter<Successor, Successor> *copies = nullptr;
  if (priorities)
    copies =
        members.add(registry.getFilterAs<pipeline::Filter<Successor, Successor>>("copy-filter"));
  else
    copies = members.add(std::make_unique<LazyCopyFilter>());
  auto *successors =
      members.add(registry.getFilterAs<pipeline::Filter<Successor, Successor>>("successor-filter"));
  auto *guard = members.add(std::make_unique<ListingGuard>(*recorded.state, visit, select));
  auto *sink = members.add(std::make_unique<ListingSink>(*recorded.state, visit));
  // Without the copy stage every transition would carry the one state the transition stage
  // took over; without the successor stage nothing records the source of a transition.
  if (transitions == nullptr || copies == nullptr || successors == nullptr)
    throw Bug("The registry has no transition, copy or successor stage");

  if (auto *stage = dynamic_cast<SuccessorFilter *>(successors))
    stage->setUpdateFailures(guard);
  // transition -> copy -> guard -> successor -> sink
  successors->connect(sink);
  guard->connect(successors);
  copies->connect(guard);
  transitions->connect(copies);

  members.setProperty(verifier::RECORD_SOURCE, recorded.state);
  members.setProperty(verifier::SYSTEM, &system);
  members.prepare();
  try {
    // The transition stage takes the state over; the stages behind give it back.
    transitions->put(std::exchange(start.state, nullptr));
  } catch (...) {
    try {
      members.finish();
    } catch (...) {
    }
    throw;
  }
  members.finish();
}

} // namespace concrete
