// The distance analysis on hand-built networks: its arithmetic, its propagation against a plain
// recursive transcription of the rules on random networks, chains deeper than any call stack,
// and the independence of its results from where objects happen to live in memory.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "distance_models.h"
#include "exploration/distance_analysis.h"
#include "model/channel_table.h"
#include "test_seed.h"

namespace {

using namespace exploration_test;
using distance::kInfinite;
using distance::kSaturated;

// The rows pin the two ways a sum counts as too large: it lands on the infinite value, or it comes
// out below the accumulator after wrapping. 2147483640 + 100 wraps to -2147483556 and is caught by
// the second. The lowest integer plus -1 wraps up to 2147483647, above the accumulator, so the
// first has to catch it.
TEST(DistanceArithmetic, AddSaturatedWrapsInThirtyTwoBitsAndSaturates) {
  struct Case {
    std::int32_t acc;
    std::int32_t weight;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, 3, 3},
      {-5, 3, -2},
      {7, 0, 7},
      {2147483645, 1, 2147483646},
      {2147483646, 1, kSaturated},   // the sum would be infinite
      {0, kInfinite, kSaturated},    // so would this one
      {2147483640, 100, kSaturated}, // wraps below the accumulator
      {1, kInfinite, kSaturated},
      {5, -1, kSaturated}, // a negative weight always counts as an overflow
      {-2147483647 - 1, -1, kSaturated},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(addSaturated(c.acc, c.weight), c.expected) << c.acc << " + " << c.weight;
  }
}

/// The rules of the analysis written down as directly as possible: maps keyed by variable and
/// channel number, recursion for the propagation. Slow and stack-hungry, but obviously what the
/// rules say; it keeps its results to itself.
class Reference {
public:
  // Works in two phases whose order matters. All edges are first filed by variable and channel,
  // because isPossible looks up partners in those maps. Then reachability grows from the initial
  // locations until a pass over the waiting edges queues nothing new.
  explicit Reference(System &system) : system_(system) {
    for (const ProcessRef &p : system.getProcesses()) {
      for (const EdgeRef &e : p->getEdges()) {
        file(e->getGuard(), e.get());
        file(e->getSync(), e.get());
        file(e->getUpdate(), e.get());
        // A positive number sends and a negative one receives. Both maps are keyed by the positive
        // number, so the partners of an edge on c or -c are found under the same key; 0 is filed
        // in neither.
        for (const std::int32_t c : e->getChannels()) {
          if (c > 0) {
            add(senders_[c], e.get());
          } else if (c < 0) {
            add(receivers_[-c], e.get());
          }
        }
      }
    }
    std::deque<Location *> queue;
    std::vector<Edge *> pending;
    for (const ProcessRef &p : system.getProcesses()) {
      queue.push_back(p->getInitialLocation());
    }
    for (;;) {
      while (!queue.empty()) {
        Location *l = queue.front();
        queue.pop_front();
        // A location is queued once per edge found to lead there, so it may come up repeatedly.
        // Skipping the repeats ends the walk on cycles and keeps an edge from entering the pending
        // list twice.
        if (reachable[l]) {
          continue;
        }
        reachable[l] = true;
        Process &p = *system.getProcesses()[static_cast<std::size_t>(l->getProcessIndex())];
        for (const EdgeRef &e : p.getOutgoing()[static_cast<std::size_t>(l->getLocalIndex())]) {
          if (isPossible(*e, p)) {
            queue.push_back(e->getTarget());
          } else {
            // An edge without a partner now may get one later: a receive in one process waits
            // until the source of a matching send in another process has been reached.
            pending.push_back(e.get());
          }
        }
      }
      std::vector<Edge *> still;
      // Runs only once the queue is empty. A round that continues has moved at least one edge out
      // of the pending list, so the outer loop must end. Edges still pending at the end can never
      // fire under these rules.
      for (Edge *e : pending) {
        if (isPossible(*e, *e->getProcess())) {
          queue.push_back(e->getTarget());
        } else {
          still.push_back(e);
        }
      }
      pending = still;
      if (queue.empty()) {
        break;
      }
    }
  }

  // Resets all distances, then seeds 1 at the edges that can make the query change: those entering
  // a queried location, or those writing a queried variable. Clocks have no entry in the writers
  // map, so a query that reads just a clock leaves everything infinite.
  void setTarget(const Expression &query) {
    for (const ProcessRef &p : system_.getProcesses()) {
      for (const EdgeRef &e : p->getEdges()) {
        edges[e.get()] = kInfinite;
      }
      for (const Location *l : p->getLocations()) {
        locations[l] = kInfinite;
      }
    }
    for (const std::int32_t v : query.reads) {
      Variable *variable = system_.getVariable(v);
      if (auto *at = dynamic_cast<LocationVariable *>(variable)) {
        Process &q = *system_.getProcesses()[static_cast<std::size_t>(at->getProcessIndex())];
        for (const EdgeRef &x :
             q.getIncoming()[static_cast<std::size_t>(at->getLocation()->getLocalIndex())]) {
          propagate(*x, 1);
        }
      } else if (writers_.count(v) != 0) {
        for (Edge *x : writers_[v]) {
          propagate(*x, 1);
        }
      }
    }
  }

