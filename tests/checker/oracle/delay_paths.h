#pragma once
// An exact reference for networks with stop-watches: it follows every discrete path of an
// acyclic network with the delays as unknowns and decides each question by linear feasibility
// over the rationals (Fourier-Motzkin elimination on integer rows, strict rows kept strict). On
// an acyclic network every run is finite, so reachability, deadlock and the maximal runs of the
// liveness properties are all decided exactly: a maximal run ends in a deadlocked state or in a
// state where time may pass for ever.
//
// The networks: global clocks c0.., processes P0.. of template T0.., locations normal, urgent or
// committed, invariants of atoms `c <= k` and `ci - cj <= k` and clocks stopped (`c' == 0`),
// edges only from a location to a later one, with guards of atoms `c <= k`, `c >= k`,
// `ci - cj <= k`, `ci - cj >= k`, one handshake channel and clock resets.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "random_network.h"

namespace delay_paths {

/// x_i - x_j <= k (`lower`: x_i - x_j >= k); j = -1 compares x_i alone.
struct Atom {
  int i = 0;
  int j = -1;
  int k = 0;
  bool lower = false;
};

struct Location {
  int kind = 0; ///< 0 normal, 1 urgent, 2 committed
  std::vector<Atom> invariant;
  std::vector<int> stopped;
};

struct Edge {
  int source = 0;
  int target = 0;
  std::vector<Atom> guard;
  int sync = 0; ///< 0 none, 1 h!, 2 h?
  std::vector<int> resets;
};

struct Process {
  std::vector<Location> locations;
  std::vector<Edge> edges;
};

struct Network {
  int clocks = 2;
  std::vector<Process> processes;

  std::string xml() const;
};

/// The reference gave up: a question grew past its size limit.
struct Undecided : std::runtime_error {
  Undecided() : std::runtime_error("undecided") {}
};

// ---- Linear rows --------------------------------------------------------------------------

/// a . x + c >= 0 (> 0 when strict), integer coefficients.
struct Row {
  std::vector<std::int64_t> a;
  std::int64_t c = 0;
  bool strict = false;
  bool operator<(const Row &o) const {
    return std::tie(a, c, strict) < std::tie(o.a, o.c, o.strict);
  }
};

inline void normalise(Row &row) {
  std::int64_t g = std::llabs(row.c);
  for (std::int64_t v : row.a) {
    g = std::gcd(g, std::llabs(v));
  }
  if (g > 1) {
    for (std::int64_t &v : row.a) {
      v /= g;
    }
    row.c /= g;
  }
}

/// Rows over the same variables with variable `k` eliminated (Fourier-Motzkin); the result
/// describes the projection exactly. Throws Undecided when it grows too large.
inline std::vector<Row> eliminate(const std::vector<Row> &rows, std::size_t k) {
  constexpr std::size_t kLimit = 4000;
  constexpr std::int64_t kMagnitude = std::int64_t{1} << 40;
  std::set<Row> out;
  std::vector<const Row *> pos;
  std::vector<const Row *> neg;
  for (const Row &r : rows) {
    if (r.a[k] > 0) {
      pos.push_back(&r);
    } else if (r.a[k] < 0) {
      neg.push_back(&r);
    } else {
      out.insert(r);
    }
  }
  for (const Row *p : pos) {
    for (const Row *n : neg) {
      Row r;
      r.a.resize(p->a.size());
      const std::int64_t fp = -n->a[k];
      const std::int64_t fn = p->a[k];
      for (std::size_t v = 0; v < r.a.size(); ++v) {
        r.a[v] = fp * p->a[v] + fn * n->a[v];
        if (std::llabs(r.a[v]) > kMagnitude) {
          throw Undecided();
        }
      }
      r.c = fp * p->c + fn * n->c;
      r.strict = p->strict || n->strict;
      normalise(r);
      out.insert(r);
      if (out.size() > kLimit) {
        throw Undecided();
      }
    }
  }
  return {out.begin(), out.end()};
}

inline bool isConstant(const Row &r) {
  return std::all_of(r.a.begin(), r.a.end(), [](std::int64_t v) { return v == 0; });
}
inline bool constantHolds(const Row &r) { return r.strict ? r.c > 0 : r.c >= 0; }

/// Whether some rational point satisfies every row.
inline bool feasible(std::vector<Row> rows) {
  if (rows.empty()) {
    return true;
  }
  const std::size_t n = rows.front().a.size();
  for (std::size_t k = 0; k < n; ++k) {
    rows = eliminate(rows, k);
    for (const Row &r : rows) {
      if (isConstant(r) && !constantHolds(r)) {
        return false;
      }
    }
  }
  return true;
}

inline Row negation(const Row &r) {
  Row out = r;
  for (std::int64_t &v : out.a) {
    v = -v;
  }
  out.c = -out.c;
  out.strict = !r.strict;
  return out;
}

// ---- Runs ---------------------------------------------------------------------------------

/// A clock value as an affine expression over the unknowns.
struct Affine {
  std::vector<std::int64_t> a;
  std::int64_t c = 0;
};

/// The answers of the reference for one network.
struct Answers {
  /// Per process, per location: reachable.
  std::vector<std::vector<bool>> reachable;
  /// Per process, per location: reachable in a deadlocked state.
  std::vector<std::vector<bool>> deadlockAt;
  bool deadlock = false;
  /// Some reachable valuation is not deadlocked.
  bool live = false;
  /// ends[p][l]: some run ends (deadlock or time for ever) with P<p> out of location l all the
  /// way from the start (E[] not P<p>.L<l>).
  std::vector<std::vector<bool>> avoids;
  /// leads[p][l][q][m]: some reachable state with P<p> in l and P<q> not in m starts a maximal
  /// run that keeps P<q> out of m (P<p>.L<l> --> P<q>.L<m> fails).
  std::vector<std::vector<std::vector<std::vector<bool>>>> leadsFails;
};

class Reference {
public:
  explicit Reference(const Network &net) : net_(net) {}

