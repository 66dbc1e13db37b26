#include "smc/concrete_delay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "checker/user_fault.h"
#include "exploration/property_keys.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "smc/delay_window.h"
#include "smc/run_instances.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Below this an exponential rate counts as 0: the process never fires by itself.
constexpr double kSmallestRate = 2.220446049250313e-16;
// A formula whose clock comparisons all follow the clocks in a straight line changes its answer
// only where one of them does, and each of those changes at most once in a delay; this many
// changes in one delay means something else is wrong, and the search gives up.
constexpr std::int32_t kMostChanges = 100000;
// Two times closer than this are one: the time between a pending delay and the invariant bound,
// taken when the delay was drawn, and the same time worked out again from the clocks differ by
// rounding and snapping only.
constexpr double kSameTime = 1e-6;

bool sameTime(double a, double b) { return a == b || std::fabs(a - b) <= kSameTime; }

// A strict bound is met a little after (or left a little before) the exact time, as the clock
// decorator places it for integer bounds.
constexpr double kStrictMargin = 1e-9;

// How many doublings of a rounding error the search for the first moment a process can move
// takes: from 2^-50 of the delay up past any margin a clock's rate can call for.
constexpr std::int32_t kMostSettleSteps = 128;

/// The double halfway between two non-negative doubles in their order (half the doubles between
/// them lie on each side), so that halving the doubles between two delays ends in at most 64
/// steps, however far apart they are.
double midway(double a, double b) {
  const auto low = std::bit_cast<std::uint64_t>(a);
  const auto high = std::bit_cast<std::uint64_t>(b);
  return std::bit_cast<double>(low + (high - low) / 2);
}

/// The earliest delay of `window` that a run takes.
double earliestIn(const DelayWindow &window) {
  return window.lowerStrict ? window.lower + kStrictMargin : window.lower;
}

/// The latest delay of `window` that a run takes; +infinity for a window without end.
double latestIn(const DelayWindow &window) {
  if (window.upper >= DelayWindow{}.upper) {
    return kInfinity;
  }
  const double latest = window.upperStrict ? window.upper - kStrictMargin : window.upper;
  return latest < 0 ? 0.0 : latest;
}

/// Whether an invariant uses double values: the time it still holds is measured as the concrete
/// listing measures it, on a `GuardCollector`. The clock decorator measures the others, whose
/// bounds are integers and which decide when a process must leave at once.
bool overDoubles(const Expression *formula) {
  return formula != nullptr && dynamic_cast<const DoubleFormula *>(formula) != nullptr;
}

/// Whether channel c (> 0) is urgent; false for a number outside the table.
bool urgentChannel(std::int32_t c) {
  const std::vector<ChannelInfo> &channels = getChannels();
  return c > 0 && static_cast<std::size_t>(c) <= channels.size() &&
         channels[static_cast<std::size_t>(c) - 1].urgent;
}

bool knownChannel(std::int32_t c) {
  const auto magnitude = static_cast<std::int64_t>(c < 0 ? -static_cast<std::int64_t>(c) : c);
  return magnitude <= static_cast<std::int64_t>(getChannels().size());
}

/// The exponential rate of `location` on `state`; 0 without one.
double exponentialRate(ConcreteState &state, const Location &location) {
  Expression *rate = location.getExponentialRate();
  if (rate == nullptr) {
    return 0.0;
  }
  rate->evaluate(&state);
  return state.doubleResult;
}

/// Whether every channel number the edge's synchronisation can denote is a receiving one.
bool onlyReceives(const Edge &edge) {
  const std::set<std::int32_t> &channels = edge.getChannels();
  return !channels.empty() && *channels.rbegin() < 0;
}

std::int32_t drawIndex(base::RandomGenerator &random, const std::vector<std::int32_t> &list) {
  const auto count = static_cast<std::int32_t>(list.size());
  return list[static_cast<std::size_t>(random.uniformInt(count - 1))];
}

} // namespace

void refuseEndlessStay(const std::string &reason) { throw UserFault("A run stays " + reason); }

ConcreteSuccessor::ConcreteSuccessor() = default;

ConcreteSuccessor::~ConcreteSuccessor() = default;

