// Listings and verdicts of random networks with several senders per broadcast channel,
// receivers whose guards read clocks and committed locations, through the whole server, against a
// reference semantics over federations written here. The reference knows nothing of the server's
// stages: for a sending edge it takes every choice of one receiving edge, or none, per other
// process, and keeps the valuations where each chosen guard holds and every process left out has
// no receiving edge whose guard holds. While a process is in a committed location time stands
// still and only a transition with a committed process in it is taken: a broadcast from outside
// them keeps only the choices in which a receiver from a committed location takes part. With
// channel priorities a transition keeps the valuations where nothing of a higher channel can be
// taken.
//
// For states the reference reaches, every "getTransitions" reply must list exactly the
// transitions the reference has, each with its successor (kind 0) or, where the successor breaks
// its invariants, as refused (kind 2): the sources of a transition's items together are its
// source, those of kind 0 hold every valuation from which it leads somewhere, and the successors
// together are its successor. The deadlocked part (kind 1) is exactly the valuations from which
// no transition can be taken now or after a delay. At whole-number valuations of those states
// the concrete simulator must offer without a delay exactly the transitions taken from there,
// and take each of them (refusing one whose successor breaks its invariants), and refuse the
// others. "E<>" over every location, breadth-first, depth-first and over the compact
// representation, must answer what the reference's own search finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dbm/clock_accessor.h"
#include "dbm/federation.h"
#include "server/server.h"
#include "server/stream_fixture.h"
#include "test_seed.h"

namespace {

/// Networks per test: each runs one session of a few dozen requests, which the address
/// sanitizer makes slow.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kNetworks = 12;
constexpr bool kFullRun = false;
#else
constexpr int kNetworks = 200;
constexpr bool kFullRun = true;
#endif
/// States of the reference whose listings are compared, per network.
constexpr std::size_t kListedStates = 10;
/// Zones the reference's search may store before a network is left out as too large.
constexpr std::size_t kSearchLimit = 3000;

// ---- Networks

/// A clock compared with a constant: c<clock> <= bound, < bound, >= bound or > bound.
struct Atom {
  int clock = 0;
  bool upper = true;
  bool strict = false;
  int bound = 0;
};

struct NetEdge {
  int source = 0;
  int target = 0;
  std::vector<Atom> guard;
  int channel = -1; ///< -1: none; else the broadcast channel b<channel>
  bool send = false;
  std::vector<int> resets;
};

struct NetProcess {
  int locations = 0;
  std::vector<std::vector<Atom>> invariant; ///< per location; upper bounds only
  std::vector<bool> committed;              ///< per location
  std::vector<NetEdge> edges;
};

struct Network {
  int clocks = 1;
  int channels = 1;
  /// "chan priority default < b0 < b1": no edge of a channel fires where one of a higher channel
  /// is enabled (edges without a channel stand at the default level).
  bool priorities = false;
  int maxConstant = 0;
  std::vector<NetProcess> processes;

  static std::string text(const std::vector<Atom> &atoms) {
    std::string s;
    for (const Atom &a : atoms) {
      s += s.empty() ? "" : " &amp;&amp; ";
      s += "c" + std::to_string(a.clock) +
           (a.upper ? (a.strict ? " &lt; " : " &lt;= ") : (a.strict ? " &gt; " : " &gt;= ")) +
           std::to_string(a.bound);
    }
    return s;
  }

