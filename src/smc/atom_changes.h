#pragma once
// The moments of a stay at which the atoms of a timed formula change their answers.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/mitl.h"

class ConcreteState;
class Expression;

/// Answers, for one stretch of a stay of a run, at which moment the watched atoms first answer
/// otherwise than along the stretch. An atom over clocks whose value follows time in a straight
/// line (clocks, differences, stopped and faster clocks, sums over instances) changes only where
/// one of its comparisons does: every comparison of the atom is looked at, whatever its Boolean
/// shape and the order of its operands, so each moment where one crosses its bound is found
/// exactly. An atom that curves with time is looked at every `dt` as well, in a stay that never
/// ends as far as the formula can look. An atom inside quantifiers over dynamic processes is read
/// for every combination of instances of their templates met so far in the run (an instance that
/// has ended stays in a formula until it is decided). Allocates only when a run has more atoms or
/// instances to look at than any before.
class AtomChanges {
public:
  /// The atoms to watch with the quantifiers around them, and how far past a moment the formula
  /// can look while no transition comes (+infinity: without end).
  void watch(std::vector<MitlAtomSite> sites, double reach);
  bool empty() const { return sites_.empty(); }
  /// Forgets the instances and the stay of the run before.
  void resetRun();

  /// Where the atoms end the stretch that begins now: `at`, the first moment inside it at which
  /// one answers otherwise than along the stretch, at that moment or just after it (+infinity:
  /// none); or, unless the stretch begins just after its first moment, `alone`: an atom answers
  /// there otherwise than just after it, so that moment is to be shown alone. `inside` is a time
  /// just after the first moment before which nothing changes.
  struct Cut {
    double at = std::numeric_limits<double>::infinity();
    bool alone = false;
    double inside = 0.0;
  };
  /// The stretch begins in `state`, whose clocks move at `rates` (one per clock), and lasts at
  /// most `limit` time units (+infinity: the stay never ends); `openStart`: it begins just after
  /// its first moment, shown alone before. Writes the iterators of the quantifiers into `state`.
  Cut cut(ConcreteState &state, const double *rates, double limit, bool openStart, double dt);

private:
  /// One atom `at` time units ahead: its answer, whether it may answer otherwise just after that
  /// moment, and the next moment at which it may change (+infinity: none).
  struct Look {
    bool holds = false;
    bool rightAfter = false;
    double next = std::numeric_limits<double>::infinity();
  };
  Look look(ConcreteState &state, Expression &atom, double at) const;
  /// The answer of one atom `at` time units ahead alone, where no change needs to be found.
  bool holdsAt(ConcreteState &state, Expression &atom, double at) const;
  /// Adds the live instances of `state` to those met in the run; true when one is new.
  bool meetInstances(const ConcreteState &state);
  /// One item per atom and combination of instances of the quantifiers around it.
  void listItems();
  /// The atom of item i, its quantifiers' iterators set in `state`.
  Expression &bind(ConcreteState &state, std::size_t i);
  /// The first moment after `from` at which item i answers otherwise than `holds`, before `end`.
  double firstChange(ConcreteState &state, std::size_t i, double from, bool holds, double end,
                     double limit);

  std::vector<MitlAtomSite> sites_;
  /// The templates the quantifiers around the atoms range over.
  std::vector<std::int32_t> templates_;
  double reach_ = 0.0;
  /// The time still to look at in a stay that never ends, after the cuts made in it so far; -1:
  /// the stretch before was no part of one.
  double endlessLeft_ = -1.0;

  /// Per step: the rates, the time step and the end of sampling.
  const double *rates_ = nullptr;
  double dt_ = 0.0;
  double sampleEnd_ = 0.0;

  /// The instances met in the run, per template number, ascending.
  std::vector<std::vector<std::int32_t>> met_;
  struct Item {
    std::size_t site;
    std::size_t ids; ///< where its instance ids begin in `ids_`, one per quantifier
  };
  std::vector<Item> items_;
  /// `items_` lists every combination of the instances met so far.
  bool listed_ = false;
  std::vector<std::int32_t> ids_;
  std::vector<std::size_t> odometer_;
  std::vector<Look> starts_;
  std::vector<std::uint8_t> reference_;
};