  // Filled by the constructor and kept across setTarget calls; a location without an entry reads
  // as false. The two distance maps below are refilled by each setTarget.
  std::map<const Location *, bool> reachable;
  std::map<const Edge *, std::int32_t> edges;
  std::map<const Location *, std::int32_t> locations;

private:
  // Keeps one entry per edge, in order of first filing, even when its guard and its update both
  // name the same variable.
  static void add(std::vector<Edge *> &set, Edge *e) {
    if (std::find(set.begin(), set.end(), e) == set.end()) {
      set.push_back(e);
    }
  }
  // Clocks are left out throughout, which corresponds to an analysis with its clock switch unset.
  // The fixed weights 3 and 1 below likewise assume that the weight switches are unset.
  bool isClock(std::int32_t v) const {
    return dynamic_cast<ClockVariable *>(system_.getVariable(v)) != nullptr;
  }
  void file(const Expression *x, Edge *e) {
    for (const std::int32_t v : x->writes) {
      if (!isClock(v)) {
        add(writers_[v], e);
      }
    }
    for (const std::int32_t v : x->reads) {
      if (!isClock(v)) {
        add(readers_[v], e);
      }
    }
  }
  // The partner must belong to another process, since a process cannot synchronise with itself,
  // and its source must already be reached.
  bool partnerIn(std::map<std::int32_t, std::vector<Edge *>> &map, std::int32_t c,
                 const Process &p) {
    for (Edge *x : map[c]) {
      if (x->getProcess() != &p && reachable[x->getSource()]) {
        return true;
      }
    }
    return false;
  }
  // One usable channel is enough. A broadcast send needs no receiver, but a receive needs a sender
  // even on a broadcast channel. Channel numbers start at 1, hence the index c - 1.
  bool isPossible(const Edge &e, const Process &p) {
    if (!reachable[e.getSource()]) {
      return false;
    }
    if (e.getChannels().empty()) {
      return true;
    }
    for (const std::int32_t c : e.getChannels()) {
      if (c == 0 ||
          (c > 0 && (getChannels()[static_cast<std::size_t>(c - 1)].broadcast ||
                     partnerIn(receivers_, c, p))) ||
          (c < 0 && partnerIn(senders_, -c, p))) {
        return true;
      }
    }
    return false;
  }
  // Infinite stays infinite here; addSaturated alone would turn it into the saturated value, which
  // is finite.
  static std::int32_t cross(std::int32_t d) { return d == kInfinite ? d : addSaturated(d, 1); }
  // Depth-first: going on only for a strictly smaller distance is what ends the recursion on
  // cycles. From an edge at 1, synchronisation partners are offered 2, writers of variables it
  // reads 3, and edges entering its source 4.
  void propagate(Edge &e, std::int32_t d) {
    Process &p = *e.getProcess();
    if (d >= edges[&e] || !isPossible(e, p)) {
      return;
    }
    edges[&e] = d;
    // Overwrites without comparing: the location takes the distance of whichever leaving edge
    // improved last, even if another gave it less. The visiting order therefore shows in the
    // result, and reordering the calls below can change it.
    locations[e.getSource()] = d;
    const std::int32_t b = addSaturated(d, 3);
    for (const EdgeRef &x :
         p.getIncoming()[static_cast<std::size_t>(e.getSource()->getLocalIndex())]) {
      propagate(*x, b);
    }
    const std::int32_t c = cross(d);
    // The target's invariant counts because it must hold on entry. Some of these expressions may
    // be null, which toWriters accepts.
    for (const Expression *x : {e.getGuard(), e.getGuardConstraint(), e.getSync(), e.getUpdate(),
                                e.getTarget()->getInvariant()}) {
      toWriters(x, p, c);
    }
    for (const std::int32_t w : e.getChannels()) {
      // A receive pulls in its senders, and a plain send its receivers. A broadcast send goes
      // ahead without receivers, so it passes no distance on to them.
      if (w < 0) {
        for (Edge *x : senders_[-w]) {
          if (x->getProcess() != &p) {
            propagate(*x, c);
          }
        }
      } else if (w > 0 && !getChannels()[static_cast<std::size_t>(w - 1)].broadcast) {
        for (Edge *x : receivers_[w]) {
          if (x->getProcess() != &p) {
            propagate(*x, c);
          }
        }
      }
    }
  }
  void toWriters(const Expression *x, const Process &p, std::int32_t a) {
    if (x == nullptr) {
      return;
    }
    // Crosses a second time on top of the caller's step, so a writer in another process ends up 2
    // above the reading edge. Writers in the same process are skipped.
    const std::int32_t e = cross(a);
    for (const std::int32_t v : x->reads) {
      if (isClock(v) || writers_.count(v) == 0) {
        continue;
      }
      for (Edge *w : writers_[v]) {
        if (w->getProcess() != &p) {
          propagate(*w, e);
        }
      }
    }
  }

