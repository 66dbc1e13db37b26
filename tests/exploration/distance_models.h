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

/// A fresh kit holding `processes` processes "W0", "W1", ... of `length` locations each: a
/// chain of tau edges and one edge back to the start. Variable v_p is written by the edges of
/// process p and read by the guards of process p + 1 (so distances cross processes through
/// variables); every tenth edge of process p sends on channel c_p, which the edge at the same
/// place in process p + 1 receives. The last location of W0 is the natural target. About
/// processes × length edges.
inline void buildNetwork(NetKit &kit, std::int32_t processes, std::int32_t length) {
  kit.system->reserveLocations(static_cast<std::size_t>(processes) *
                               static_cast<std::size_t>(length));
  std::vector<std::int32_t> variables;
  std::vector<std::int32_t> channels;
  for (std::int32_t p = 0; p < processes; ++p) {
    variables.push_back(kit.integer("v" + std::to_string(p), 0, 1000, 0)->getNumber());
    channels.push_back(kit.channel("c" + std::to_string(p)));
  }
  for (std::int32_t p = 0; p < processes; ++p) {
    std::vector<std::pair<std::string, Kind>> locations;
    for (std::int32_t k = 0; k < length; ++k) {
      locations.emplace_back("L" + std::to_string(k), Plain);
    }
    Process *process = kit.process("W" + std::to_string(p), locations);
    const std::int32_t before = (p + processes - 1) % processes;
    for (std::int32_t k = 0; k < length; ++k) {
      EdgeSpec spec;
      spec.guard(uses({variables[static_cast<std::size_t>(before)]}))
          .update(uses({}, {variables[static_cast<std::size_t>(p)]}));
      if (k % 10 == 0 && processes > 1) {
        spec.sync(k % 20 == 0 ? channels[static_cast<std::size_t>(p)]
                              : -channels[static_cast<std::size_t>(before)]);
      }
      kit.edge(*process, k, (k + 1) % length, spec);
    }
  }
}

} // namespace exploration_test