  std::string xml() const {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>clock ";
    for (int c = 0; c < clocks; ++c)
      out << (c > 0 ? ", " : "") << "c" << c;
    out << ";\nbroadcast chan ";
    for (int b = 0; b < channels; ++b)
      out << (b > 0 ? ", " : "") << "b" << b;
    out << ";\n";
    if (priorities) {
      out << "chan priority default";
      for (int b = 0; b < channels; ++b)
        out << " &lt; b" << b;
      out << ";\n";
    }
    out << "</declaration>\n";
    for (std::size_t p = 0; p < processes.size(); ++p) {
      const NetProcess &proc = processes[p];
      out << "<template><name>T" << p << "</name>\n";
      for (int l = 0; l < proc.locations; ++l) {
        out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
        if (!proc.invariant[static_cast<std::size_t>(l)].empty())
          out << "<label kind=\"invariant\">" << text(proc.invariant[static_cast<std::size_t>(l)])
              << "</label>";
        if (proc.committed[static_cast<std::size_t>(l)])
          out << "<committed/>";
        out << "</location>\n";
      }
      out << "<init ref=\"p" << p << "l0\"/>\n";
      for (const NetEdge &e : proc.edges) {
        out << "<transition><source ref=\"p" << p << "l" << e.source << "\"/><target ref=\"p" << p
            << "l" << e.target << "\"/>";
        if (!e.guard.empty())
          out << "<label kind=\"guard\">" << text(e.guard) << "</label>";
        if (e.channel >= 0)
          out << "<label kind=\"synchronisation\">b" << e.channel << (e.send ? "!" : "?")
              << "</label>";
        std::string update;
        for (int c : e.resets)
          update += (update.empty() ? "c" : ", c") + std::to_string(c) + " = 0";
        if (!update.empty())
          out << "<label kind=\"assignment\">" << update << "</label>";
        out << "</transition>\n";
      }
      out << "</template>\n";
    }
    out << "<system>";
    for (std::size_t p = 0; p < processes.size(); ++p)
      out << "P" << p << " = T" << p << "();\n";
    out << "system ";
    for (std::size_t p = 0; p < processes.size(); ++p)
      out << (p > 0 ? ", " : "") << "P" << p;
    out << ";</system>\n</nta>\n";
    return out.str();
  }
};

/// Three or four processes of two or three locations over one or two clocks and one or two
/// broadcast channels. Processes 0 and 1 send on b0 from their initial locations and process 2
/// receives on it there under a clock guard, so that every network has two senders on a channel
/// and a receiver that takes part in some valuations only; the other edges are drawn. Locations
/// other than the initial ones are committed now and then, so that a committed receiver whose
/// guard reads a clock meets senders outside committed locations.
Network randomNetwork(std::mt19937 &random) {
  auto pick = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  auto atom = [&](int clock) { return Atom{clock, pick(0, 1) == 0, pick(0, 3) == 0, pick(0, 4)}; };
  Network net;
  net.clocks = pick(1, 2);
  net.channels = pick(1, 2);
  net.priorities = net.channels == 2 && pick(0, 2) == 0;
  const int processes = pick(3, 4);
  for (int p = 0; p < processes; ++p) {
    NetProcess proc;
    proc.locations = pick(2, 3);
    proc.invariant.resize(static_cast<std::size_t>(proc.locations));
    for (auto &inv : proc.invariant)
      if (pick(0, 2) == 0)
        inv.push_back({pick(0, net.clocks - 1), true, false, pick(3, 6)});
    const int edges = pick(2, 4);
    for (int i = 0; i < edges; ++i) {
      NetEdge e;
      e.source = i < proc.locations ? i : pick(0, proc.locations - 1);
      e.target = pick(0, proc.locations - 1);
      const int kind = pick(0, 5);
      if (kind <= 4) {
        e.channel = pick(0, net.channels - 1);
        e.send = kind <= 1;
      }
      if (i == 0 && p <= 2) {
        e.channel = 0;
        e.send = p <= 1;
      }
      const bool receiver = e.channel >= 0 && !e.send;
      if (receiver ? (pick(0, 3) > 0 || (i == 0 && p == 2)) : pick(0, 2) == 0) {
        // A window, or one side of it.
        const int clock = pick(0, net.clocks - 1);
        const int lower = pick(0, 3);
        const int shape = pick(0, 2);
        if (shape != 1)
          e.guard.push_back({clock, false, pick(0, 3) == 0, lower});
        if (shape != 0)
          e.guard.push_back({clock, true, pick(0, 3) == 0, lower + pick(0, 2)});
        if (!receiver && pick(0, 2) == 0)
          e.guard = {atom(pick(0, net.clocks - 1))};
      }
      if (pick(0, 2) == 0)
        e.resets.push_back(pick(0, net.clocks - 1));
      proc.edges.push_back(e);
    }
    net.processes.push_back(proc);
  }
  // Committed more often where a receiver with a clock guard leaves.
  for (NetProcess &proc : net.processes) {
    proc.committed.assign(static_cast<std::size_t>(proc.locations), false);
    for (int l = 1; l < proc.locations; ++l) {
      const bool guardedReceiver = std::any_of(proc.edges.begin(), proc.edges.end(), [&](auto &e) {
        return e.source == l && e.channel >= 0 && !e.send && !e.guard.empty();
      });
      proc.committed[static_cast<std::size_t>(l)] = pick(0, guardedReceiver ? 1 : 4) == 0;
    }
  }
  for (const NetProcess &proc : net.processes) {
    for (const auto &inv : proc.invariant)
      for (const Atom &a : inv)
        net.maxConstant = std::max(net.maxConstant, a.bound);
    for (const NetEdge &e : proc.edges)
      for (const Atom &a : e.guard)
        net.maxConstant = std::max(net.maxConstant, a.bound);
  }
  return net;
}

// ---- The reference

using Locations = std::vector<int>;

/// A transition of a state: its edges as (process, edge number), sorted, and where it is taken.
struct Move {
  std::vector<std::pair<int, int>> edges;
  /// The sending process of a broadcast; -1 for an edge without a channel.
  int sender = -1;
  Locations target;
  /// The valuations of the state's zone from which it is taken.
  dbm::fed_t source;
  /// Of those, the ones from which it leads to valuations the invariants allow.
  dbm::fed_t fire;
  /// Where it leads, after the delay the invariants allow.
  dbm::fed_t successor;
};

class Reference {
public:
  explicit Reference(const Network &net)
      : net_(net), n_(static_cast<std::uint32_t>(net.clocks + 1)) {}

