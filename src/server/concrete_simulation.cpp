#include "server/concrete_simulation.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"
#include "server/concrete_state_text.h"
#include "server/protocol_error.h"
#include "server/wire.h"
#include "smc/carried_values.h"
#include "smc/concrete_listing.h"
#include "smc/delay_window.h"
#include "smc/gantt_segments.h"
#include "smc/pooled_state.h"
#include "smc/state_offers.h"

namespace server {
namespace {

constexpr double kLargest = 1.7976931348623157e308;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
[[noreturn]] void violatesInvariant() { throw ProtocolError("$State_violates_invariant"); }

/// Whether the invariants hold on the valuation both as the concrete state tests them (with its
/// tolerance on weak bounds) and exactly, as the state text's window measures them, so that a
/// value a hair above a bound is refused instead of failing when the state is written.
bool invariantsHoldExactly(ConcreteState &state) {
  GuardCollector window(state);
  return invariantsHold(state, state) && invariantsHold(window, state);
}

/// The symbolic copy of `state` (`concrete::symbolicCopy`); "$State_violates_invariant" when its
/// invariants exclude the clock values.
SymbolicState *requireSymbolicCopy(System &system, ConcreteState &state) {
  SymbolicState *copy = concrete::symbolicCopy(system, state);
  if (copy == nullptr)
    violatesInvariant();
  return copy;
}

/// Appends the items of one listed transition of the simulated state, one per window of
/// `offers`: the controllability flag, the window of delays in which the transition can be
/// taken, the window in which it leads to a state that satisfies its invariants (0 to 0 or
/// empty when the source is `frozen`: time may not pass in it), 0, the edges' identities and a
/// "." line; the earliest first.
void writeListed(std::string &out, Transition transition, bool frozen,
                 const std::vector<concrete::Offer> &offers) {
  if (offers.empty())
    return;
  Edge *const *edges = transition.edges();
  std::ostringstream identities;
  identities << "0 ";
  Edge::writeTransition(identities, edges);
  identities << "\n.\n ";
  requireWhole(identities);
  const std::string control = Transition::allControllable(transition) ? "0 " : "1 ";

  // The items in the order of their windows, the earliest first.
  struct Item {
    double from;
    bool fromStrict;
    std::string text;
  };
  std::vector<Item> items;
  for (const concrete::Offer &offer : offers) {
    items.push_back({offer.guard.lower, offer.guard.lowerStrict, std::string()});
    std::string &text = items.back().text;
    text = control;
    writeBound(text, offer.guard.lower, offer.guard.lowerStrict);
    writeBound(text, offer.guard.upper, offer.guard.upperStrict);
    const DelayWindow &leads = offer.successor;
    if (!offer.leads) {
      writeBound(text, 0.0, true);
      writeBound(text, -1.0, false);
    } else if (frozen) {
      if (leads.lower == 0.0 && !leads.lowerStrict) {
        writeBound(text, 0.0, false);
        writeBound(text, 0.0, false);
      } else {
        writeBound(text, 0.0, true);
        writeBound(text, -1.0, false);
      }
    } else {
      writeBound(text, leads.lower, leads.lowerStrict);
      writeBound(text, leads.upper, leads.upperStrict);
    }
    text += identities.str();
  }
  std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
    return a.from < b.from || (a.from == b.from && !a.fromStrict && b.fromStrict);
  });
  for (const Item &item : items)
    out += item.text;
}

/// Whether the guards of `edges` hold at the clock values of `state`.
bool guardsHold(ConcreteState &state, Edge *const *edges) {
  for (Edge *const *edge = edges; *edge != nullptr; ++edge)
    if (!(*edge)->isEnabled(&state) || !(*edge)->applyGuard(&state))
      return false;
  return true;
}

/// Refuses a transition that `state` does not offer at its clock values, naming the first rule
/// it breaks: an edge that does not leave its process's current location, a guard that does not
/// hold, or a transition the listing of the state leaves out (priorities, committed locations,
/// incomplete synchronisations). A transition of the static processes is taken exactly where
/// the listing offers it, the listing's windows deciding at the bounds. The edges of dynamic
/// processes, which the symbolic listing does not see, and the moves of a state that cannot be
/// listed answer to their locations and guards only.
void requireOffered(System &system, FilterConfiguration &registry, ConcreteState &state,
                    Edge *const *edges) {
  bool dynamic = false;
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    const Process &process = *(*edge)->getProcess();
    // A spawned process by its template: its own name tells what it was compiled with, which
    // differs from server to server.
    const std::string &name = process.getIndex() < system.getProcessCount()
                                  ? process.getName()
                                  : process.getTemplateName();
    if (state.getLocation(static_cast<std::uint32_t>(process.getIndex())) != (*edge)->getSource())
      throw ProtocolError("Process %s is not in the source location of its edge", name.c_str());
    dynamic = dynamic || process.getIndex() >= system.getProcessCount();
  }
  if (dynamic) {
    if (!guardsHold(state, edges))
      throw ProtocolError("$State_does_not_satisfy_guards_of_transition");
    return;
  }

  const std::vector<const Edge *> wanted = concrete::edgeSet(edges);
  bool offered = false;
  bool withoutPriorities = false;
  try {
    offered = concrete::offeredNow(system, registry, state, requireSymbolicCopy(system, state),
                                   wanted, true);
    withoutPriorities = !offered && system.hasPriorities() &&
                        concrete::offeredNow(system, registry, state,
                                             requireSymbolicCopy(system, state), wanted, false);
  } catch (const CannotEvaluateExpression &) {
    // The state cannot be listed (guards over spawned processes, a fault of the model's code):
    // the move answers to its locations and guards, and the listing of its successor reports
    // what fails there.
    offered = guardsHold(state, edges);
  } catch (const RuntimeException &) {
    offered = guardsHold(state, edges);
  }
  if (offered)
    return;
  if (!guardsHold(state, edges))
    throw ProtocolError("$State_does_not_satisfy_guards_of_transition");
  if (withoutPriorities)
    throw ProtocolError("A transition of higher priority is enabled in this state");
  if (state.hasCommittedLocation()) {
    bool committed = false;
    for (Edge *const *edge = edges; *edge != nullptr; ++edge)
      committed = committed || (*edge)->getSource()->isCommitted();
    if (!committed)
      throw ProtocolError("A process in a committed location must take part in the transition");
  }
  throw ProtocolError("The edges are not a complete synchronisation in this state");
}

