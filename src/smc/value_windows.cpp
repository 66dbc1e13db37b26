/*
 * Measures on the concrete state itself the delays that guards and invariants over doubles allow,
 * and cuts the windows given by the zones down to them. The constructor decides once whether the
 * model has such formulas and, if so, keeps the window of the state's own invariants, from which
 * guardWindows starts. The guards are evaluated again at each call, so the state must stay as it
 * was at construction while the object is in use. A result judged at the clock values alone is cut
 * to delay 0 as the last step, after the windows have been combined.
 */
#include "smc/value_windows.h"

#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "smc/entry_window.h"

namespace concrete {
namespace {

/// Whether some guard or invariant of the model uses double values, which zones cannot hold.
bool usesDoubles(const System &system) {
  if (system.hasDoublesInInvariantsOrRates())
    return true;
  // An edge without a guard gives a null pointer, which the cast passes on as null, so it counts
  // as having no doubles.
  for (const ProcessRef &process : system.getProcesses())
    for (const EdgeRef &edge : process->getEdges())
      if (dynamic_cast<const DoubleFormula *>(edge->getGuard()) != nullptr)
        return true;
  return false;
}

} // namespace

ValueWindows::ValueWindows(System &system, ConcreteState &state, const std::uint32_t *stopped)
    : system_(system), state_(state), stopped_(stopped), active_(usesDoubles(system)) {
  if (!active_)
    return;
  GuardCollector stay(state);
  stay.measureValueBoundsOnly();
  // Delays are not negative, so an upper bound of -1 rules out all of them, and guardWindows then
  // finds no window.
  if (!invariantsHold(stay, state))
    stay.upper = -1.0;
  stay_ = stay;
  // stay_ keeps the bounds alone, so the collector's flag is saved beside it for guardWindows.
  stayAtValues_ = stay.readClockValues();
}

std::vector<DelayWindow> ValueWindows::guardWindows(Edge *const *edges,
                                                    const DelayWindow &zone) const {
  DelayWindow window = zone;
  if (!active_)
    return {window};
  bool atValues = stayAtValues_;
  if (!window.intersect(stay_))
    return {};
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    if ((*edge)->getGuardConstraint() == nullptr)
      continue;
    GuardCollector guard(state_);
    guard.measureValueBoundsOnly();
    // The evaluation does two things: its result 0 means that the guard fails whatever the delay,
    // and the clock bounds it meets narrow the collector's own window.
    if ((*edge)->getGuardConstraint()->evaluate(&guard) == 0 || !window.intersect(guard))
      return {};
    atValues = atValues || guard.readClockValues();
  }
  std::vector<DelayWindow> windows{window};
  for (Edge *receiver : leftOutReceivers(edges)) {
    // Every bound of its guard counts: for a transition that stands for a listed one without
    // some receivers, the zones knew nothing of those left out.
    GuardCollector takes(state_);
    const bool holds = guardWindow(*receiver, takes);
    // The flag is taken before a failing guard is skipped, because a failure judged at the clock
    // values also says nothing about later delays.
    atValues = atValues || takes.readClockValues();
    if (!holds)
      continue;
    // Each receiver removes its window from all parts left so far. From delays 0 to 10, a receiver
    // that takes part from 3 to 5 leaves the parts before 3 and after 5.
    std::vector<DelayWindow> rest;
    for (const DelayWindow &part : windows)
      for (const DelayWindow &left : outside(part, takes))
        rest.push_back(left);
    windows = std::move(rest);
  }
  if (atValues) {
    std::vector<DelayWindow> now;
    for (DelayWindow part : windows) {
      part.lowerUpper(0.0, false);
      if (part.open())
        now.push_back(part);
    }
    windows = std::move(now);
  }
  return windows;
}

bool ValueWindows::entry(Edge *const *edges, DelayWindow &window, bool &atValues) const {
  atValues = false;
  if (!active_ || !system_.hasDoublesInInvariantsOrRates())
    return true;
  DelayWindow leads;
  // When no entry is possible the intersection is skipped, and the caller's window keeps its old
  // bounds.
  return entryWindow(system_, state_, edges, stopped_, true, leads, atValues) &&
         window.intersect(leads);
}

DelayWindow ValueWindows::enabled(Edge *const *edges, bool all, bool &atValues) const {
  const DelayWindow never{1.0, 0.0, false, false};
  DelayWindow window;
  GuardCollector stay(state_);
  const bool stays = invariantsHold(stay, state_) && window.intersect(stay);
  atValues = stay.readClockValues();
  if (!stays)
    return never;
  // Without `all` this is set even for other transitions, so that the loop below skips every edge
  // after the first.
  const bool broadcast = !all || channelOf(edges[0]) != 0;
  // A broadcast from outside the committed locations of a state with one goes only with its
  // receivers from committed locations.
  const bool committed =
      all && broadcast && state_.hasCommittedLocation() && !edges[0]->getSource()->isCommitted();
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    if (broadcast && edge != edges && !(committed && (*edge)->getSource()->isCommitted()))
      continue;
    GuardCollector guard(state_);
    const bool holds = guardWindow(**edge, guard) && window.intersect(guard);
    atValues = atValues || guard.readClockValues();
    if (!holds)
      return never;
  }
  if (atValues)
    window.lowerUpper(0.0, false);
  return window;
}

std::vector<std::size_t> ValueWindows::doubleReceivers(Edge *const *edges) const {
  std::vector<std::size_t> positions;
  if (!active_ || channelOf(edges[0]) == 0)
    return positions;
  for (std::size_t k = 1; edges[k] != nullptr; ++k)
    if (dynamic_cast<const DoubleFormula *>(edges[k]->getGuard()) != nullptr)
      positions.push_back(k);
  return positions;
}

std::int32_t ValueWindows::channelOf(const Edge *sender) const {
  if (sender->getSync() == nullptr)
    return 0;
  // Channels are numbered from 1 and a receiving edge evaluates to the negated number, so a value
  // of 0 or less is no sending.
  const std::int32_t channel = sender->getSync()->evaluate(&state_);
  const std::vector<ChannelInfo> &channels = getChannels();
  if (channel <= 0 || static_cast<std::size_t>(channel) > channels.size() ||
      !channels[static_cast<std::size_t>(channel) - 1].broadcast)
    return 0;
  return channel;
}

std::vector<Edge *> ValueWindows::leftOutReceivers(Edge *const *edges) const {
  std::vector<Edge *> receivers;
  const std::int32_t channel = channelOf(edges[0]);
  if (channel == 0)
    return receivers;
  // Sized by the static processes: an edge of a process with a higher index is not marked here,
  // nor is that process searched below.
  std::vector<bool> takesPart(static_cast<std::size_t>(system_.getProcessCount()), false);
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    const auto p = static_cast<std::size_t>((*edge)->getProcess()->getIndex());
    if (p < takesPart.size())
      takesPart[p] = true;
  }
  for (std::size_t p = 0; p < takesPart.size(); ++p) {
    const Location *location = state_.getLocation(static_cast<std::uint32_t>(p));
    if (takesPart[p] || location == nullptr)
      continue;
    const std::vector<std::vector<EdgeRef>> &outgoing = system_.getProcesses()[p]->getOutgoing();
    const auto local = static_cast<std::size_t>(location->getLocalIndex());
    if (local >= outgoing.size())
      continue;
    for (const EdgeRef &edge : outgoing[local])
      if (edge->getSync() != nullptr && edge->getSync()->evaluate(&state_) == -channel)
        receivers.push_back(edge.get());
  }
  return receivers;
}
} // namespace concrete