  std::uint32_t dimension() const { return n_; }

  dbm::fed_t unconstrained() const {
    dbm::fed_t all(n_);
    all.makeUnconstrained();
    return all;
  }

  dbm::fed_t holds(const std::vector<Atom> &atoms) const {
    dbm::fed_t zone = unconstrained();
    for (const Atom &a : atoms) {
      const auto k = static_cast<std::uint32_t>(a.clock + 1);
      if (a.upper)
        zone.addConstraint(k, 0, dbm::makeRaw(a.bound, !a.strict));
      else
        zone.addConstraint(0, k, dbm::makeRaw(-a.bound, !a.strict));
    }
    return zone;
  }

  dbm::fed_t invariant(const Locations &at) const {
    dbm::fed_t zone = unconstrained();
    for (std::size_t p = 0; p < at.size(); ++p)
      zone.intersectWith(holds(net_.processes[p].invariant[static_cast<std::size_t>(at[p])]));
    return zone;
  }

  /// The initial state after the delay its invariants allow.
  dbm::fed_t initialZone() const {
    dbm::fed_t zone(n_);
    zone.makeOrigin();
    zone.future();
    zone.intersectWith(invariant(Locations(net_.processes.size(), 0)));
    return zone;
  }

  /// Whether process p is in a committed location.
  bool committed(const Locations &at, int p) const {
    const auto q = static_cast<std::size_t>(p);
    return net_.processes[q].committed[static_cast<std::size_t>(at[q])];
  }

  /// Whether time stands still: some process is in a committed location.
  bool frozen(const Locations &at) const {
    for (std::size_t p = 0; p < at.size(); ++p)
      if (committed(at, static_cast<int>(p)))
        return true;
    return false;
  }

  /// The moves of the state. `committedSplits` counts the sending edges of which some choices of
  /// receivers are taken and others not, for want of a committed process in them.
  std::vector<Move> moves(const Locations &at, const dbm::fed_t &zone,
                          int *committedSplits = nullptr) const {
    struct Candidate {
      Move move;
      int level;
    };
    std::vector<Candidate> candidates;
    // What each level can take, for the priorities: the union of the sources of its moves.
    std::vector<dbm::fed_t> enabled(static_cast<std::size_t>(net_.channels + 1), dbm::fed_t(n_));
    const bool frozen = this->frozen(at);
    const int processes = static_cast<int>(net_.processes.size());
    for (int p = 0; p < processes; ++p) {
      const NetProcess &proc = net_.processes[static_cast<std::size_t>(p)];
      for (int e = 0; e < static_cast<int>(proc.edges.size()); ++e) {
        const NetEdge &edge = proc.edges[static_cast<std::size_t>(e)];
        if (edge.source != at[static_cast<std::size_t>(p)] || (edge.channel >= 0 && !edge.send))
          continue;
        dbm::fed_t guarded = zone;
        guarded.intersectWith(holds(edge.guard));
        const int level = edge.channel + 1;
        if (edge.channel < 0) {
          if (frozen && !committed(at, p))
            continue;
          enabled[static_cast<std::size_t>(level)].unionWith(guarded);
          candidates.push_back({make(at, {{p, e}}, guarded), level});
          continue;
        }
        // The receiving edges of each other process, then every choice among them.
        std::vector<std::vector<int>> receivers;
        std::vector<int> owners;
        for (int q = 0; q < processes; ++q) {
          if (q == p)
            continue;
          std::vector<int> listening;
          const NetProcess &other = net_.processes[static_cast<std::size_t>(q)];
          for (int r = 0; r < static_cast<int>(other.edges.size()); ++r) {
            const NetEdge &in = other.edges[static_cast<std::size_t>(r)];
            if (in.source == at[static_cast<std::size_t>(q)] && in.channel == edge.channel &&
                !in.send)
              listening.push_back(r);
          }
          if (!listening.empty()) {
            receivers.push_back(listening);
            owners.push_back(q);
          }
        }
        std::vector<int> choice(receivers.size(), -1); // -1: the process stays out
        bool taken = false, dropped = false;
        for (bool more = true; more;) {
          dbm::fed_t source = guarded;
          std::vector<std::pair<int, int>> edges{{p, e}};
          bool withCommitted = !frozen || committed(at, p);
          for (std::size_t k = 0; k < receivers.size(); ++k) {
            const NetProcess &other = net_.processes[static_cast<std::size_t>(owners[k])];
            if (choice[k] >= 0) {
              const int r = receivers[k][static_cast<std::size_t>(choice[k])];
              source.intersectWith(holds(other.edges[static_cast<std::size_t>(r)].guard));
              edges.emplace_back(owners[k], r);
              withCommitted = withCommitted || committed(at, owners[k]);
            } else {
              for (int r : receivers[k])
                source.subtract(holds(other.edges[static_cast<std::size_t>(r)].guard));
            }
          }
          if (!source.isEmpty() && !withCommitted) {
            dropped = true;
          } else if (!source.isEmpty()) {
            taken = true;
            enabled[static_cast<std::size_t>(level)].unionWith(source);
            candidates.push_back({make(at, edges, source), level});
            candidates.back().move.sender = p;
          }
          more = false;
          for (std::size_t k = 0; k < choice.size() && !more; ++k) {
            more = ++choice[k] < static_cast<int>(receivers[k].size());
            if (!more)
              choice[k] = -1;
          }
        }
        if (committedSplits != nullptr && taken && dropped)
          ++*committedSplits;
      }
    }
    std::vector<Move> out;
    for (Candidate &c : candidates) {
      if (net_.priorities) {
        for (std::size_t level = static_cast<std::size_t>(c.level) + 1; level < enabled.size();
             ++level)
          c.move.source.subtract(enabled[level]);
      }
      if (c.move.source.isEmpty())
        continue;
      complete(c.move);
      out.push_back(std::move(c.move));
    }
    return out;
  }