  Answers run() {
    const std::size_t P = net_.processes.size();
    answers_.reachable.assign(P, {});
    answers_.deadlockAt.assign(P, {});
    answers_.avoids.assign(P, {});
    answers_.leadsFails.assign(P, {});
    for (std::size_t p = 0; p < P; ++p) {
      const std::size_t L = net_.processes[p].locations.size();
      answers_.reachable[p].assign(L, false);
      answers_.deadlockAt[p].assign(L, false);
      answers_.avoids[p].assign(L, false);
      answers_.leadsFails[p].assign(L, {});
      for (std::size_t l = 0; l < L; ++l) {
        answers_.leadsFails[p][l].assign(P, {});
        for (std::size_t q = 0; q < P; ++q) {
          answers_.leadsFails[p][l][q].assign(net_.processes[q].locations.size(), false);
        }
      }
    }
    path_.assign(1, std::vector<int>(P, 0));
    explore();
    return answers_;
  }

private:
  struct Step {
    std::vector<std::pair<int, int>> edges; ///< (process, edge)
  };

  std::size_t unknowns() const { return path_.size() + 1; } // delays, then one spare

  bool timeMayPass(const std::vector<int> &locs) const {
    for (std::size_t p = 0; p < locs.size(); ++p) {
      if (net_.processes[p].locations[static_cast<std::size_t>(locs[p])].kind != 0) {
        return false;
      }
    }
    return true;
  }
  bool committed(const std::vector<int> &locs, int p) const {
    return net_.processes[static_cast<std::size_t>(p)]
               .locations[static_cast<std::size_t>(locs[static_cast<std::size_t>(p)])]
               .kind == 2;
  }
  std::vector<int> rates(const std::vector<int> &locs) const {
    std::vector<int> r(static_cast<std::size_t>(net_.clocks), 1);
    for (std::size_t p = 0; p < locs.size(); ++p) {
      for (int c : net_.processes[p].locations[static_cast<std::size_t>(locs[p])].stopped) {
        r[static_cast<std::size_t>(c)] = 0;
      }
    }
    return r;
  }