ConcreteState *ConcreteSuccessor::before() {
  if (preState == nullptr && state != nullptr && startClocks != nullptr) {
    made_ = std::make_unique<ConcreteState>(*state);
    std::vector<double> &values = made_->getClockValuation().values;
    std::copy_n(startClocks->begin(), std::min(values.size(), startClocks->size()), values.begin());
    preState = made_.get();
  }
  return preState;
}

ConcreteDelay::ConcreteDelay() : pending_(std::make_shared<PendingDelays>()) {}

void ConcreteDelay::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    systemRef_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
    system = systemRef_.get();
    if (system != nullptr) {
      pending_->resize(static_cast<std::size_t>(system->getProcessCount()));
    }
    pending_->clearAll();
  } else if (key == verifier::SMCSTRATEGY) {
    strategy_ =
        base::ObjectRef<base::Object>(static_cast<base::Object *>(const_cast<void *>(value)));
  } else if (key == verifier::FEEDBACK) {
    feedback = static_cast<std::string *>(const_cast<void *>(value));
  } else if (key == verifier::EXPRESSION) {
    query_ = ExpressionRef(static_cast<Expression *>(const_cast<void *>(value)));
  } else if (key == verifier::SMCCOVER) {
    cover_ = value != nullptr && *static_cast<const bool *>(value);
  } else if (key == verifier::SMCSTOPCONDITION) {
    stopCondition_ = ExpressionRef(static_cast<Expression *>(const_cast<void *>(value)));
  } else if (key == verifier::SMCDELAYVARIABLE) {
    delayVariable_ = static_cast<double *>(const_cast<void *>(value));
  } else if (key == verifier::DELTATIME) {
    if (value != nullptr) {
      dt_ = *static_cast<const double *>(value);
    }
  }
}

void ConcreteDelay::computeRates(ConcreteState &state, bool &fixedStep) {
  const std::size_t clocks = state.getClockValuation().values.size();
  rates_.assign(clocks, 1.0);
  // An idle location has neither rates nor a general guard.
  for (const std::int32_t i : state.actingSlots()) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(i));
    if (location == nullptr) {
      continue;
    }
    if (location->hasGeneralGuard()) {
      fixedStep = true;
    }
    for (const ClockRate &entry : location->getRates()) {
      const std::int32_t clock = entry.clock->evaluate(&state);
      if (clock < 0 || static_cast<std::size_t>(clock) >= clocks) {
        throw Bug("A clock rate names a clock beyond the state");
      }
      entry.rate->evaluate(&state);
      rates_[static_cast<std::size_t>(clock)] = state.doubleResult;
      if (entry.nonConstant) {
        fixedStep = true;
      }
    }
  }
}

ConcreteDelay::Draw ConcreteDelay::windowOf(ConcreteState &state, std::int32_t slot,
                                            const Location &location, CSDecorator &decorator,
                                            double bound, Window &window) {
  double upper = bound;
  bool unbounded = upper == kInfinity;
  double earliest = kInfinity;
  std::int32_t opening = -1;
  std::int32_t place = -1;
  const Process *process = slotProcess(*system, state, slot);
  for (const EdgeRef &edgeRef : outgoingOf(process, location)) {
    ++place;
    const Edge &edge = *edgeRef;
    if (edge.isGeneralGuard()) {
      // The clock rates do not tell when it holds: only whether it holds now.
      if (!edge.isEnabled(&decorator) || !edge.applyGuard(&state)) {
        continue;
      }
      const std::int32_t c = edge.getSync() != nullptr ? edge.getSync()->evaluate(&state) : 0;
      if (!knownChannel(c)) {
        reportUnknownChannel(state, slot, c);
        return Draw::Failed;
      }
      if (c != 0 && urgentChannel(c < 0 ? -c : c)) {
        // Enabled now on an urgent channel: the process goes at once.
        window = Window{0.0, 0.0, 0.0};
        return Draw::Drawn;
      }
      reportGeneralHybridGuard(state, slot);
      return Draw::Failed;
    }
    // A receiving edge moves only with a sender and has no part in the process's own delay.
    if (onlyReceives(edge)) {
      continue;
    }
    // From when the guard holds, measured as the listing measures it: 0 when it holds now.
    GuardCollector guard(state, rates_.data(), rates_.size());
    guard.tolerateRounding();
    if (!guardWindow(edge, guard)) {
      continue;
    }
    const double from = earliestIn(guard);
    if (guard.readClockValues() && from > 0) {
      // Judged at the clock values alone: it holds now or tells nothing.
      continue;
    }
    const std::int32_t c = edge.getSync() != nullptr ? edge.getSync()->evaluate(&state) : 0;
    if (c < 0) {
      continue;
    }
    if (!knownChannel(c)) {
      reportUnknownChannel(state, slot, c);
      return Draw::Failed;
    }
    const bool urgentSend = urgentChannel(c);
    if (from <= 0) {
      if (earliest > 0) {
        opening = place;
      }
      earliest = 0;
      if (urgentSend) {
        if (unbounded) {
          upper = 0;
          unbounded = false;
        } else if (upper >= 0) {
          upper = 0;
        }
      }
    } else {
      if (from < earliest) {
        earliest = from;
        opening = place;
      }
      if (urgentSend) {
        if (unbounded) {
          upper = from;
          unbounded = false;
        } else if (upper >= earliest) {
          upper = earliest;
        }
      }
    }
  }

  window = Window{earliest, upper, 0.0, opening};
  if (earliest != kInfinity && unbounded) {
    if (location.getExponentialRate() == nullptr) {
      throw UserFault("Location %s.%s has unbounded delay but no positive rate.",
                      process != nullptr ? process->getName().c_str() : "",
                      location.getName().c_str());
    }
    window.rate = exponentialRate(state, location);
  }
  return Draw::Drawn;
}