  /// The valuations of `zone` (closed under the delays its invariants allow) from which no move
  /// can be taken now or after a delay.
  dbm::fed_t deadlocked(const Locations &at, const dbm::fed_t &zone,
                        const std::vector<Move> &moves) const {
    dbm::fed_t stuck = zone;
    for (const Move &m : moves) {
      dbm::fed_t before = m.fire;
      if (!frozen(at))
        before.past();
      stuck.subtract(before);
    }
    return stuck;
  }

  /// The (process, location) pairs some state of the network reaches, or false when the search
  /// stored more than kSearchLimit zones.
  bool reachable(std::set<std::pair<int, int>> &reached,
                 std::vector<std::pair<Locations, dbm::fed_t>> &listed) const {
    std::vector<std::int32_t> max(n_, net_.maxConstant);
    max[0] = 0;
    std::map<Locations, dbm::fed_t> passed;
    std::vector<std::pair<Locations, dbm::fed_t>> waiting;
    const Locations initial(net_.processes.size(), 0);
    waiting.emplace_back(initial, initialZone());
    listed.emplace_back(initial, initialZone());
    passed.emplace(initial, initialZone());
    std::size_t stored = 1;
    for (std::size_t next = 0; next < waiting.size(); ++next) {
      const auto [at, zone] = waiting[next];
      for (std::size_t p = 0; p < at.size(); ++p)
        reached.emplace(static_cast<int>(p), at[p]);
      for (const Move &m : moves(at, zone)) {
        if (m.successor.isEmpty())
          continue;
        for (const dbm::ZoneNode *node = m.successor.head();
             node != nullptr && listed.size() < kListedStates; node = node->next)
          listed.emplace_back(m.target, dbm::fed_t(node->zone));
        dbm::fed_t fresh = m.successor;
        fresh.extrapolateByMax(max.data());
        auto [slot, added] = passed.try_emplace(m.target, dbm::fed_t(n_));
        fresh.subtract(slot->second);
        if (fresh.isEmpty())
          continue;
        slot->second.unionWith(fresh);
        stored += fresh.size();
        if (stored > kSearchLimit)
          return false;
        waiting.emplace_back(m.target, fresh);
      }
    }
    return true;
  }

private:
  Move make(const Locations &at, std::vector<std::pair<int, int>> edges,
            const dbm::fed_t &source) const {
    Move m;
    m.target = at;
    for (const auto &[p, e] : edges)
      m.target[static_cast<std::size_t>(p)] =
          net_.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)].target;
    std::sort(edges.begin(), edges.end());
    m.edges = std::move(edges);
    m.source = source;
    return m;
  }

  /// The successor of a move, and the part of its source from which it leads anywhere: the
  /// target's invariants are upper bounds, which a reset clock meets and the others must meet
  /// on arrival.
  void complete(Move &m) const {
    std::vector<bool> reset(n_, false);
    dbm::fed_t after = m.source;
    for (const auto &[p, e] : m.edges) {
      for (int c :
           net_.processes[static_cast<std::size_t>(p)].edges[static_cast<std::size_t>(e)].resets) {
        after.assignClock(static_cast<std::uint32_t>(c + 1), 0);
        reset[static_cast<std::size_t>(c + 1)] = true;
      }
    }
    const dbm::fed_t arrival = invariant(m.target);
    m.fire = m.source;
    for (std::size_t p = 0; p < m.target.size(); ++p)
      for (const Atom &a : net_.processes[p].invariant[static_cast<std::size_t>(m.target[p])])
        if (!reset[static_cast<std::size_t>(a.clock + 1)])
          m.fire.intersectWith(holds({a}));
    if (!frozen(m.target))
      after.future();
    after.intersectWith(arrival);
    m.successor = after;
  }

  const Network &net_;
  std::uint32_t n_;
};