  /// The transitions from `locs`: single edges and handshakes, under the committed rule.
  std::vector<Step> steps(const std::vector<int> &locs) const {
    std::vector<Step> out;
    const int P = static_cast<int>(locs.size());
    bool anyCommitted = false;
    for (int p = 0; p < P; ++p) {
      anyCommitted = anyCommitted || committed(locs, p);
    }
    for (int p = 0; p < P; ++p) {
      const Process &proc = net_.processes[static_cast<std::size_t>(p)];
      for (std::size_t e = 0; e < proc.edges.size(); ++e) {
        const Edge &edge = proc.edges[e];
        if (edge.source != locs[static_cast<std::size_t>(p)]) {
          continue;
        }
        if (edge.sync == 0) {
          if (!anyCommitted || committed(locs, p)) {
            out.push_back({{{p, static_cast<int>(e)}}});
          }
          continue;
        }
        if (edge.sync != 1) {
          continue;
        }
        for (int q = 0; q < P; ++q) {
          if (q == p) {
            continue;
          }
          const Process &other = net_.processes[static_cast<std::size_t>(q)];
          for (std::size_t f = 0; f < other.edges.size(); ++f) {
            const Edge &receive = other.edges[f];
            if (receive.sync == 2 && receive.source == locs[static_cast<std::size_t>(q)] &&
                (!anyCommitted || committed(locs, p) || committed(locs, q))) {
              out.push_back({{{p, static_cast<int>(e)}, {q, static_cast<int>(f)}}});
            }
          }
        }
      }
    }
    return out;
  }

  Row atomRow(const Atom &atom, const std::vector<Affine> &v) const {
    Row r;
    const Affine &x = v[static_cast<std::size_t>(atom.i)];
    r.a = x.a;
    r.c = x.c;
    if (atom.j >= 0) {
      const Affine &y = v[static_cast<std::size_t>(atom.j)];
      for (std::size_t k = 0; k < r.a.size(); ++k) {
        r.a[k] -= y.a[k];
      }
      r.c -= y.c;
    }
    // Now r reads x_i - x_j; make it k - (x_i - x_j) >= 0 or (x_i - x_j) - k >= 0.
    if (atom.lower) {
      r.c -= atom.k;
    } else {
      for (std::int64_t &a : r.a) {
        a = -a;
      }
      r.c = atom.k - r.c;
    }
    return r;
  }

  void invariantRows(const std::vector<int> &locs, const std::vector<Affine> &v,
                     std::vector<Row> &rows) const {
    for (std::size_t p = 0; p < locs.size(); ++p) {
      for (const Atom &atom :
           net_.processes[p].locations[static_cast<std::size_t>(locs[p])].invariant) {
        rows.push_back(atomRow(atom, v));
      }
    }
  }

  Row unknownAtLeastZero(std::size_t k) const {
    Row r;
    r.a.assign(unknowns(), 0);
    r.a[k] = 1;
    return r;
  }

  /// Adds delay `k` in `locs` to the values, with its rows (non-negative, zero when time may
  /// not pass, the invariant after it).
  void delay(std::size_t k, const std::vector<int> &locs, std::vector<Affine> &v,
             std::vector<Row> &rows) const {
    rows.push_back(unknownAtLeastZero(k));
    if (!timeMayPass(locs)) {
      rows.push_back(negation(unknownAtLeastZero(k)));
      rows.back().strict = false;
    }
    const std::vector<int> r = rates(locs);
    for (std::size_t c = 0; c < v.size(); ++c) {
      v[c].a[k] += r[c];
    }
    invariantRows(locs, v, rows);
  }