double ConcreteDelay::openingOf(ConcreteState &state, std::int32_t slot, const Location &location,
                                std::int32_t place) {
  const std::vector<EdgeRef> &edges = outgoingOf(slotProcess(*system, state, slot), location);
  if (place < 0 || static_cast<std::size_t>(place) >= edges.size()) {
    return kInfinity;
  }
  GuardCollector guard(state, rates_.data(), rates_.size());
  guard.tolerateRounding();
  if (!guardWindow(*edges[static_cast<std::size_t>(place)], guard)) {
    return kInfinity;
  }
  const double from = earliestIn(guard);
  return guard.readClockValues() && from > 0 ? kInfinity : std::max(from, 0.0);
}

double ConcreteDelay::pendingDraw(ConcreteState &state, std::int32_t slot, const Location &location,
                                  double bound) {
  const auto at = static_cast<std::size_t>(slot);
  double &left = pending_->delays[at];
  const PendingDelays::Origin &origin = pending_->origins[at];
  if (origin.slack == 0.0) {
    // Drawn to the end of the invariant, which the caller measured from the clocks just now.
    left = bound;
  } else if (origin.opening >= 0) {
    const double from = openingOf(state, slot, location, origin.opening);
    if (from != kInfinity && sameTime(from, left)) {
      left = from;
    }
  }
  return left;
}

double ConcreteDelay::stayWithin(ConcreteState &state, Expression &invariant) {
  GuardCollector stay(state, rates_.data(), rates_.size());
  stay.tolerateRounding();
  if (invariant.evaluate(&stay) == 0 || earliestIn(stay) > 0) {
    throw Bug("State does not satisfy invariant");
  }
  return latestIn(stay);
}

ConcreteDelay::Draw ConcreteDelay::drawFrom(const Window &window, double &draw) {
  const double earliest = window.earliest;
  const double upper = window.upper;
  if (earliest == kInfinity) {
    draw = kInfinity;
  } else if (upper == kInfinity) {
    if (window.rate <= kSmallestRate) {
      return Draw::Skip;
    }
    draw = earliest + random_.exponential(window.rate);
  } else if (upper > earliest) {
    draw = random_.uniform(earliest, upper);
  } else if (upper == earliest) {
    draw = earliest;
  } else {
    draw = kInfinity;
  }
  return Draw::Drawn;
}