// ---- The server's replies

class ClockNames : public dbm::ClockAccessor {
public:
  std::string getClockName(std::uint32_t clock) const override {
    return "c" + std::to_string(clock - 1);
  }
};

std::string text(const dbm::fed_t &fed) {
  return fed.isEmpty() ? "false" : fed.toConstraintString(ClockNames());
}

std::string key(const std::vector<std::pair<int, int>> &edges) {
  std::string k;
  for (const auto &[p, e] : edges)
    k += "P" + std::to_string(p) + "#" + std::to_string(e) + " ";
  return k;
}

/// The request text of a state: its locations, every bound of its one zone, no variables.
std::string stateText(const Locations &at, const dbm::fed_t &zone) {
  std::string s;
  for (int l : at)
    s += std::to_string(l) + " ";
  s += "\n.\n";
  const dbm::zone_t &z = zone.head()->zone;
  const std::uint32_t n = zone.dimension();
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      const dbm::rawbound_t raw = z.matrix()[i * n + j];
      if (i != j && raw != dbm::RAW_UNBOUNDED)
        s += std::to_string(i) + "\n" + std::to_string(j) + " " + std::to_string(raw ^ 1) + "\n.\n";
    }
  return s + ".\n\n.\n";
}

/// One item of a "getTransitions" reply.
struct Item {
  int kind = -1;
  dbm::fed_t source;
  std::string transition;
  dbm::fed_t successor;
};

class ReplyReader {
public:
  ReplyReader(const std::string &reply, std::uint32_t n) : n_(n) {
    std::istringstream in(reply);
    for (std::string line; std::getline(in, line);)
      lines_.push_back(line);
  }

  /// The items, or false with `error` set when the reply does not read as a listing.
  bool items(std::vector<Item> &out, std::string &error) {
    if (next() != "ok")
      return fail(error, "no ok");
    for (;;) {
      const std::string line = next();
      if (line.empty() && next() == "." && at_ == lines_.size())
        return true;
      Item item;
      if (line == "0" || line == "2") {
        item.kind = line == "0" ? 0 : 2;
        if (!state(item.source) || !transition(item.transition))
          return fail(error, "a bad transition item");
        if (item.kind == 0 && !state(item.successor))
          return fail(error, "a bad successor");
      } else if (line == "1") {
        item.kind = 1;
        if (!state(item.source))
          return fail(error, "a bad deadlock item");
      } else {
        return fail(error, "an item of kind '" + line + "'");
      }
      out.push_back(std::move(item));
    }
  }

private:
  std::string next() { return at_ < lines_.size() ? lines_[at_++] : std::string("<end>"); }

  bool fail(std::string &error, const std::string &what) {
    error = what + " at line " + std::to_string(at_);
    return false;
  }

  bool state(dbm::fed_t &zone) {
    next(); // the locations, which the transition tells
    if (next() != ".")
      return false;
    zone = dbm::fed_t(n_);
    zone.makeUnconstrained();
    for (std::string line = next(); line != "."; line = next()) {
      std::istringstream in(line);
      std::uint32_t i = 0, j = 0;
      std::int32_t v = 0;
      if (!(in >> i >> j >> v) || i >= n_ || j >= n_ || next() != ".")
        return false;
      zone.addConstraint(i, j, v ^ 1);
    }
    next(); // no variables
    return next() == ".";
  }