/// For the time of a request: the instances of dynamic templates compiled for it (for the
/// processes of its state text, for the spawns of its step) are the compiler's request instances,
/// kept for the requests that follow up to a bound. Declared before anything that holds them, so
/// that it ends after them.
class RequestInstances {
public:
  explicit RequestInstances(Compiler &compiler) : compiler_(compiler) {
    compiler.beginConcreteRequest();
  }
  RequestInstances(const RequestInstances &) = delete;
  RequestInstances &operator=(const RequestInstances &) = delete;
  ~RequestInstances() { compiler_.endConcreteRequest(); }

private:
  Compiler &compiler_;
};

} // namespace

void modelCodeAsProtocolError(const std::function<void()> &body) {
  try {
    body();
  } catch (const CannotEvaluateExpression &e) {
    throw ProtocolError("%s", e.what());
  } catch (const RuntimeException &e) {
    throw ProtocolError("%s", e.what());
  } catch (const CompileError &e) {
    throw ProtocolError("%s", e.what());
  }
}

void requireWhole(const std::ostringstream &text) {
  if (!text)
    throw std::bad_alloc();
}

void writeBound(std::string &out, double value, bool strict) {
  if (value == kSmallestNormal) {
    out += "-inf 1 ";
    return;
  }
  if (value >= kLargest) {
    out += "inf 1 ";
    return;
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.6f %d ", value, strict ? 1 : 0);
  out += text;
}

void writeBound(Wire &wire, double value, bool strict) {
  std::string text;
  writeBound(text, value, strict);
  wire.write(text);
}

// --- The commands -----------------------------------------------------------------------------

std::unique_ptr<ConcreteState> initialConcreteState(System &system) {
  try {
    std::unique_ptr<ConcreteState> state = system.getInitialConcreteState();
    GuardCollector window(*state);
    if (!invariantsHold(window, *state))
      throw ProtocolError("$The_initial_state_is_not_defined");
    return state;
  } catch (const InitialStateUndefinedException &) {
    throw ProtocolError("$The_initial_state_is_not_defined");
  } catch (const CannotEvaluateExpression &e) {
    throw ProtocolError("%s", e.what());
  }
}

void concreteGetSuccessor(Wire &wire, FilterConfiguration &registry, System &system,
                          Compiler &compiler) {
  const RequestInstances instances(compiler);
  ConcreteRequest request = readConcreteRequest(wire, system, compiler);
  std::unique_ptr<ConcreteState> state = std::move(request.state);
  const std::vector<Edge *> edges = std::move(request.edges);
  Transition transition = Transition::intern(edges.data());

  modelCodeAsProtocolError([&] {
    system.resetSharedValues();
    requireWritableRates(system, *state);
    if (!invariantsHoldExactly(*state))
      violatesInvariant();
    if (edges.front() != nullptr)
      requireOffered(system, registry, *state, edges.data());
    // The listing that offered the move ran the updates of every move: the move itself starts
    // from the declared meta values again.
    system.resetSharedValues();
    for (Edge *const *edge = edges.data(); *edge != nullptr; ++edge)
      state->setLocation(static_cast<std::uint32_t>((*edge)->getProcess()->getIndex()),
                         (*edge)->getTarget());
    system.applyUpdates(state.get(), transition.edges());
    requireWritableRates(system, *state);
    if (!invariantsHoldExactly(*state))
      violatesInvariant();
    // The reply describes the successor as its text reads back, which carries no doubles: it
    // must be a state too.
    concrete::readBackDoubles(system, *state);
    if (!invariantsHoldExactly(*state))
      violatesInvariant();
  });

  // The whole reply is built before anything is written: a failure at any later point (a
  // symbolic invariant or guard the model's code cannot evaluate, a chart predicate) must give
  // one error reply, not an error behind an "ok" that a front end has already taken.
  std::string reply = "ok\n";
  writeConcreteState(reply, *state);

  concrete::PooledState symbolic;
  modelCodeAsProtocolError([&] { symbolic.reset(requireSymbolicCopy(system, *state)); });

  reply += "ok\n";
  modelCodeAsProtocolError([&] {
    for (const concrete::ListedOffers &listed : concrete::listOffers(
             system, registry, *state, std::exchange(symbolic.state, nullptr), true))
      writeListed(reply, listed.transition, listed.frozen, listed.offers);
  });
  reply += "\n.\n";

  std::vector<concrete::GanttSegment> segments;
  modelCodeAsProtocolError([&] {
    system.resetSharedValues();
    segments = concrete::ganttSegments(system, *state);
  });
  reply += std::to_string(segments.size()) + " ";
  for (const concrete::GanttSegment &segment : segments) {
    reply += std::to_string(segment.row) + " " + std::to_string(segment.value) + " ";
    writeBound(reply, segment.from, segment.fromStrict);
    writeBound(reply, segment.to, segment.toStrict);
  }
  reply += "\n.\n";
  wire.write(reply);
}

} // namespace server