double ConcreteDelay::crossing(ConcreteState &state, Expression &condition, double limit,
                               double sampleEnd, bool &open) {
  // The answer can change only where one of the comparisons met on the way changes its own: look
  // at each such moment in turn, on a view of the state that far ahead. A formula with a part
  // that curves with time is also looked at every `dt_` up to `sampleEnd`, and at the end of the
  // delay, while what it answers reads a clock that moves.
  const bool curved = condition.sampledInDelays;
  open = false;
  double at = 0.0;
  std::int32_t changes = 0;
  for (;;) {
    CSDecorator view(&state, rates_.data(), at);
    view.answersConstraints = true;
    if (condition.evaluate(&view) != 0) {
      return at;
    }
    double next = at + view.change;
    if (curved && view.readsMovingClock && at + dt_ < next) {
      if (!(at < sampleEnd)) {
        // The look ends here, while the answer may still change.
        open = at < limit;
        return kInfinity;
      }
      next = std::min(at + dt_, limit);
    } else if (++changes > kMostChanges) {
      return kInfinity;
    }
    if (next > limit && at < limit && sameTime(next, limit)) {
      // A change worked out from a view far into the delay can land just past its end by
      // rounding; the end itself is where to look.
      next = limit;
    }
    // No moment of the delay is infinitely far: a change there is no change.
    if (!(next <= limit) || !(next > at) || next == kInfinity) {
      return kInfinity;
    }
    at = next;
  }
}

bool ConcreteDelay::showAlone(ConcreteState &state, double inside) {
  if (stopSink == nullptr) {
    throw Bug("The concrete delay step has no stop sink");
  }
  advance(state, 0.0);
  ConcreteState sample(state);
  std::vector<double> &values = sample.getClockValuation().values;
  for (std::size_t c = 1; c < values.size(); ++c) {
    values[c] = clockAfter(values[c], rates_[c], inside);
  }
  openStay_ = true;
  return stopSink->put(&sample);
}

void ConcreteDelay::advance(ConcreteState &state, double delay) {
  std::vector<double> &values = state.getClockValuation().values;
  for (std::size_t c = 1; c < values.size(); ++c) {
    values[c] = clockAfter(values[c], rates_[c], delay);
  }
  spend(delay);
}

void ConcreteDelay::spend(double delay) {
  pending_->spend(delay);
  if (delayVariable_ != nullptr) {
    *delayVariable_ = delay;
  }
}

void ConcreteDelay::place(ConcreteState &state, const std::vector<double> &from, double delay,
                          bool exactly) {
  std::vector<double> &values = state.getClockValuation().values;
  if (delay == 0.0) {
    std::copy(from.begin(), from.end(), values.begin());
    return;
  }
  for (std::size_t c = 1; c < values.size(); ++c) {
    // A stopped clock keeps its value, through a delay without end too.
    values[c] = !exactly           ? clockAfter(from[c], rates_[c], delay)
                : rates_[c] == 0.0 ? from[c]
                                   : from[c] + rates_[c] * delay;
  }
}

std::int32_t ConcreteDelay::firstBrokenInvariant(ConcreteState &state) {
  for (const std::int32_t i : state.actingSlots()) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(i));
    if (location != nullptr && location->getInvariant() != nullptr &&
        location->getInvariant()->evaluate(&state) == 0) {
      return i;
    }
  }
  return -1;
}

bool ConcreteDelay::holdsAfter(ConcreteState &state, const std::vector<double> &before,
                               double delay) {
  place(state, before, delay);
  return firstBrokenInvariant(state) < 0;
}

bool ConcreteDelay::holdsExactlyAfter(ConcreteState &state, const std::vector<double> &before,
                                      double delay) {
  place(state, before, delay, true);
  return firstBrokenInvariant(state) < 0;
}

double ConcreteDelay::settleInvariants(ConcreteState &state, const std::vector<double> &before,
                                       double delay) {
  if (holdsAfter(state, before, delay)) {
    return delay;
  }
  // The snap onto a whole number carried a clock past a bound that is not whole (6.99999999999995,
  // say): without it the clocks stand where the windows said.
  if (holdsExactlyAfter(state, before, delay)) {
    return delay;
  }
  // The windows said the invariants hold up to the delay, the clocks placed there say otherwise
  // by a rounding error (or a snap onto a whole number): the last moment they hold lies between
  // the start, where they held, and the delay. Halving the doubles between the two ends finds it
  // in at most 64 looks.
  if (!holdsAfter(state, before, 0.0)) {
    return -1.0;
  }
  if (!(delay > 0)) {
    return 0.0;
  }
  double holds = 0.0;
  double fails = delay;
  for (double mid = midway(holds, fails); mid != holds && mid != fails;
       mid = midway(holds, fails)) {
    (holdsAfter(state, before, mid) ? holds : fails) = mid;
  }
  place(state, before, holds);
  return holds;
}