  System &system_;
  // These maps hold plain pointers into the system and are filled once, so the network must
  // outlive this object and keep its edges unchanged.
  std::map<std::int32_t, std::vector<Edge *>> writers_;
  std::map<std::int32_t, std::vector<Edge *>> readers_;
  std::map<std::int32_t, std::vector<Edge *>> senders_;
  std::map<std::int32_t, std::vector<Edge *>> receivers_;
};

/// A random network: 2 to 4 processes of 2 to 5 locations, up to 8 edges each reading and
/// writing a few of 4 integers and a clock, synchronising on 3 channels (one broadcast) or not,
/// and locations with invariants that read variables. Returns the query: a location or a
/// variable.
ExpressionRef randomNetwork(NetKit &kit, std::mt19937 &random) {
  // All choices come from one generator, so adding or moving a pick changes every later network
  // for the same seed.
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::int32_t> variables;
  for (int k = 0; k < 4; ++k) {
    variables.push_back(kit.integer("i" + std::to_string(k), 0, 9, 0)->getNumber());
  }
  const std::uint32_t clock = kit.clock("x");
  // Read and write sets hold variable numbers, so the clock's own number has to be translated
  // first.
  variables.push_back(kit.system->getClockVariable(clock)->getNumber());
  std::vector<std::int32_t> channels{kit.channel("a"), kit.channel("b"),
                                     kit.channel("cast", false, true)};
  auto someVariables = [&](int most) {
    std::set<std::int32_t> out;
    for (int k = pick(most + 1); k > 0; --k) {
      // Draws with repetition, so the set may be smaller than the count drawn. The 5 must match
      // the size of `variables`: four integers and the clock.
      out.insert(variables[static_cast<std::size_t>(pick(5))]);
    }
    return out;
  };
  const int processes = 2 + pick(3);
  std::vector<Process *> made;
  for (int p = 0; p < processes; ++p) {
    std::vector<std::pair<std::string, Kind>> locations;
    const int count = 2 + pick(4);
    for (int l = 0; l < count; ++l) {
      locations.emplace_back("L" + std::to_string(l), Plain);
    }
    Process *process = kit.process("P" + std::to_string(p), locations);
    for (Location *l : process->getLocations()) {
      if (pick(3) == 0) {
        l->setInvariant(uses(someVariables(1)), "");
      }
    }
    // Gives 2 to 10 edges with freely chosen ends, so loops, parallel edges and unreachable
    // locations all occur.
    for (int e = 2 + pick(9); e > 0; --e) {
      EdgeSpec spec;
      spec.guard(uses(someVariables(2))).update(uses(someVariables(1), someVariables(1)));
      if (pick(3) == 0) {
        const std::int32_t c = channels[static_cast<std::size_t>(pick(3))];
        spec.sync(pick(2) == 0 ? c : -c);
      }
      kit.edge(*process, pick(count), pick(count), spec);
    }
    made.push_back(process);
  }
  if (pick(2) == 0) {
    Process *q = made[static_cast<std::size_t>(pick(processes))];
    const Location *target = q->getLocation(pick(q->getLocationCount()));
    Variable *at = kit.system->addLocationVariable(q->getIndex(), target, false);
    return uses({at->getNumber()});
  }
  // May be empty or name just the clock; then there is nothing to start from and both sides must
  // leave all distances infinite.
  return uses(someVariables(2));
}