  bool transition(std::string &k) {
    std::istringstream in(next());
    int count = 0;
    in >> count;
    std::vector<std::pair<int, int>> edges;
    for (std::string word; in >> word;) {
      int e = 0;
      in >> e;
      edges.emplace_back(std::stoi(word), e);
      in >> word; // ";"
    }
    if (static_cast<int>(edges.size()) != count)
      return false;
    std::sort(edges.begin(), edges.end());
    k = key(edges);
    return next() == ".";
  }

  std::vector<std::string> lines_;
  std::size_t at_ = 0;
  std::uint32_t n_;
};

/// The replies of a session whose every request is followed by "version", in request order.
std::vector<std::string> repliesOf(const std::string &input, int &status) {
  server::test::Streams streams(input);
  server::Server server(streams.in, streams.out);
  status = server.run();
  std::vector<std::string> replies(1);
  std::istringstream out(streams.output());
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("KARVEL version", 0) == 0) {
      // The "ok" before the banner belongs to the version reply.
      replies.back().resize(replies.back().size() - 3);
      replies.emplace_back();
    } else {
      replies.back() += line + "\n";
    }
  }
  replies.pop_back();
  return replies;
}

/// The figures of a run, so that the comparison is not vacuous.
struct Figures {
  int networks = 0;
  int listings = 0;
  int moves = 0;
  int multiSenders = 0; ///< listings where two senders' broadcasts are taken
  int splitSources = 0; ///< moves taken from a source of several zones
  int deadlocks = 0;    ///< listings with a deadlocked part
  int committedListings = 0; ///< listings of states with a committed location
  /// Listings where a broadcast from outside the committed locations goes with a committed
  /// receiver in part of its sender's zone and, for want of one, not at all in the rest.
  int committedSplits = 0;
  int reachable = 0;
  int unreachable = 0;
  int points = 0; ///< concrete states listed
  int taken = 0;  ///< concrete moves taken
};

/// Compares one listing with the reference's moves of the state.
void compareListing(const Reference &ref, const Locations &at, const dbm::fed_t &zone,
                    const std::string &reply, Figures &figures) {
  SCOPED_TRACE("listing of " + stateText(at, zone) + " " + text(zone) + "\nreply:\n" + reply);
  std::vector<Item> items;
  std::string error;
  ASSERT_TRUE(ReplyReader(reply, ref.dimension()).items(items, error)) << error;
  int committedSplits = 0;
  const std::vector<Move> moves = ref.moves(at, zone, &committedSplits);

  struct Listed {
    dbm::fed_t fired, refused, successor;
  };
  std::map<std::string, Listed> listed;
  dbm::fed_t stuck(ref.dimension());
  for (const Item &item : items) {
    if (item.kind == 1) {
      stuck.unionWith(item.source);
      continue;
    }
    auto [slot, added] = listed.try_emplace(item.transition, Listed{dbm::fed_t(ref.dimension()),
                                                                    dbm::fed_t(ref.dimension()),
                                                                    dbm::fed_t(ref.dimension())});
    (item.kind == 0 ? slot->second.fired : slot->second.refused).unionWith(item.source);
    if (item.kind == 0)
      slot->second.successor.unionWith(item.successor);
  }

  std::set<int> senders;
  for (const Move &m : moves) {
    const std::string k = key(m.edges);
    SCOPED_TRACE("transition " + k + " from " + text(m.source));
    ++figures.moves;
    figures.splitSources += m.source.size() > 1 ? 1 : 0;
    const auto found = listed.find(k);
    if (found == listed.end()) {
      ADD_FAILURE() << "not listed";
      continue;
    }
    const Listed &l = found->second;
    dbm::fed_t all = l.fired;
    all.unionWith(l.refused);
    EXPECT_EQ(all.exactRelationTo(m.source), dbm::Equal) << "sources " << text(all);
    EXPECT_TRUE(m.fire.isSubsetOf(l.fired)) << "taken from " << text(l.fired);
    EXPECT_FALSE(l.refused.intersects(m.fire)) << "refused from " << text(l.refused);
    if (m.successor.isEmpty())
      EXPECT_TRUE(l.successor.isEmpty()) << "leads to " << text(l.successor);
    else
      EXPECT_EQ(l.successor.exactRelationTo(m.successor), dbm::Equal)
          << "leads to " << text(l.successor) << ", not to " << text(m.successor);
    listed.erase(found);
    if (m.sender >= 0)
      senders.insert(m.sender);
  }
  for (const auto &[k, l] : listed)
    ADD_FAILURE() << "listed but not taken: " << k << " from " << text(l.fired) << " and "
                  << text(l.refused);
  const dbm::fed_t expected = ref.deadlocked(at, zone, moves);
  EXPECT_EQ(stuck.exactRelationTo(expected), dbm::Equal)
      << "deadlocked " << text(stuck) << ", not " << text(expected);
  ++figures.listings;
  figures.deadlocks += expected.isEmpty() ? 0 : 1;
  figures.multiSenders += senders.size() > 1 ? 1 : 0;
  figures.committedSplits += committedSplits > 0 ? 1 : 0;
  figures.committedListings += ref.frozen(at) ? 1 : 0;
}

