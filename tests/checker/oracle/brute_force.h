#pragma once
// A brute-force oracle for the random networks: explicit breadth-first search over integer clock
// valuations, one time unit per delay step, each clock held at the largest constant + 1 once it
// gets there (beyond every constant no guard or invariant tells the values apart). With only
// non-strict constraints this decides location reachability exactly. It shares no code with the
// symbolic engine.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "random_network.h"

namespace checker_test {

/// One concrete state: the location of every process, then every integer, then every clock.
using Point = std::vector<int>;

class BruteForce {
public:
  explicit BruteForce(const Network &net)
      : net_(net), processes_(static_cast<int>(net.processes.size())), cap_(net.maxConstant + 1) {}

  /// Every reachable point; `limit` bounds their number (0: none), and `complete` says whether
  /// the search ended by itself.
  void explore(std::size_t limit = 0) {
    explore({Point(static_cast<std::size_t>(2 * processes_ + net_.clocks), 0)}, limit);
  }
  /// The same from the given start points (those whose invariants fail are left out). With
  /// only non-strict constraints the integer points of a set of start valuations reach the same
  /// locations as the whole set.
  void explore(const std::vector<Point> &starts, std::size_t limit) {
    reached.clear();
    std::deque<Point> waiting;
    for (const Point &start : starts) {
      if (invariantsHold(start) && reached.insert(start).second) {
        waiting.push_back(start);
      }
    }
    while (!waiting.empty()) {
      if (limit != 0 && reached.size() >= limit) {
        complete = false;
        return;
      }
      const Point p = waiting.front();
      waiting.pop_front();
      successors(p, [&](const Point &q) {
        if (reached.insert(q).second) {
          waiting.push_back(q);
        }
      });
    }
    complete = true;
  }

  /// The earliest time at which some run puts `process` at `location`, one time unit per delay
  /// step and none per transition (a search that takes the points of each time in turn); -1 when
  /// no run does. With only non-strict constraints over integers the earliest time of a location
  /// is a whole number reached at an integer valuation, so this is the exact fastest time.
  /// `limit` bounds the points visited (0: none), `complete` says whether the search ended by
  /// itself.
  int earliest(int process, int location, std::size_t limit = 0) {
    return earliest({Point(static_cast<std::size_t>(2 * processes_ + net_.clocks), 0)}, process,
                    location, limit);
  }
  /// The same from the given start points, all at time 0 (those whose invariants fail are left
  /// out). With only non-strict constraints the earliest time from a zone with integer bounds is
  /// that of one of its integer points.
  int earliest(const std::vector<Point> &starts, int process, int location, std::size_t limit = 0) {
    return cheapest(starts, process, location, limit, true);
  }

  /// The fewest transitions by which some run puts `process` at `location` (delays cost
  /// nothing); -1 when no run does. With only non-strict constraints over integers, a sequence of
  /// transitions that some run takes is taken by a run over integer valuations, so this is the
  /// exact length of a shortest trace.
  int fewestSteps(int process, int location, std::size_t limit = 0) {
    return cheapest({Point(static_cast<std::size_t>(2 * processes_ + net_.clocks), 0)}, process,
                    location, limit, false);
  }

  /// The least cost at which some run from `starts` puts `process` at `location`, -1 when none
  /// does: a delay step costs 1 and a transition nothing when `timed`, the other way round
  /// otherwise.
  int cheapest(const std::vector<Point> &starts, int process, int location, std::size_t limit,
               bool timed) {
    std::map<Point, int> cost;
    std::deque<Point> waiting;
    for (const Point &start : starts) {
      if (invariantsHold(start) && cost.emplace(start, 0).second) {
        waiting.push_back(start);
      }
    }
    // The free steps' targets go to the front, the costly ones' to the back, so that the points
    // leave the queue in the order of their costs and each first with its least.
    std::set<Point> done;
    complete = false;
    while (!waiting.empty()) {
      if (limit != 0 && cost.size() >= limit) {
        return -1;
      }
      const Point p = waiting.front();
      waiting.pop_front();
      if (!done.insert(p).second) {
        continue;
      }
      const int now = cost.at(p);
      if (p[static_cast<std::size_t>(process)] == location) {
        complete = true;
        return now;
      }
      auto reach = [&](const Point &q, int at, bool front) {
        const auto [it, fresh] = cost.emplace(q, at);
        if (fresh || at < it->second) {
          it->second = at;
          if (front) {
            waiting.push_front(q);
          } else {
            waiting.push_back(q);
          }
        }
      };
      steps(
          p, [&](const Point &q) { reach(q, now + (timed ? 1 : 0), !timed); },
          [&](const Point &q) { reach(q, now + (timed ? 0 : 1), timed); });
    }
    complete = true;
    return -1;
  }

  /// Whether the invariants of `p`'s locations hold at its clock values.
  bool admits(const Point &p) const { return invariantsHold(p); }