TEST(DistancePropagation, MatchesTheRecursiveRulesOnRandomNetworks) {
  const std::uint32_t seed = karvel::test::seed(4201);
  std::mt19937 random(seed);
  // The generator runs on from round to round, so replaying a reported round means starting from
  // its seed and going through the earlier rounds too.
  for (int round = 0; round < 400; ++round) {
    NetKit kit;
    const ExpressionRef query = randomNetwork(kit, random);
    Reference reference(*kit.system);
    reference.setTarget(*query);
    DistanceAnalysis analysis(*kit.system);
    analysis.setTarget(query.get());
    for (const ProcessRef &p : kit.system->getProcesses()) {
      for (const Location *l : p->getLocations()) {
        ASSERT_EQ(l->isReachable(), reference.reachable[l])
            << "seed " << seed << " round " << round << " " << p->getName() << "." << l->getName();
        ASSERT_EQ(l->getDistance(), reference.locations[l])
            << "seed " << seed << " round " << round << " " << p->getName() << "." << l->getName();
      }
      for (const EdgeRef &e : p->getEdges()) {
        ASSERT_EQ(e->getDistance(), reference.edges[e.get()])
            << "seed " << seed << " round " << round << " " << p->getName() << ":"
            << e->getSource()->getName() << "->" << e->getTarget()->getName();
      }
    }
  }
}

// Edge k should get 1 + 3 * (199999 - k): 1 for the edge into the goal, 4 for the one before it,
// and 599998 for the first.
TEST(DistancePropagation, AChainDeeperThanTheCallStackIsWalkedOnTheHeap) {
  // A recursion over 200000 improvements would need far more than the usual 8 MiB of stack.
  constexpr std::int32_t kLength = 200000;
  NetKit kit;
  Process *chain = buildChain(kit, kLength);
  Variable *goal =
      kit.system->addLocationVariable(chain->getIndex(), chain->getLocation(kLength), false);
  DistanceAnalysis analysis(*kit.system);
  ASSERT_TRUE(analysis.setTarget(uses({goal->getNumber()}).get()));
  const std::vector<EdgeRef> &edges = chain->getEdges();
  EXPECT_EQ(edges.back()->getDistance(), 1);
  EXPECT_EQ(edges[kLength - 2]->getDistance(), 4);
  EXPECT_EQ(edges.front()->getDistance(), 1 + 3 * (kLength - 1));
  EXPECT_EQ(chain->getLocation(0)->getDistance(), 1 + 3 * (kLength - 1));
  EXPECT_EQ(analysis.peakStackDepth(), static_cast<std::size_t>(kLength));
}

TEST(DistancePropagation, LongChainsSaturateInsteadOfWrapping) {
  NetKit kit;
  Process *chain = buildChain(kit, 3);
  // No setTarget call precedes propagate, so the test needs reachability and infinite starting
  // distances to be in place once the analysis is constructed.
  DistanceAnalysis analysis(*kit.system);
  // Start near the top: the next edge back would pass the largest finite distance.
  analysis.propagate(*chain->getEdges()[2], 2147483640);
  EXPECT_EQ(chain->getEdges()[2]->getDistance(), 2147483640);
  EXPECT_EQ(chain->getEdges()[1]->getDistance(), 2147483643);
  // 2147483643 + 3 is 2147483646, the saturated value itself, one below infinite.
  EXPECT_EQ(chain->getEdges()[0]->getDistance(), kSaturated);
}

/// The map and every distance of a network, as one text.
std::string everything(NetKit &kit, const ExpressionRef &query) {
  // Builds a fresh analysis per call and appends the distances in process order, with "r" marking
  // reachable locations, so texts of two separately built networks can be compared directly.
  DistanceAnalysis analysis(*kit.system);
  analysis.setTarget(query.get());
  std::ostringstream out;
  analysis.writeMap(out);
  for (const ProcessRef &p : kit.system->getProcesses()) {
    for (const EdgeRef &e : p->getEdges()) {
      out << e->getDistance() << ' ';
    }
    for (const Location *l : p->getLocations()) {
      out << l->getDistance() << (l->isReachable() ? "r " : " ");
    }
  }
  return out.str();
}

TEST(DistancePropagation, ResultsDoNotDependOnWhereObjectsLive) {
  std::string first;
  {
    // The inner scope destroys this network before the filler is allocated, so its memory is free
    // to be taken. The query on v3 starts from the edge of W3 that leaves L12, as 25 / 2 is 12.
    NetKit kit;
    buildNetwork(kit, 6, 25);
    first = everything(kit, uses({kit.system->findVariable("v3")->getNumber()}));
  }
  // The same network again, built while other objects hold the memory the first one used.
  std::vector<std::unique_ptr<char[]>> filler;
  for (int k = 0; k < 2000; ++k) {
    // Block sizes run from 16 to 112 bytes to occupy holes of many sizes; the vector keeps them
    // alive while the second network is built.
    filler.emplace_back(new char[16 + 8 * (k % 13)]);
  }
  NetKit kit;
  buildNetwork(kit, 6, 25);
  EXPECT_EQ(everything(kit, uses({kit.system->findVariable("v3")->getNumber()})), first);
  // Two empty texts would also be equal, so this makes sure the map really had content to compare.
  EXPECT_NE(first.find("var"), std::string::npos) << first;
}

} // namespace