bool ConcreteDelay::canMove(ConcreteState &state, std::int32_t slot) {
  const Location *location = state.getLocation(static_cast<std::uint32_t>(slot));
  if (location == nullptr) {
    return false;
  }
  for (const EdgeRef &edge : outgoingOf(slotProcess(*system, state, slot), *location)) {
    if (edge->isEnabled(&state) &&
        (edge->getSync() == nullptr || edge->getSync()->evaluate(&state) >= 0)) {
      return true;
    }
  }
  return false;
}

double ConcreteDelay::settleEarliest(ConcreteState &state, const std::vector<double> &before,
                                     std::int32_t slot, double delay, double limit) {
  if (canMove(state, slot)) {
    return delay;
  }
  // The snap onto a whole number left a clock short of a bound that is not whole
  // (7.00000000000005, say): without it the clocks stand where the window opens.
  if (holdsExactlyAfter(state, before, delay) && canMove(state, slot)) {
    return delay;
  }
  // Where the window opens the clocks stand a rounding error short of the guard, or a strict
  // bound's margin moved a slow clock by less than the snap onto a whole number undoes. Steps
  // that double from a rounding error find a moment past it; halving between the last moment
  // that cannot move and that one finds the first that can.
  double cannot = delay;
  double can = -1.0;
  double step = std::max(delay, 1.0) * 0x1p-50;
  for (std::int32_t k = 0; k < kMostSettleSteps; ++k, step *= 2) {
    const double probe = delay + step;
    if (!(probe < limit) || !holdsAfter(state, before, probe)) {
      break;
    }
    if (canMove(state, slot)) {
      can = probe;
      break;
    }
    cannot = probe;
  }
  if (can < 0) {
    // It cannot move in time: the transition step finds no edge, and it draws afresh. The clocks
    // go back where the invariants settled them.
    if (!holdsAfter(state, before, delay)) {
      holdsExactlyAfter(state, before, delay);
    }
    return delay;
  }
  for (double mid = midway(cannot, can); mid != cannot && mid != can; mid = midway(cannot, can)) {
    place(state, before, mid);
    (canMove(state, slot) ? can : cannot) = mid;
  }
  place(state, before, can);
  return can;
}

bool ConcreteDelay::pastTimeBound(ConcreteState &state) {
  const std::int32_t bound = timeBound > 0 ? timeBound : runBound;
  return bound > 0 && boundClockValue(boundClock_.get(), state) > static_cast<double>(bound);
}

bool ConcreteDelay::emit(ConcreteSuccessor &item) {
  if (next == nullptr) {
    throw Bug("The concrete delay step has no next stage");
  }
  return next->put(&item);
}

