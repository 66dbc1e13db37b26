#pragma once
// The windows of a concrete state's moves that its symbolic copy cannot give: guards and
// invariants over double values, measured on the concrete state itself.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "smc/delay_window.h"

class ConcreteState;
class Edge;
class System;

namespace concrete {

/// The part of the windows of a concrete state's listing that its symbolic copy cannot give:
/// zones hold integer clock bounds only and symbolic states skip the double parts of code, so
/// the guards and invariants that use double values (`DoubleFormula`) are measured on the
/// concrete state itself, and a listed window is what both allow. In a model without them
/// nothing narrows.
class ValueWindows {
public:
  ValueWindows(System &system, ConcreteState &state, const std::uint32_t *stopped);

  /// The windows within `zone` (a window that a zone of the listing gives `edges`) in which the
  /// invariants of the state and the guards of `edges` hold and no receiver of a broadcast that
  /// `edges` leave out could take part: none, one, or several where such a receiver takes part
  /// in between. Where a guard or an invariant computes with clock values along a curve, what it
  /// answers holds at the state's clock values alone: the window is cut to the delay 0.
  std::vector<DelayWindow> guardWindows(Edge *const *edges, const DelayWindow &zone) const;

  /// Narrows `window` to the delays after which taking `edges` leads to a state whose
  /// invariants hold with their parts over doubles (zones give the others); false when none
  /// does. `atValues` where that holds at the clock values alone (`entryWindow`).
  bool entry(Edge *const *edges, DelayWindow &window, bool &atValues) const;

  bool active() const { return active_; }

  /// The delays that the bounds over doubles of the state's invariants allow: every window this
  /// gives lies within them. All delays when the model has no such bounds.
  DelayWindow stay() const { return active_ ? stay_ : DelayWindow{}; }

  /// The windows in which `edges` are enabled, every bound of their guards counting (the
  /// sender's alone for a broadcast, and its receivers' from committed locations where the sender
  /// is in none of the state's; the first edge's alone without `all`), within the delays the
  /// state's invariants allow: where a transition of higher priority holds back others, where a
  /// receiver takes part. Where a guard is judged at the clock values alone (`atValues`), what
  /// it answers holds at delay 0 only: the window is cut to it.
  DelayWindow enabled(Edge *const *edges, bool all, bool &atValues) const;

  /// The positions in `edges` (a broadcast, its sender first) of the receivers whose guards use
  /// doubles, in order; none for any other transition or in a model without such guards.
  std::vector<std::size_t> doubleReceivers(Edge *const *edges) const;

private:
  /// The broadcast channel that `sender` sends on in the state; 0 when it sends on none.
  std::int32_t channelOf(const Edge *sender) const;

  /// The receiving edges of a broadcast that `edges` send without them: edges of the static
  /// processes that take no part, leaving their current locations, receiving on the channel.
  /// Where such a guard holds the receiver takes part, so the transition without it cannot be
  /// taken there. The zones of the listing know that of the receivers without doubles in the
  /// transitions they list, but not of those that a transition standing for a listed one leaves
  /// out.
  std::vector<Edge *> leftOutReceivers(Edge *const *edges) const;

  System &system_;
  ConcreteState &state_;
  const std::uint32_t *stopped_;
  bool active_;
  DelayWindow stay_;
  bool stayAtValues_ = false;
};
} // namespace concrete