  /// Applies the step's guards and resets to the values; adds the guard rows and the target
  /// invariant rows; returns the target locations.
  std::vector<int> take(const Step &step, const std::vector<int> &locs, std::vector<Affine> &v,
                        std::vector<Row> &rows) const {
    std::vector<int> target = locs;
    for (const auto &[p, e] : step.edges) {
      for (const Atom &atom :
           net_.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)].guard) {
        rows.push_back(atomRow(atom, v));
      }
    }
    for (const auto &[p, e] : step.edges) {
      const Edge &edge =
          net_.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)];
      for (int c : edge.resets) {
        v[static_cast<std::size_t>(c)] = Affine{std::vector<std::int64_t>(unknowns(), 0), 0};
      }
      target[static_cast<std::size_t>(p)] = edge.target;
    }
    invariantRows(target, v, rows);
    return target;
  }

  /// The path so far as rows and final values (after the last delay).
  void replay(std::vector<Row> &rows, std::vector<Affine> &v) const {
    v.assign(static_cast<std::size_t>(net_.clocks),
             Affine{std::vector<std::int64_t>(unknowns(), 0), 0});
    invariantRows(path_[0], v, rows);
    for (std::size_t k = 0; k < path_.size(); ++k) {
      delay(k, path_[k], v, rows);
      if (k + 1 < path_.size()) {
        take(stepsTaken_[k], path_[k], v, rows);
      }
    }
  }

  /// Whether some valuation at the end of the path is deadlocked.
  bool deadlockedAtEnd(const std::vector<Row> &pathRows, const std::vector<Affine> &v) const {
    const std::vector<int> &locs = path_.back();
    const std::size_t spare = unknowns() - 1;
    std::vector<std::vector<Row>> pasts;
    for (const Step &step : steps(locs)) {
      // The valuations from which this step is taken after a delay `spare`.
      std::vector<Row> rows;
      std::vector<Affine> w = v;
      delay(spare, locs, w, rows);
      take(step, locs, w, rows);
      rows = eliminate(rows, spare);
      std::vector<Row> kept;
      bool empty = false;
      for (const Row &r : rows) {
        if (isConstant(r)) {
          empty = empty || !constantHolds(r);
        } else {
          kept.push_back(r);
        }
      }
      if (empty) {
        continue;
      }
      if (kept.empty()) {
        return false;
      }
      pasts.push_back(std::move(kept));
    }
    std::vector<Row> rows = pathRows;
    return avoidAll(rows, pasts, 0);
  }

  /// Whether from some valuation at the end of the path some step can be taken, now or later.
  bool someStepLater(const std::vector<Row> &pathRows, const std::vector<Affine> &v) const {
    const std::vector<int> &locs = path_.back();
    for (const Step &step : steps(locs)) {
      std::vector<Row> rows = pathRows;
      std::vector<Affine> w = v;
      delay(unknowns() - 1, locs, w, rows);
      take(step, locs, w, rows);
      if (feasible(rows)) {
        return true;
      }
    }
    return false;
  }

  /// Whether the rows together with, for every past from `index` on, the negation of one of
  /// its rows can hold.
  bool avoidAll(std::vector<Row> &rows, const std::vector<std::vector<Row>> &pasts,
                std::size_t index) const {
    if (!feasible(rows)) {
      return false;
    }
    if (index == pasts.size()) {
      return true;
    }
    for (const Row &r : pasts[index]) {
      rows.push_back(negation(r));
      const bool found = avoidAll(rows, pasts, index + 1);
      rows.pop_back();
      if (found) {
        return true;
      }
    }
    return false;
  }

  /// Whether time may pass for ever from every valuation of the locations' invariants.
  bool timeDiverges(const std::vector<int> &locs) const {
    if (!timeMayPass(locs)) {
      return false;
    }
    const std::vector<int> r = rates(locs);
    for (std::size_t p = 0; p < locs.size(); ++p) {
      for (const Atom &atom :
           net_.processes[p].locations[static_cast<std::size_t>(locs[p])].invariant) {
        const int growth = r[static_cast<std::size_t>(atom.i)] -
                           (atom.j >= 0 ? r[static_cast<std::size_t>(atom.j)] : 0);
        if (growth > 0) {
          return false;
        }
      }
    }
    return true;
  }

  void explore() {
    std::vector<Row> rows;
    std::vector<Affine> v;
    replay(rows, v);
    if (!feasible(rows)) {
      return;
    }
    // A copy: the path grows below.
    const std::vector<int> locs = path_.back();
    const std::size_t P = locs.size();
    for (std::size_t p = 0; p < P; ++p) {
      answers_.reachable[p][static_cast<std::size_t>(locs[p])] = true;
    }
    if (!answers_.live) {
      answers_.live = someStepLater(rows, v);
    }
    const bool deadlocked = deadlockedAtEnd(rows, v);
    if (deadlocked) {
      answers_.deadlock = true;
      for (std::size_t p = 0; p < P; ++p) {
        answers_.deadlockAt[p][static_cast<std::size_t>(locs[p])] = true;
      }
    }
    if (deadlocked || timeDiverges(locs)) {
      recordMaximalRun();
    }
    for (const Step &step : steps(locs)) {
      std::vector<int> target = locs;
      for (const auto &[p, e] : step.edges) {
        target[static_cast<std::size_t>(p)] =
            net_.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)].target;
      }
      stepsTaken_.push_back(step);
      path_.push_back(target);
      explore();
      path_.pop_back();
      stepsTaken_.pop_back();
    }
  }

  /// The path (feasible) ends a maximal run: record what it refutes.
  void recordMaximalRun() {
    const std::size_t P = net_.processes.size();
    for (std::size_t q = 0; q < P; ++q) {
      for (std::size_t m = 0; m < net_.processes[q].locations.size(); ++m) {
        // The last index from which on P<q> stays out of m.
        std::size_t from = path_.size();
        while (from > 0 && path_[from - 1][q] != static_cast<int>(m)) {
          --from;
        }
        if (from == 0) {
          answers_.avoids[q][m] = true;
        }
        for (std::size_t i = from; i < path_.size(); ++i) {
          for (std::size_t p = 0; p < P; ++p) {
            answers_.leadsFails[p][static_cast<std::size_t>(path_[i][p])][q][m] = true;
          }
        }
      }
    }
  }

  const Network &net_;
  Answers answers_;
  std::vector<std::vector<int>> path_;
  std::vector<Step> stepsTaken_;
};