ConcreteDelay::Draw ConcreteDelay::enter(ConcreteState &state, std::int32_t i, bool committed,
                                         bool fixedStep, Race &race) {
  const Location *location = state.getLocation(static_cast<std::uint32_t>(i));
  PendingDelays &pending = *pending_;
  const auto slot = static_cast<std::size_t>(i);
  if (location == nullptr) {
    // An empty slot (a process not spawned yet, or one that has exited) keeps no delay: a
    // process spawned into it later draws its own.
    pending.bits[slot] = 0;
    return Draw::Skip;
  }
  if (committed) {
    race.mustMoveMode = true;
    if (movesWhileCommitted(state, i, *location)) {
      mustMove_.push_back(i);
    }
    return Draw::Skip;
  }
  bool mustMove = location->isUrgent();
  for (const EdgeRef &edge : location->getUrgentBroadcastSends()) {
    if (mustMove) {
      break;
    }
    mustMove = edge->isEnabled(&state);
  }
  CSDecorator decorator(&state, rates_.data());
  // How long the invariant still holds.
  double bound = kInfinity;
  if (!mustMove) {
    Expression *invariant = location->getInvariant();
    if (system->hasDoublesInInvariantsOrRates() && overDoubles(invariant)) {
      bound = stayWithin(state, *invariant);
      mustMove = bound <= 0;
    } else {
      if (invariant != nullptr && invariant->evaluate(&decorator) == 0) {
        throw Bug("State does not satisfy invariant");
      }
      mustMove = decorator.mustLeave;
      bound = decorator.upper;
    }
  }
  if (mustMove) {
    mustMove_.push_back(i);
    race.mustMoveMode = true;
    return Draw::Skip;
  }
  if (race.mustMoveMode) {
    return Draw::Skip;
  }
  race.invariantLimit = std::min(race.invariantLimit, bound);
  // A pending delay is used again only under the invariant bound and the rate it was drawn
  // under: a move of another process may have changed either.
  const PendingDelays::Origin &origin = pending.origins[slot];
  double draw = kInfinity;
  if (!system->hasFreshDelays() && pending.bits[slot] != 0 &&
      sameTime(origin.slack, bound - pending.delays[slot]) &&
      (origin.rate == 0 || origin.rate == exponentialRate(state, *location))) {
    draw = pendingDraw(state, i, *location, bound);
  } else {
    Window now;
    if (windowOf(state, i, *location, decorator, bound, now) == Draw::Failed) {
      return Draw::Failed;
    }
    if (drawFrom(now, draw) == Draw::Skip) {
      pending.bits[slot] = 0;
      return Draw::Skip;
    }
    if (draw == kInfinity && now.earliest == kInfinity && now.upper != kInfinity && !fixedStep &&
        now.upper < race.lockLimit) {
      // No delay lets this process move by itself before its invariant runs out.
      race.lockLimit = now.upper;
      race.locked = i;
    }
    // An infinite draw is never kept: any move of another process may enable an edge.
    if (fixedStep || draw == kInfinity) {
      pending.delays[slot] = draw;
      pending.bits[slot] = 0;
    } else {
      pending.keep(slot, draw);
    }
    pending.origins[slot] = {bound - draw, now.upper == kInfinity ? now.rate : 0.0,
                             draw == now.earliest, draw == now.earliest ? now.opening : -1};
  }
  race.firstDraw = std::min(race.firstDraw, draw);
  if (draw < race.minimum) {
    race.next = race.minimum;
    race.minimum = draw;
    earliest_.clear();
    earliest_.push_back(i);
  } else if (draw == race.minimum) {
    earliest_.push_back(i);
  } else if (draw < race.next) {
    race.next = draw;
  }
  return Draw::Drawn;
}

void ConcreteDelay::markCommittedReceivers(ConcreteState &state) {
  committedReceivers_.assign(getChannels().size(), 0);
  // An idle location is not committed.
  for (const std::int32_t p : state.actingSlots()) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location == nullptr || !location->isCommitted()) {
      continue;
    }
    for (const EdgeRef &edge : outgoingOf(slotProcess(*system, state, p), *location)) {
      if (edge->getSync() == nullptr || !edge->isEnabled(&state)) {
        continue;
      }
      const auto channel = -static_cast<std::int64_t>(edge->getSync()->evaluate(&state));
      if (channel > 0 && channel <= static_cast<std::int64_t>(committedReceivers_.size())) {
        committedReceivers_[static_cast<std::size_t>(channel - 1)] = 1;
      }
    }
  }
}

bool ConcreteDelay::movesWhileCommitted(ConcreteState &state, std::int32_t i,
                                        const Location &location) {
  // A receiving edge moves only with a sender; a sender from outside the committed locations
  // moves only where a receiver from one takes part.
  for (const EdgeRef &edge : outgoingOf(slotProcess(*system, state, i), location)) {
    if (!edge->isEnabled(&state)) {
      continue;
    }
    const std::int32_t c = edge->getSync() != nullptr ? edge->getSync()->evaluate(&state) : 0;
    if (location.isCommitted()
            ? c >= 0
            : c > 0 && static_cast<std::size_t>(c) <= committedReceivers_.size() &&
                  committedReceivers_[static_cast<std::size_t>(c) - 1] != 0) {
      return true;
    }
  }
  return false;
}