/// A whole-number valuation of a listed state, for the concrete simulator.
struct Point {
  std::size_t state;
  std::vector<std::int32_t> clocks; ///< the reference clock first
};

/// Up to two whole-number valuations of each state: the first and a random one of a grid that
/// reaches past every constant.
std::vector<Point> pointsOf(const Network &net,
                            const std::vector<std::pair<Locations, dbm::fed_t>> &states,
                            std::mt19937 &random) {
  std::vector<Point> out;
  const auto n = static_cast<std::uint32_t>(net.clocks + 1);
  const int side = net.maxConstant + 2;
  for (std::size_t s = 0; s < states.size(); ++s) {
    std::vector<std::vector<std::int32_t>> inside;
    std::vector<std::int32_t> v(n, 0);
    for (int cell = 0; cell < (net.clocks == 1 ? side : side * side); ++cell) {
      v[1] = cell % side;
      if (n > 2)
        v[2] = cell / side;
      if (states[s].second.containsIntValuation(v.data(), n))
        inside.push_back(v);
    }
    if (inside.empty())
      continue;
    out.push_back({s, inside.front()});
    const std::size_t other =
        std::uniform_int_distribution<std::size_t>(0, inside.size() - 1)(random);
    if (other != 0)
      out.push_back({s, inside[other]});
  }
  return out;
}

std::string concreteState(const Locations &at, const std::vector<std::int32_t> &clocks) {
  std::string s = "0 " + std::to_string(at.size()) + " ";
  for (int l : at)
    s += std::to_string(l) + " ";
  s += std::to_string(clocks.size()) + " ";
  for (std::int32_t c : clocks)
    s += std::to_string(c) + " ";
  return s;
}

std::string concreteMove(const std::vector<std::pair<int, int>> &edges) {
  std::string s = std::to_string(edges.size()) + " ";
  for (const auto &[p, e] : edges)
    s += std::to_string(p) + " " + std::to_string(e) + " 0 ";
  return s;
}

/// The transitions a concrete listing offers without a delay.
std::set<std::string> offeredNow(const std::string &reply) {
  std::set<std::string> out;
  std::istringstream in(reply);
  for (std::string line; std::getline(in, line);) {
    if (line.find(';') == std::string::npos)
      continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (w.size() < 12 || w[1] != "0.000000" || w[2] != "0")
      continue;
    std::vector<std::pair<int, int>> edges;
    for (std::size_t k = 11; k + 2 < w.size() + 1 && w[k] != ";"; k += 3)
      edges.emplace_back(std::stoi(w[k]), std::stoi(w[k + 1]));
    std::sort(edges.begin(), edges.end());
    out.insert(key(edges));
  }
  return out;
}

