#pragma once
// The two benchmark networks built by hand on the stage kit, with the same shape as the XML that
// bench/exploration_models.sh writes: Fischer's protocol with n processes and delay k, and
// CSMA/CD with n stations (lambda 808, sigma 26). For the successor benchmark and the
// allocation test while whole XML models do not compile yet.

#include <cstdint>
#include <string>
#include <vector>

#include "model/constraint_expression.h"
#include "stage_kit.h"

namespace exploration_test {

inline ExpressionRef both(const ExpressionRef &a, const ExpressionRef &b) {
  return ExpressionRef(new AndExpr(a, b));
}

/// Fischer: per process A -> req (id == 0; x := 0), req -> wait (x <= k; x := 0, id := pid),
/// wait -> req (id == 0; x := 0), wait -> cs (x > k && id == pid), cs -> A (id := 0); req has
/// the invariant x <= k.
inline void buildFischer(NetKit &kit, std::int32_t n, std::int32_t k) {
  Variable *id = kit.integer("id", 0, n, 0);
  std::vector<std::uint32_t> clocks;
  for (std::int32_t p = 1; p <= n; ++p) {
    clocks.push_back(kit.clock("x" + std::to_string(p)));
  }
  for (std::int32_t p = 1; p <= n; ++p) {
    const std::uint32_t x = clocks[static_cast<std::size_t>(p - 1)];
    Process *proc = kit.process("P(" + std::to_string(p) + ")",
                                {{"A", Plain}, {"req", Plain}, {"wait", Plain}, {"cs", Plain}});
    proc->getLocation(1)->setInvariant(clockBound(x, 0, k), "x <= k");
    ExpressionRef idFree = fn([id](PublicState *s) { return id->getValue(s) == 0 ? 1 : 0; });
    ExpressionRef idMine = fn([id, p](PublicState *s) { return id->getValue(s) == p ? 1 : 0; });
    ExpressionRef reset = fn([x](PublicState *s) {
      s->resetClock(x, 0);
      return 1;
    });
    ExpressionRef claim = fn([x, id, p](PublicState *s) {
      s->resetClock(x, 0);
      return id->setValue(s, p) ? 1 : 0;
    });
    ExpressionRef release = fn([id](PublicState *s) { return id->setValue(s, 0) ? 1 : 0; });
    kit.edge(*proc, 0, 1, EdgeSpec().guard(idFree).update(reset));
    kit.edge(*proc, 1, 2, EdgeSpec().constraint(clockBound(x, 0, k)).update(claim));
    kit.edge(*proc, 2, 1, EdgeSpec().guard(idFree).update(reset));
    kit.edge(*proc, 2, 3,
             EdgeSpec().guard(idMine).constraint(both(idMine, clockBound(0, x, -k, true))));
    kit.edge(*proc, 3, 0, EdgeSpec().update(release));
  }
}

/// CSMA/CD: a bus and n stations on the channels begin, busy, end and cd[1..n]; after a
/// collision the bus tells the stations one after the other from a committed loop.
inline void buildCsmaCd(NetKit &kit, std::int32_t n) {
  const std::int32_t lambda = 808;
  const std::int32_t sigma = 26;
  const std::int32_t begin = kit.channel("begin");
  const std::int32_t busy = kit.channel("busy");
  const std::int32_t end = kit.channel("end");
  std::vector<std::int32_t> cd;
  for (std::int32_t i = 1; i <= n; ++i) {
    cd.push_back(kit.channel("cd[" + std::to_string(i) + "]"));
  }
  Variable *j = kit.integer("j", 1, n + 1, 1);
  const std::uint32_t y = kit.clock("y");
  std::vector<std::uint32_t> xs;
  for (std::int32_t i = 1; i <= n; ++i) {
    xs.push_back(kit.clock("x" + std::to_string(i)));
  }
  auto resetting = [](std::uint32_t clock) {
    return fn([clock](PublicState *s) {
      s->resetClock(clock, 0);
      return 1;
    });
  };

  Process *bus = kit.process(
      "Bus", {{"Idle", Plain}, {"Active", Plain}, {"Collision", Plain}, {"Loop", Committed}});
  bus->getLocation(2)->setInvariant(clockBound(y, 0, sigma, true), "y < SIGMA");
  kit.edge(*bus, 0, 1, EdgeSpec().sync(-begin).update(resetting(y)));
  kit.edge(*bus, 1, 0, EdgeSpec().sync(-end).update(resetting(y)));
  kit.edge(*bus, 1, 1, EdgeSpec().constraint(clockBound(0, y, -sigma)).sync(busy));
  kit.edge(*bus, 1, 2,
           EdgeSpec().constraint(clockBound(y, 0, sigma, true)).sync(-begin).update(resetting(y)));
  kit.edge(*bus, 2, 3,
           EdgeSpec().constraint(clockBound(y, 0, sigma, true)).update(fn([j](PublicState *s) {
             return j->setValue(s, 1) ? 1 : 0;
           })));
  const std::int32_t firstCd = cd.front();
  kit.edge(*bus, 3, 3,
           EdgeSpec()
               .guard(fn([j, n](PublicState *s) { return j->getValue(s) <= n ? 1 : 0; }))
               .syncExpr(fn([j, firstCd](PublicState *s) { return firstCd + j->getValue(s) - 1; }),
                         std::set<std::int32_t>(cd.begin(), cd.end()))
               .update(fn([j](PublicState *s) { return j->add(s, 1) ? 1 : 0; })));
  kit.edge(*bus, 3, 0,
           EdgeSpec()
               .guard(fn([j, n](PublicState *s) { return j->getValue(s) == n + 1 ? 1 : 0; }))
               .update(fn([j, y](PublicState *s) {
                 s->resetClock(y, 0);
                 return j->setValue(s, 1) ? 1 : 0;
               })));

  for (std::int32_t i = 1; i <= n; ++i) {
    const std::uint32_t x = xs[static_cast<std::size_t>(i - 1)];
    const std::int32_t mine = cd[static_cast<std::size_t>(i - 1)];
    Process *st = kit.process("Station(" + std::to_string(i) + ")",
                              {{"Wait", Plain}, {"Start", Plain}, {"Retry", Plain}});
    st->getLocation(1)->setInvariant(clockBound(x, 0, lambda), "x <= LAMBDA");
    st->getLocation(2)->setInvariant(clockBound(x, 0, 2 * sigma, true), "x < 2 * SIGMA");
    ExpressionRef retryOpen = clockBound(x, 0, 2 * sigma, true);
    kit.edge(*st, 0, 1, EdgeSpec().sync(begin).update(resetting(x)));
    kit.edge(*st, 0, 2, EdgeSpec().sync(-busy).update(resetting(x)));
    kit.edge(*st, 0, 2, EdgeSpec().sync(-mine).update(resetting(x)));
    kit.edge(*st, 1, 0,
             EdgeSpec()
                 .constraint(both(clockBound(x, 0, lambda), clockBound(0, x, -lambda)))
                 .sync(end)
                 .update(resetting(x)));
    kit.edge(*st, 1, 2,
             EdgeSpec().constraint(clockBound(x, 0, sigma, true)).sync(-mine).update(resetting(x)));
    kit.edge(*st, 2, 1, EdgeSpec().constraint(retryOpen).sync(begin).update(resetting(x)));
    kit.edge(*st, 2, 2, EdgeSpec().constraint(retryOpen).sync(-busy).update(resetting(x)));
    kit.edge(*st, 2, 2, EdgeSpec().constraint(retryOpen).sync(-mine).update(resetting(x)));
  }
}

} // namespace exploration_test