double ConcreteDelay::untilBound(ConcreteState &state, std::int32_t bound) {
  const std::size_t clock = boundClockIndex(boundClock_.get(), state);
  const double rate = rates_[clock];
  // A bound clock that stands still or runs backwards never gets to the bound in this stay.
  if (!(rate > 1e-12)) {
    return kInfinity;
  }
  const double until =
      (static_cast<double>(bound) + 0.1 - state.getClockValuation().values[clock]) / rate;
  // Past the bound already: the run ends at its next look at the bound.
  return until < 0 ? 1.0 : until;
}

double ConcreteDelay::boundedDelay(ConcreteState &state, const Race &race) {
  double delay = race.minimum;
  if (runBound > 0 && delay == kInfinity) {
    delay = untilBound(state, runBound);
  }
  return std::min(delay, race.invariantLimit);
}

double ConcreteDelay::untilTimeBound(ConcreteState &state) {
  const std::int32_t bound = timeBound > 0 ? timeBound : runBound;
  return bound > 0 ? untilBound(state, bound) : kInfinity;
}

bool ConcreteDelay::endlessStay(ConcreteState &state, double delay) {
  // A timed formula looks at a stay only as far as its windows reach.
  if (delay != kInfinity || !changes_.empty()) {
    return false;
  }
  return untilTimeBound(state) == kInfinity;
}

bool ConcreteDelay::stopTests(ConcreteState &state, double &delay) {
  // A delay without end is looked at up to the run's time bound: past it the run decides
  // nothing. Where no time bound ends it, only as far as the stay's own limit.
  const bool endless = endlessStay(state, delay);
  endless_ = endless;
  const double sampleEnd = delay < kInfinity ? delay
                           : endless         ? kEndlessStaySteps * dt_
                                             : untilBound(state, timeBound);
  bool hit = false;
  // Something that curves with time was looked at only up to `sampleEnd` without holding there.
  bool open = false;
  // The step ends where it begins: the stop condition holds already.
  bool stoppedNow = false;
  if (query_) {
    const double at = crossing(state, *query_, delay, sampleEnd, open);
    if (at > 0 && at < kInfinity) {
      delay = at;
      hit = true;
    }
  }
  if (stopCondition_) {
    bool stopped = false;
    bool stopOpen = false;
    const double at = crossing(state, *stopCondition_, delay, sampleEnd, stopOpen);
    if (at > 0 && at < kInfinity) {
      delay = at;
      stopped = true;
    } else {
      stopped = stopCondition_->evaluate(&state) != 0;
      stoppedNow = stopped;
    }
    open = open || stopOpen;
    if (stopConditionFlag != nullptr) {
      *stopConditionFlag = stopped;
    }
    hit = hit || stopped;
  }
  if (endless && open && !stoppedNow && delay > sampleEnd) {
    // The run would go on past the look as if what curves there never changed its answer.
    std::ostringstream reason;
    reason << "for ever before its bound, and a goal that curves with time is still undecided "
           << kEndlessStaySteps * dt_ << " time units (" << kEndlessStaySteps
           << " time steps) into that stay: bound the run by a clock that runs there, or take a "
              "larger time step";
    refuseEndlessStay(reason.str());
  }
  return hit;
}