  bool reachable(int process, int location) const {
    return std::any_of(reached.begin(), reached.end(),
                       [&](const Point &p) { return p[process] == location; });
  }
  /// The largest value of the clock over the reachable points; `cap()` when it reaches the cap
  /// (its supremum then lies beyond the largest constant, possibly unbounded).
  int clockMax(int clock) const {
    int m = 0;
    for (const Point &p : reached) {
      m = std::max(m, p[clockSlot(clock)]);
    }
    return m;
  }
  int cap() const { return cap_; }
  /// The points of the discrete part of `p` with every clock valuation of 0 to `cap()`.
  std::vector<Point> anyClocks(const Point &p) const {
    std::vector<Point> points{p};
    for (int c = 0; c < net_.clocks; ++c) {
      std::vector<Point> grown;
      for (const Point &q : points) {
        for (int v = 0; v <= cap_; ++v) {
          Point r = q;
          r[clockSlot(c)] = v;
          grown.push_back(r);
        }
      }
      points.swap(grown);
    }
    return points;
  }
  std::size_t clockSlot(int c) const { return static_cast<std::size_t>(2 * processes_ + c); }
  std::size_t variableSlot(int v) const { return static_cast<std::size_t>(processes_ + v); }

  std::set<Point> reached;
  bool complete = false;

private:
  int value(const Point &p, const Atom &a) const {
    return a.clock ? p[clockSlot(a.index)] : p[static_cast<std::size_t>(processes_ + a.index)];
  }
  bool holds(const Point &p, const std::vector<Atom> &atoms) const {
    for (const Atom &a : atoms) {
      const int v = value(p, a);
      if (a.upper ? v > a.bound : v < a.bound) {
        return false;
      }
    }
    return true;
  }
  bool invariantsHold(const Point &p) const {
    for (int i = 0; i < processes_; ++i) {
      if (!holds(p, net_.processes[i].invariant[p[i]])) {
        return false;
      }
    }
    return true;
  }
  void apply(Point &p, int process, const NetEdge &e) const {
    p[process] = e.target;
    for (const int c : e.resets) {
      p[clockSlot(c)] = 0;
    }
    if (e.assign >= 0) {
      p[static_cast<std::size_t>(processes_ + (e.assignTo >= 0 ? e.assignTo : process))] = e.assign;
    }
  }
  /// The enabled edges of `process` at `p` on `channel` received (or sent).
  std::vector<const NetEdge *> enabled(const Point &p, int process, int channel, bool send) const {
    std::vector<const NetEdge *> out;
    for (const NetEdge &e : net_.processes[process].edges) {
      if (e.source == p[process] && e.channel == channel && e.send == send && holds(p, e.guard)) {
        out.push_back(&e);
      }
    }
    return out;
  }

  template <typename Emit> void successors(const Point &p, Emit &&emit) const {
    steps(p, emit, emit);
  }

  /// The successors of `p`: the one time unit later to `delay`, each transition's to `move`.
  template <typename Delay, typename Move>
  void steps(const Point &p, Delay &&delay, Move &&move) const {
    // One time unit.
    Point later = p;
    for (int c = 0; c < net_.clocks; ++c) {
      later[clockSlot(c)] = std::min(later[clockSlot(c)] + 1, cap_);
    }
    if (later != p && invariantsHold(later)) {
      delay(later);
    }
    auto finish = [&](Point q) {
      if (invariantsHold(q)) {
        move(q);
      }
    };
    for (int i = 0; i < processes_; ++i) {
      for (const NetEdge &e : net_.processes[i].edges) {
        if (e.source != p[i] || !holds(p, e.guard)) {
          continue;
        }
        if (e.channel < 0) {
          Point q = p;
          apply(q, i, e);
          finish(q);
        } else if (e.send && e.channel < net_.handshakes) {
          for (int j = 0; j < processes_; ++j) {
            if (j == i) {
              continue;
            }
            for (const NetEdge *f : enabled(p, j, e.channel, false)) {
              Point q = p;
              apply(q, i, e);
              apply(q, j, *f);
              finish(q);
            }
          }
        } else if (e.send) {
          // Broadcast: every other process with an enabled receiving edge takes one of them.
          std::vector<Point> partial{p};
          apply(partial[0], i, e);
          for (int j = 0; j < processes_; ++j) {
            if (j == i) {
              continue;
            }
            const std::vector<const NetEdge *> receivers = enabled(p, j, e.channel, false);
            if (receivers.empty()) {
              continue;
            }
            std::vector<Point> grown;
            for (const Point &q : partial) {
              for (const NetEdge *f : receivers) {
                Point r = q;
                apply(r, j, *f);
                grown.push_back(r);
              }
            }
            partial.swap(grown);
          }
          for (const Point &q : partial) {
            finish(q);
          }
        }
      }
    }
  }

  const Network &net_;
  int processes_;
  int cap_;
};

} // namespace checker_test
