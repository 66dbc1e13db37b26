#pragma once
// Hand-built networks for the distance analysis, small and large: expressions that only carry
// the variable sets the analysis reads, a long chain built in one go (adding edges one by one
// copies the edge list each time), and a generated network of many processes that share
// variables and channels.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exploration/distance_filter.h"
#include "exploration/property_keys.h"
#include "model/symbolic_state.h"
#include "model/variable.h"
#include "stage_kit.h"

namespace exploration_test {

/// A true expression that reads and writes the given variable numbers.
inline ExpressionRef uses(const std::set<std::int32_t> &reads,
                          const std::set<std::int32_t> &writes = {}) {
  ExpressionRef e = constant(1);
  e->reads = reads;
  e->writes = writes;
  return e;
}

/// A fresh kit holding one process "Chain" whose n tau edges lead L0 -> L1 -> ... -> Ln. The
/// kit must be new: the location table is sized here, before anything is added to it.
inline Process *buildChain(NetKit &kit, std::int32_t n) {
  kit.system->reserveLocations(static_cast<std::size_t>(n) + 1);
  std::vector<std::pair<std::string, Kind>> locations;
  locations.reserve(static_cast<std::size_t>(n) + 1);
  for (std::int32_t k = 0; k <= n; ++k) {
    locations.emplace_back("L" + std::to_string(k), Plain);
  }
  Process *p = kit.process("Chain", locations);
  std::vector<EdgeRef> edges;
  edges.reserve(static_cast<std::size_t>(n));
  const ExpressionRef none = constant(1);
  const ExpressionRef tau = constant(0);
  for (std::int32_t k = 0; k < n; ++k) {
    EdgeRef e(new Edge());
    e->setSource(p->getLocation(k));
    e->setTarget(p->getLocation(k + 1));
    e->setProcess(p);
    e->setGuard(none, none, "");
    e->setSync(tau, {}, "");
    e->setUpdate(none, "");
    e->setProbability(none, "1");
    p->getOutgoing()[static_cast<std::size_t>(k)].push_back(e);
    p->getIncoming()[static_cast<std::size_t>(k) + 1].push_back(e);
    edges.push_back(std::move(e));
  }
  p->setEdges(std::move(edges));
  return p;
}

/// How the processes of buildNetwork depend on each other.
enum class Shape {
  /// Each process reads what the one before it writes and synchronises with its neighbours:
  /// improvements of distances travel around the ring again and again.
  Ring,
  /// Only W0 reads what the others write; nobody synchronises.
  Star,
};

/// A fresh kit holding `processes` processes "W0", "W1", ... of `length` locations each: a
/// cycle of tau edges L0 -> L1 -> ... -> L0, in which the edge leaving the middle location of
/// process p writes variable v_p (a few writers a variable, as in models). In a ring, the first
/// edge of process p + 1 reads v_p, and every tenth location has a loop that synchronises: at
/// L0, L20, ... process p sends on channel c_p, at L10, L30, ... it receives on the channel of
/// process p - 1. In a star, edge k of W0 reads every v_p with p mod length = k. The last
/// location of W0 is the natural target. About processes × length edges, 1.1 × that in a ring.
inline void buildNetwork(NetKit &kit, std::int32_t processes, std::int32_t length,
                         Shape shape = Shape::Ring) {
  kit.system->reserveLocations(static_cast<std::size_t>(processes) *
                               static_cast<std::size_t>(length));
  std::vector<std::int32_t> variables;
  std::vector<std::int32_t> channels;
  for (std::int32_t p = 0; p < processes; ++p) {
    variables.push_back(kit.integer("v" + std::to_string(p), 0, 1000, 0)->getNumber());
    channels.push_back(kit.channel("c" + std::to_string(p)));
  }
  const bool ring = shape == Shape::Ring;
  for (std::int32_t p = 0; p < processes; ++p) {
    std::vector<std::pair<std::string, Kind>> locations;
    for (std::int32_t k = 0; k < length; ++k) {
      locations.emplace_back("L" + std::to_string(k), Plain);
    }
    Process *process = kit.process("W" + std::to_string(p), locations);
    const auto before = static_cast<std::size_t>((p + processes - 1) % processes);
    const auto own = static_cast<std::size_t>(p);
    for (std::int32_t k = 0; k < length; ++k) {
      std::set<std::int32_t> reads;
      if (ring && k == 0) {
        reads.insert(variables[before]);
      } else if (!ring && p == 0) {
        for (std::int32_t q = k == 0 ? length : k; q < processes; q += length) {
          reads.insert(variables[static_cast<std::size_t>(q)]);
        }
      }
      EdgeSpec step;
      step.guard(uses(reads));
      if (k == length / 2) {
        step.update(uses({}, {variables[own]}));
      }
      kit.edge(*process, k, (k + 1) % length, step);
      if (ring && k % 10 == 0 && processes > 1) {
        kit.edge(*process, k, k, EdgeSpec().sync(k % 20 == 0 ? channels[own] : -channels[before]));
      }
    }
  }
}

/// Takes over every successor: notes the "#dist" it carries and its transition, gives the state
/// back, and answers `answer`.
class DistanceSink : public pipeline::Sink<Successor> {
public:
  explicit DistanceSink(const System &system) : dist_(system.findVariable("#dist")) {}
  bool put(Successor *item) override {
    if (item == nullptr) {
      seen.push_back("null");
      return answer;
    }
    seen.push_back(describe(item->transition) +
                   " #dist=" + std::to_string(dist_->getValue(item->state)));
    item->state->recycle();
    return answer;
  }
  std::vector<std::string> seen;
  bool answer = true;

private:
  Variable *dist_;
};

/// A target-distance run over one process P: L0 -> L1 -> L2 -> Goal, and a side edge
/// L0 -> Spin that never leads to Goal. With the default weights the edges into Goal, L2 and
/// L1 get 1, 4 and 7, and so do L2, L1 and L0; Goal and Spin stay infinite. The distance stage
/// has the system, the query "P.Goal" and a sink; the test decides on "verifier:TARGET_ORDER".
struct TargetChain {
  NetKit kit;
  Process *process;
  ExpressionRef goal;
  DistanceFilter stage;
  std::unique_ptr<DistanceSink> sink;