bool ConcreteDelay::put(ConcreteState *state) {
  if (state == nullptr || system == nullptr) {
    throw Bug("The concrete delay step needs a state and a system");
  }
  // A delay changes only the clocks: their values at the start are all the step keeps of the
  // state before it.
  const std::vector<double> &clocks = state->getClockValuation().values;
  start_.assign(clocks.begin(), clocks.end());
  const bool openStart = openStay_;
  openStay_ = false;
  endless_ = false;
  const std::int32_t slots = state->getSlotCount();
  const bool committed = state->hasCommittedLocation();

  // Fixed steps that the model needs (guards and rates that only a step-by-step look can
  // follow), or that only a simulation's observed values ask for.
  bool modelFixed = system->isFixedStepModel();
  mustMove_.clear();
  earliest_.clear();
  pending_->resize(static_cast<std::size_t>(slots));
  computeRates(*state, modelFixed);
  const bool fixedStep = modelFixed || system->isFixedStepQuery();
  Race race;
  if (fixedStep) {
    if (!system->hasFreshDelays()) {
      pending_->clearAll();
    }
    race.minimum = dt_;
  }
  if (committed) {
    markCommittedReceivers(*state);
  }
  // An empty or idle slot draws no delay and never has to move: `enter` would only drop its
  // pending delay (it has none: the move that left a slot so dropped it) and, while no process
  // has drawn a finite delay, list it among the earliest.
  for (const std::int32_t i : state->actingSlots()) {
    if (enter(*state, i, committed, fixedStep, race) == Draw::Failed) {
      return false;
    }
  }
  if (!race.mustMoveMode && race.minimum == kInfinity) {
    // Every slot with a location draws +infinity then, and the draw among them is over all.
    for (std::int32_t i = 0; i < slots; ++i) {
      const bool skipped = state->nextActingSlot(i) != i;
      if (skipped && state->getLocation(static_cast<std::uint32_t>(i)) != nullptr) {
        earliest_.push_back(i);
      }
    }
    std::sort(earliest_.begin(), earliest_.end());
  }

  ConcreteSuccessor item;
  item.state = state;
  item.startClocks = &start_;
  if (race.mustMoveMode) {
    if (mustMove_.empty()) {
      reportTimeLock(*state, -1);
      return false;
    }
    item.process = drawIndex(random_, mustMove_);
    item.immediate = true;
    stillSteps_ = 0;
    return emit(item);
  }
  if (race.locked >= 0 && !(race.minimum <= race.lockLimit) &&
      !(untilTimeBound(*state) < race.lockLimit)) {
    // Nothing moves before the invariant of a process that cannot move by itself runs out, and
    // the run's time bound does not end it first.
    reportTimeLock(*state, race.locked);
    return false;
  }

  // No process can move by itself, and no time bound ends the run.
  const bool still = fixedStep && race.firstDraw == kInfinity && endlessStay(*state, kInfinity);
  if (still && !modelFixed) {
    // The steps that would sample the observed values never end either: the stay is one without
    // end, as without them.
    race.minimum = kInfinity;
  }
  double delay = boundedDelay(*state, race);
  bool hit = false;
  if (!changes_.empty()) {
    const AtomChanges::Cut cut = changes_.cut(*state, rates_.data(), delay, openStart, dt_);
    if (cut.alone) {
      return showAlone(*state, cut.inside);
    }
    if (cut.at < delay) {
      delay = cut.at;
      hit = true;
    }
  }
  if (stopTests(*state, delay)) {
    hit = true;
  }
  if (!still || !modelFixed || hit) {
    stillSteps_ = 0;
  } else if (++stillSteps_ >= kEndlessStaySteps) {
    // Only a look at every step tells whether the guards or rates ever let a process move.
    std::ostringstream reason;
    reason << "in one state before its bound, where only guards or rates that need a "
              "step-by-step look could let it move, and none has "
           << kEndlessStaySteps * dt_ << " time units (" << kEndlessStaySteps
           << " time steps) into that stay: bound the run by a clock that runs there, or take a "
              "larger time step";
    refuseEndlessStay(reason.str());
  }
  const double raced = delay;
  const bool endless = !(delay <= std::numeric_limits<double>::max());
  if (endless) {
    // The run waits for ever: it ends on this delay, and no state after it is looked at.
    place(*state, start_, delay);
  } else {
    delay = settleInvariants(*state, start_, delay);
    if (delay < 0) {
      // Not even the state the step began in keeps every invariant as the test sees it.
      reportTimeLock(*state, firstBrokenInvariant(*state));
      return false;
    }
  }

  if (hit) {
    if (stopSink == nullptr) {
      throw Bug("The concrete delay step has no stop sink");
    }
    spend(delay);
    return stopSink->put(state);
  }
  if (endless && infiniteDelay != nullptr) {
    *infiniteDelay = true;
  }
  item.process = earliest_.empty() ? -1 : drawIndex(random_, earliest_);
  if (item.process >= 0 && !endless) {
    const auto chosen = static_cast<std::size_t>(item.process);
    if (earliest_.size() == 1 && pending_->delays[chosen] == raced &&
        pending_->origins[chosen].earliest) {
      delay = settleEarliest(*state, start_, item.process, delay, race.next);
    }
    if (pastTimeBound(*state) && canMove(*state, item.process)) {
      // The run ends at its bound, before the move: what the move would do is past the run.
      item.process = -1;
    }
  }
  spend(delay);
  item.delay = delay;
  item.immediate = false;
  return emit(item);
}