// ---- Model text ---------------------------------------------------------------------------

inline std::string atomText(const Atom &a) {
  std::string s = "c" + std::to_string(a.i);
  if (a.j >= 0) {
    s += " - c" + std::to_string(a.j);
  }
  return s + (a.lower ? " &gt;= " : " &lt;= ") + std::to_string(a.k);
}

inline std::string Network::xml() const {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>clock ";
  for (int c = 0; c < clocks; ++c) {
    out << (c > 0 ? ", " : "") << "c" << c;
  }
  out << ";\nchan h;</declaration>\n";
  for (std::size_t p = 0; p < processes.size(); ++p) {
    const Process &proc = processes[p];
    out << "<template><name>T" << p << "</name>\n";
    for (std::size_t l = 0; l < proc.locations.size(); ++l) {
      const Location &loc = proc.locations[l];
      out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
      std::string inv;
      for (const Atom &a : loc.invariant) {
        inv += (inv.empty() ? "" : " &amp;&amp; ") + atomText(a);
      }
      for (int c : loc.stopped) {
        inv +=
            (inv.empty() ? "" : " &amp;&amp; ") + std::string("c") + std::to_string(c) + "' == 0";
      }
      if (!inv.empty()) {
        out << "<label kind=\"invariant\">" << inv << "</label>";
      }
      out << (loc.kind == 1 ? "<urgent/>" : loc.kind == 2 ? "<committed/>" : "") << "</location>\n";
    }
    out << "<init ref=\"p" << p << "l0\"/>\n";
    for (const Edge &e : proc.edges) {
      out << "<transition><source ref=\"p" << p << "l" << e.source << "\"/><target ref=\"p" << p
          << "l" << e.target << "\"/>";
      std::string guard;
      for (const Atom &a : e.guard) {
        guard += (guard.empty() ? "" : " &amp;&amp; ") + atomText(a);
      }
      if (!guard.empty()) {
        out << "<label kind=\"guard\">" << guard << "</label>";
      }
      if (e.sync != 0) {
        out << "<label kind=\"synchronisation\">h" << (e.sync == 1 ? "!" : "?") << "</label>";
      }
      const std::string update = checker_test::resetsText(e.resets);
      if (!update.empty()) {
        out << "<label kind=\"assignment\">" << update << "</label>";
      }
      out << "</transition>\n";
    }
    out << "</template>\n";
  }
  out << "<system>";
  checker_test::writeInstances(out, processes.size());
  out << ";</system>\n</nta>\n";
  return out.str();
}

} // namespace delay_paths