void checkNetwork(const Network &net, std::mt19937 &random, Figures &figures) {
  const Reference ref(net);
  std::set<std::pair<int, int>> reached;
  std::vector<std::pair<Locations, dbm::fed_t>> states;
  if (!ref.reachable(reached, states))
    return;
  ++figures.networks;

  std::string session = "newXMLSystem3\n" + net.xml() + ".\nversion\n";
  for (const auto &[at, zone] : states)
    session += "getTransitions\n" + stateText(at, zone) + "version\n";
  std::vector<std::string> goals;
  for (std::size_t p = 0; p < net.processes.size(); ++p)
    for (int l = 1; l < net.processes[p].locations; ++l)
      goals.push_back("P" + std::to_string(p) + ".L" + std::to_string(l));
  const char *const options[] = {"order 0\nrepresentation 0", "order 1\nrepresentation 0",
                                 "order 0\nrepresentation 1"};
  for (const char *option : options) {
    session += "setOptions\n" + std::string(option) + "\n.\nversion\n";
    for (const std::string &goal : goals)
      session += "modelCheck\nE<> " + goal + "\n.\nversion\n";
  }

  // The concrete simulator at whole-number valuations of the listed states: what it offers
  // without a delay, and every move of the state taken there.
  const std::vector<Point> points = pointsOf(net, states, random);
  struct Take {
    std::size_t point;
    std::string move;
    bool source; ///< the move is taken from the point
    bool fire;   ///< and leads where the invariants hold
  };
  std::vector<Take> takes;
  std::vector<std::vector<Move>> pointMoves;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point &point = points[k];
    const auto &[at, zone] = states[point.state];
    session += "concreteGetSuccessor\n" + concreteState(at, point.clocks) + "\n0\n.\nversion\n";
    for (const Move &m : ref.moves(at, zone)) {
      const bool source = m.source.containsIntValuation(point.clocks.data(), ref.dimension());
      const bool fire = m.fire.containsIntValuation(point.clocks.data(), ref.dimension());
      session += "concreteGetSuccessor\n" + concreteState(at, point.clocks) + "\n" +
                 concreteMove(m.edges) + "\n.\nversion\n";
      takes.push_back({k, key(m.edges), source, fire});
    }
  }

  int status = 0;
  const std::vector<std::string> replies = repliesOf(session, status);
  EXPECT_EQ(status, 0);
  // The greeting and the upload come as one reply.
  ASSERT_EQ(replies.size(),
            1 + states.size() + 3 * (1 + goals.size()) + points.size() + takes.size());
  ASSERT_EQ(replies[0].find("error"), std::string::npos) << replies[0];
  for (std::size_t s = 0; s < states.size(); ++s)
    compareListing(ref, states[s].first, states[s].second, replies[1 + s], figures);

  std::size_t r = 1 + states.size();
  for (const char *option : options) {
    EXPECT_EQ(replies[r++], "ok\n.\n") << option;
    std::size_t g = 0;
    for (std::size_t p = 0; p < net.processes.size(); ++p)
      for (int l = 1; l < net.processes[p].locations; ++l) {
        const bool expected = reached.count({static_cast<int>(p), l}) > 0;
        ++(expected ? figures.reachable : figures.unreachable);
        EXPECT_EQ(replies[r++], std::string("ok\n") + (expected ? "T" : "F") + "\n.\n-1 0 \n")
            << "E<> " << goals[g++] << " under " << option;
      }
  }

  std::size_t take = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point &point = points[k];
    const std::string where = concreteState(states[point.state].first, point.clocks);
    const std::string &listing = replies[r++];
    std::set<std::string> expected;
    for (; take < takes.size() && takes[take].point == k; ++take) {
      const Take &t = takes[take];
      const std::string &reply = replies[r++];
      if (t.source)
        expected.insert(t.move);
      if (t.fire)
        EXPECT_EQ(reply.rfind("ok\n", 0), 0U) << where << " taking " << t.move << ":\n" << reply;
      else if (t.source)
        EXPECT_EQ(reply, "error\n$State_violates_invariant.\n") << where << " taking " << t.move;
      else
        EXPECT_EQ(reply.rfind("error\n", 0), 0U) << where << " taking " << t.move << ":\n" << reply;
      figures.taken += t.fire ? 1 : 0;
    }
    EXPECT_EQ(offeredNow(listing), expected) << where << ":\n" << listing;
    ++figures.points;
  }
}

TEST(BroadcastListingDifferential, ListingsAndVerdictsAgreeWithTheReference) {
  const std::uint32_t seed = karvel::test::seed(7801);
  std::mt19937 random(seed);
  Figures figures;
  for (int k = 0; k < kNetworks; ++k) {
    const Network net = randomNetwork(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", network " + std::to_string(k) + ":\n" +
                 net.xml());
    checkNetwork(net, random, figures);
    if (testing::Test::HasFailure())
      return;
  }
  if (!kFullRun)
    return; // the figures of a dozen networks say little
  // Most networks are compared, and what the comparison is about occurs often: broadcasts of
  // several senders in one listing, sources of several zones, deadlocked parts, committed states
  // and broadcasts that a committed receiver's guard splits, goals of both kinds, concrete moves
  // taken.
  EXPECT_GT(figures.networks, kNetworks * 3 / 4);
  EXPECT_GT(figures.multiSenders, figures.networks * 3);
  EXPECT_GT(figures.splitSources, figures.networks / 2);
  EXPECT_GT(figures.deadlocks, figures.networks / 4);
  EXPECT_GT(figures.committedListings, figures.networks / 2);
  EXPECT_GT(figures.committedSplits, figures.networks / 20);
  EXPECT_GT(figures.reachable, figures.networks * 3);
  EXPECT_GT(figures.unreachable, figures.networks * 3);
  EXPECT_GT(figures.points, figures.networks * 8);
  EXPECT_GT(figures.taken, figures.networks * 8);
}

} // namespace