  TargetChain() {
    process = kit.process(
        "P", {{"L0", Plain}, {"L1", Plain}, {"L2", Plain}, {"Goal", Plain}, {"Spin", Plain}});
    kit.edge(*process, 0, 1);
    kit.edge(*process, 1, 2);
    kit.edge(*process, 2, 3);
    kit.edge(*process, 0, 4);
    kit.system->addDistanceVariable();
    goal =
        uses({kit.system->addLocationVariable(process->getIndex(), process->getLocation(3), false)
                  ->getNumber()});
    sink = std::make_unique<DistanceSink>(*kit.system);
    stage.connect(sink.get());
    stage.setProperty(verifier::SYSTEM, kit.system.get());
    stage.setProperty(verifier::EXPRESSION, goal.get());
  }

  /// Switches the target order on and prepares the stage.
  void prepareTargetRun() {
    stage.setProperty(verifier::TARGET_ORDER, nullptr);
    stage.prepare();
  }

  /// Puts the successor over edge k (in the order built above) of a state whose "#dist" is
  /// `parent`, and answers what the stage answered.
  bool put(std::size_t k, std::int32_t parent) {
    Edge *edge = process->getEdges().at(k).get();
    SymbolicState *state = kit.at({edge->getSource()->getLocalIndex()});
    kit.system->findVariable("#dist")->setValue(state, parent);
    Successor item{state, transitionOf({edge}), {}};
    return stage.put(&item);
  }
};

} // namespace exploration_test
