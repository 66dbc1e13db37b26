#pragma once
// Small random networks of timed automata for differential tests, kept both as a plain record
// (for the brute-force oracle) and as the XML text the model loader reads. Every guard and
// invariant is non-strict and compares a clock or an integer with a constant, so that a search
// over integer clock valuations decides location reachability exactly. The random networks let
// process i write only its own integer v<i>, so that the order of the updates of a
// synchronisation does not matter; hand-built networks may write a shared one on edges that
// synchronise with no writer.

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace checker_test {

/// The update text that sets the clocks c<i> to 0, empty for none.
inline std::string resetsText(const std::vector<int> &resets) {
  std::string update;
  for (const int c : resets) {
    update += (update.empty() ? "" : ", ") + std::string("c") + std::to_string(c) + " = 0";
  }
  return update;
}

/// "P<p> = T<p>();" for every process, then the system line without its ";".
inline void writeInstances(std::ostream &out, std::size_t processes) {
  for (std::size_t p = 0; p < processes; ++p) {
    out << "P" << p << " = T" << p << "();\n";
  }
  out << "system ";
  for (std::size_t p = 0; p < processes; ++p) {
    out << (p > 0 ? ", " : "") << "P" << p;
  }
}

/// One atomic constraint: clock or integer `index`, compared with `bound`.
struct Atom {
  bool clock = true;
  int index = 0;
  bool upper = true; ///< <= bound; false: >= bound
  int bound = 0;
};

struct NetEdge {
  int source = 0;
  int target = 0;
  std::vector<Atom> guard;
  /// -1 none; 0..handshakes-1 a handshake channel; `handshakes` the broadcast channel.
  int channel = -1;
  bool send = true;
  std::vector<int> resets; ///< clocks set to 0
  int assign = -1;         ///< the value given to the process's own integer, -1 none
  int assignTo = -1;       ///< the integer `assign` writes when another than the process's own
};

/// An edge without synchronisation or integer update.
inline NetEdge plainEdge(int source, int target, std::vector<Atom> guard, std::vector<int> resets) {
  NetEdge e;
  e.source = source;
  e.target = target;
  e.guard = std::move(guard);
  e.resets = std::move(resets);
  return e;
}

struct NetProcess {
  int locations = 0;
  std::vector<std::vector<Atom>> invariant; ///< per location; clock atoms `<= bound` only
  std::vector<NetEdge> edges;
};

struct Network {
  int clocks = 1;
  int handshakes = 1;
  int broadcasts = 1; ///< channels handshakes.. are broadcast: b, b1, b2, ...
  int intMax = 3;     ///< every integer ranges over [0, intMax]
  int maxConstant = 0;
  /// The expression of a progress measure over the integers (none when empty): it changes the
  /// order of the search, never what is reachable.
  std::string progress;
  std::vector<NetProcess> processes;

  /// The model text.
  std::string xml() const {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>clock ";
    for (int c = 0; c < clocks; ++c) {
      out << (c > 0 ? ", " : "") << "c" << c;
    }
    out << ";\n";
    for (std::size_t p = 0; p < processes.size(); ++p) {
      out << "int[0," << intMax << "] v" << p << " = 0;\n";
    }
    out << "chan ";
    for (int h = 0; h < handshakes; ++h) {
      out << (h > 0 ? ", " : "") << "h" << h;
    }
    out << ";\nbroadcast chan ";
    for (int b = 0; b < broadcasts; ++b) {
      out << (b > 0 ? ", " : "") << broadcastName(b);
    }
    out << ";</declaration>\n";
    for (std::size_t p = 0; p < processes.size(); ++p) {
      const NetProcess &proc = processes[p];
      out << "<template><name>T" << p << "</name>\n";
      for (int l = 0; l < proc.locations; ++l) {
        out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
        if (!proc.invariant[l].empty()) {
          out << "<label kind=\"invariant\">" << text(proc.invariant[l]) << "</label>";
        }
        out << "</location>\n";
      }
      out << "<init ref=\"p" << p << "l0\"/>\n";
      for (const NetEdge &e : proc.edges) {
        out << "<transition><source ref=\"p" << p << "l" << e.source << "\"/><target ref=\"p" << p
            << "l" << e.target << "\"/>";
        if (!e.guard.empty()) {
          out << "<label kind=\"guard\">" << text(e.guard) << "</label>";
        }
        if (e.channel >= 0) {
          out << "<label kind=\"synchronisation\">";
          if (e.channel >= handshakes) {
            out << broadcastName(e.channel - handshakes);
          } else {
            out << "h" << e.channel;
          }
          out << (e.send ? "!" : "?") << "</label>";
        }
        std::string update = resetsText(e.resets);
        if (e.assign >= 0) {
          const std::size_t written = e.assignTo >= 0 ? static_cast<std::size_t>(e.assignTo) : p;
          update += (update.empty() ? "" : ", ") + std::string("v") + std::to_string(written) +
                    " = " + std::to_string(e.assign);
        }
        if (!update.empty()) {
          out << "<label kind=\"assignment\">" << update << "</label>";
        }
        out << "</transition>\n";
      }
      out << "</template>\n";
    }
    out << "<system>";
    writeInstances(out, processes.size());
    out << ";\n";
    if (!progress.empty()) {
      out << "progress { " << progress << "; }\n";
    }
    out << "</system>\n</nta>\n";
    return out.str();
  }

  static std::string broadcastName(int b) { return b == 0 ? "b" : "b" + std::to_string(b); }

  static std::string text(const std::vector<Atom> &atoms) {
    std::string s;
    for (const Atom &a : atoms) {
      s += s.empty() ? "" : " &amp;&amp; ";
      s += (a.clock ? "c" : "v") + std::to_string(a.index) + (a.upper ? " &lt;= " : " &gt;= ") +
           std::to_string(a.bound);
    }
    return s;
  }
};

/// How `randomNetwork` draws. The defaults give the networks the reachability tests were written
/// for.
struct NetworkShape {
  int minClocks = 1;
  /// Process 0 gets two edges into its location 1 that reset c1 at two random values of c0,
  /// and an edge from there to its last location guarded by a random value of each clock (needs
  /// two clocks): the difference it needs often lies between the two, in the convex hull of the
  /// two zones only.
  bool hullTrap = false;
  /// Process 0 gets three more locations, its last three: L, left at once (c1 is reset on the
  /// way in and L's invariant is c1 <= 0), entered from location 0 through two windows of c0
  /// with a gap between them and left for D, which goes back to location 0; and M, reached from
  /// L by an edge guarded inside the gap, whose loop lets time pass for ever (needs two clocks).
  /// No run takes that edge; the convex hull of L's zones does, and finds a cycle that avoids D.
  bool hullCycle = false;
  /// Process 0 gets three more locations, its last three: W, entered from location 0 with both
  /// clocks reset, whose loop at c1 == K resets c0; U, entered from W and left at once (c0 <= 0);
  /// and G, entered from U at c1 == m, 0 < m < K (needs two clocks). Unless other processes
  /// reset the clocks, U holds c1 == 0 or c1 == K only; the hull of W's zones holds every value
  /// between, so the hull search reaches G by traces that the exact replay refutes, over and
  /// over as the other processes interleave.
  bool hullLoop = false;
  /// Process 0 gets three more locations, its last three: X, entered from location 0 when c0 is
  /// large, or through Y, entered from location 0 when c0 is small and left for X with every clock
  /// reset; and G, entered from X under a guard of c0. The edges through Y come first, so that
  /// breadth-first Y is expanded before the state that entered X directly, and its larger zone
  /// in X, one step deeper, may take the place of the waiting one.
  bool detour = false;
  /// The number of processes is drawn from [minProcesses, maxProcesses].
  int minProcesses = 2;
  int maxProcesses = 3;
};

/// The locations of process 0 that `NetworkShape::hullCycle` adds.
struct HullCycleLocations {
  int left = 0;  ///< L, left at once
  int done = 0;  ///< D, where L leads
  int cycle = 0; ///< M, reached from L through the gap only
};
inline HullCycleLocations hullCycleLocations(const Network &net) {
  const int locations = net.processes.front().locations;
  return {locations - 3, locations - 2, locations - 1};
}

/// A network of 2 or 3 processes (unless the shape says otherwise) with 1 to 3 clocks, handshakes
/// and one broadcast channel.
/// Broadcast receivers are guarded by integers only.
inline Network randomNetwork(std::mt19937 &random, const NetworkShape &shape = {}) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Network net;
  net.clocks = pick(shape.minClocks, 3);
  net.handshakes = pick(1, 2);
  const int processes = pick(shape.minProcesses, shape.maxProcesses);
  for (int p = 0; p < processes; ++p) {
    NetProcess proc;
    proc.locations = pick(shape.hullTrap && p == 0 ? 3 : 2, 4);
    proc.invariant.resize(proc.locations);
    for (int l = 0; l < proc.locations; ++l) {
      if (pick(0, 2) == 0) {
        proc.invariant[l].push_back({true, pick(0, net.clocks - 1), true, pick(1, 4)});
      }
    }
    const int edges = pick(proc.locations, proc.locations + 3);
    for (int i = 0; i < edges; ++i) {
      NetEdge e;
      e.source = i < proc.locations ? i : pick(0, proc.locations - 1);
      e.target = pick(0, proc.locations - 1);
      const int sync = pick(0, 5);
      if (sync <= 1) {
        e.channel = pick(0, net.handshakes - 1);
        e.send = sync == 0;
      } else if (sync == 2) {
        e.channel = net.handshakes;
        e.send = pick(0, 1) == 0;
      }
      const bool broadcastReceiver = e.channel == net.handshakes && !e.send;
      if (!broadcastReceiver && pick(0, 1) == 0) {
        e.guard.push_back({true, pick(0, net.clocks - 1), pick(0, 2) == 0, pick(0, 4)});
      }
      if (pick(0, 2) == 0) {
        e.guard.push_back({false, pick(0, processes - 1), pick(0, 1) == 0, pick(0, net.intMax)});
      }
      if (pick(0, 1) == 0) {
        e.resets.push_back(pick(0, net.clocks - 1));
      }
      if (pick(0, 2) == 0) {
        e.assign = pick(0, net.intMax);
      }
      proc.edges.push_back(e);
    }
    if (shape.hullTrap && p == 0) {
      auto equals = [](int clock, int bound) {
        return std::vector<Atom>{{true, clock, true, bound}, {true, clock, false, bound}};
      };
      NetEdge early;
      early.source = 0;
      early.target = 1;
      early.guard = equals(0, pick(0, 4));
      early.resets = {1};
      NetEdge late = early;
      late.guard = equals(0, pick(0, 4));
      NetEdge out;
      out.source = 1;
      out.target = proc.locations - 1;
      out.guard = equals(0, pick(0, 4));
      const std::vector<Atom> second = equals(1, pick(0, 4));
      out.guard.insert(out.guard.end(), second.begin(), second.end());
      proc.edges.insert(proc.edges.begin(), {early, late, out});
    }
    if (shape.hullCycle && p == 0) {
      const int left = proc.locations;
      const int done = left + 1;
      const int cycle = left + 2;
      proc.locations += 3;
      proc.invariant.push_back({{true, 1, true, 0}});
      proc.invariant.push_back({});
      proc.invariant.push_back({{true, 1, true, 1}});
      const int low = pick(0, 2);
      const int high = pick(low + 2, 4);
      NetEdge early;
      early.source = 0;
      early.target = left;
      early.guard = {{true, 0, true, low}};
      early.resets = {1};
      NetEdge late = early;
      late.guard = {{true, 0, false, high}};
      NetEdge gap;
      gap.source = left;
      gap.target = cycle;
      gap.guard = {{true, 0, false, low + 1}, {true, 0, true, high - 1}};
      gap.resets = {1};
      NetEdge leave;
      leave.source = left;
      leave.target = done;
      NetEdge back;
      back.source = done;
      back.target = 0;
      NetEdge loop;
      loop.source = cycle;
      loop.target = cycle;
      loop.guard = {{true, 1, false, 1}};
      loop.resets = {1};
      proc.edges.insert(proc.edges.end(), {early, late, gap, leave, back, loop});
    }
    if (shape.hullLoop && p == 0) {
      const int wait = proc.locations;
      const int urgent = wait + 1;
      const int goal = wait + 2;
      proc.locations += 3;
      proc.invariant.insert(proc.invariant.end(), {{}, {{true, 0, true, 0}}, {}});
      const int period = pick(2, 4);
      const int middle = pick(1, period - 1);
      const std::vector<Atom> atPeriod = {{true, 1, true, period}, {true, 1, false, period}};
      const std::vector<Atom> atMiddle = {{true, 1, true, middle}, {true, 1, false, middle}};
      proc.edges.insert(proc.edges.end(),
                        {plainEdge(0, wait, {}, {0, 1}), plainEdge(wait, wait, atPeriod, {0}),
                         plainEdge(wait, urgent, {}, {}), plainEdge(urgent, goal, atMiddle, {})});
    }
    if (shape.detour && p == 0) {
      const int x = proc.locations;
      const int y = x + 1;
      const int goal = x + 2;
      proc.locations += 3;
      proc.invariant.insert(proc.invariant.end(), {{}, {}, {}});
      std::vector<int> all;
      for (int c = 0; c < net.clocks; ++c) {
        all.push_back(c);
      }
      const int small = pick(0, 2);
      proc.edges.insert(proc.edges.begin(),
                        {plainEdge(0, y, {{true, 0, true, small}}, {}),
                         plainEdge(y, x, {{true, 0, false, pick(0, small)}}, all),
                         plainEdge(0, x, {{true, 0, false, pick(small + 1, 4)}}, {}),
                         plainEdge(x, goal, {{true, 0, pick(0, 1) == 0, pick(0, 4)}}, {})});
    }
    net.processes.push_back(proc);
  }
  for (const NetProcess &proc : net.processes) {
    for (const auto &inv : proc.invariant) {
      for (const Atom &a : inv) {
        net.maxConstant = std::max(net.maxConstant, a.bound);
      }
    }
    for (const NetEdge &e : proc.edges) {
      for (const Atom &a : e.guard) {
        if (a.clock) {
          net.maxConstant = std::max(net.maxConstant, a.bound);
        }
      }
    }
  }
  return net;
}

} // namespace checker_test
