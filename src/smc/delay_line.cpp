#include "smc/delay_line.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "dbm/federation.h"
#include "dbm/line_window.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/state_decorator.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace concrete {
namespace {

constexpr double kLargest = 1.7976931348623157e308;

/// A symbolic state on which guards narrow a window of delays along a `DelayLine` instead of the
/// zone: every clock bound x_i - x_j < c (or <= c) is read along the line, where the difference
/// moves with the delay at the rate of x_i less that of x_j, with a margin of a millionth of the
/// numbers' size so that rounding never closes a window that the zones' own measure keeps open.
/// Everything else is read from the state; nothing reaches its zone.
class LineView : public StateDecorator {
public:
  LineView(SymbolicState &state, const DelayLine &line) : StateDecorator(&state), line_(line) {
    const DelayWindow &allowed = line.allowed;
    lower_ = allowed.lower - margin(allowed.lower, 0.0, 0.0);
    upper_ = allowed.upper < kLargest ? allowed.upper + margin(allowed.upper, 0.0, 0.0)
                                      : std::numeric_limits<double>::infinity();
  }

  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override {
    for (std::uint32_t k = 0; k < n && open(); ++k)
      if (constraints[k].value < dbm::RAW_UNBOUNDED)
        narrow(constraints[k].i, constraints[k].j,
               static_cast<double>(dbm::boundOf(constraints[k].value)));
    return open();
  }
  /// Code that would work on the zone itself finds none.
  SymbolicState *asSymbolic() override { return nullptr; }

  bool open() const { return lower_ <= upper_; }

private:
  static double margin(double a, double b, double c) {
    return 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(c)});
  }
  double value(std::uint32_t k) const { return k == 0 ? 0.0 : line_.values[k]; }
  double rate(std::uint32_t k) const {
    return k == 0 || (line_.stopped != nullptr && ((line_.stopped[k / 32] >> (k % 32)) & 1U) != 0)
               ? 0.0
               : 1.0;
  }
  void narrow(std::uint32_t i, std::uint32_t j, double c) {
    // A clock the line does not carry leaves the window as it is.
    if (i >= line_.clocks || j >= line_.clocks)
      return;
    const double d = value(i) - value(j);
    const double slope = rate(i) - rate(j);
    const double slack = margin(value(i), value(j), c);
    if (slope < 0) {
      lower_ = std::max(lower_, d - c - slack);
    } else if (d > c + slack) {
      upper_ = -std::numeric_limits<double>::infinity();
    } else if (slope > 0) {
      upper_ = std::min(upper_, c - d + slack);
    }
  }

  const DelayLine &line_;
  double lower_ = 0.0;
  double upper_ = 0.0;
};

/// Whether `edge` receives on a broadcast channel in `state`.
bool receivesBroadcast(const Edge &edge, PublicState &state) {
  if (edge.getSync() == nullptr)
    return false;
  const std::int32_t channel = edge.getSync()->evaluate(&state);
  if (channel >= 0)
    return false;
  const std::vector<ChannelInfo> &channels = getChannels();
  const auto c = static_cast<std::size_t>(-static_cast<std::int64_t>(channel));
  return c <= channels.size() && channels[c - 1].broadcast;
}

/// The window `exact` as a window of delays.
DelayWindow delayWindowOf(const dbm::LineWindow &exact) {
  return DelayWindow{exact.lower, exact.upper, exact.lowerStrict, exact.upperStrict};
}

} // namespace

bool zoneWindow(const DelayLine &line, const dbm::zone_t &zone, DelayWindow &window) {
  dbm::LineWindow exact;
  if (!dbm::zoneLineWindow(zone, line.values, line.clocks, line.stopped, &exact))
    return false;
  window = delayWindowOf(exact);
  return true;
}

bool federationWindow(const DelayLine &line, const dbm::fed_t &fed, DelayWindow &window) {
  dbm::LineWindow exact;
  if (!dbm::fedLineWindow(fed, line.values, line.clocks, line.stopped, &exact))
    return false;
  window = delayWindowOf(exact);
  return true;
}

bool timeMayPass(ConcreteState &state) {
  for (std::int32_t p = state.getStaticProcessCount(); p < state.getSlotCount(); ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location != nullptr && (location->isCommitted() || location->isUrgent()))
      return false;
  }
  return state.canDelay(nullptr);
}

bool mayHoldAlong(const DelayLine &line, SymbolicState &state, Edge *const *edges) {
  if (edges == nullptr)
    return true;
  LineView view(state, line);
  try {
    for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
      const Expression *guard = (*edge)->getGuardConstraint();
      if (guard == nullptr || !guard->convex || receivesBroadcast(**edge, state))
        continue;
      if (!(*edge)->applyGuard(&view))
        return false;
    }
  } catch (const CannotEvaluateExpression &) {
    return true;
  } catch (const RuntimeException &) {
    return true;
  }
  return view.open();
}

const std::uint32_t *stoppedClocks(System &system, ConcreteState &state,
                                   std::vector<std::uint32_t> &words) {
  words.assign(system.stoppedClockWords(), 0);
  return system.computeStoppedClocks(&state, words.data()) ? words.data() : nullptr;
}

void narrowForReceivers(const DelayLine &line, SymbolicState &source, Edge *const *edges) {
  if (edges == nullptr || edges[0] == nullptr || edges[1] == nullptr ||
      !receivesBroadcast(*edges[1], source))
    return;
  int guarded = 0;
  for (Edge *const *edge = edges + 1; *edge != nullptr; ++edge)
    guarded += (*edge)->getGuardConstraint() != nullptr ? 1 : 0;
  dbm::fed_t &zone = source.getZone();
  if (guarded < 2 || zone.dimension() != line.clocks)
    return;
  std::vector<dbm::rawbound_t> band(static_cast<std::size_t>(line.clocks) * line.clocks);
  dbm::lineBand(line.values, line.clocks, line.stopped, dbm::BOUND_INFINITY / 2, band.data());
  dbm::fed_t narrowed = zone;
  narrowed.intersectWithMatrix(band.data());
  if (!narrowed.isEmpty())
    zone = std::move(narrowed);
}

} // namespace concrete
