#pragma once
// A small breadth-first search over the successor chain (transitions, copy, successor, delay,
// canonise, optionally symmetry, extrapolation) with a store of its own: per discrete part the
// zones found so far, a new zone kept unless a stored one includes it. Used by the end-to-end
// test of the symmetry stage and by its benchmark, which both also need the scalarset Fischer
// model at any size.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbm/federation.h"
#include "exploration/canonize_zone_filter.h"
#include "exploration/delay_filter.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "exploration/symmetry_filter.h"
#include "exploration/transition_filter.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model_loader.h"

namespace exploration_test {

/// The scalarset Fischer example of the folder `examples` with `n` processes.
inline LoadedModel loadScalarsetFischer(int n, const std::string &examples) {
  const std::string path = examples + "/fischer-scalarset.xml";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(path + ": cannot be read");
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  const std::string size = "const int N = 3;";
  const std::size_t at = text.find(size);
  if (at == std::string::npos) {
    throw std::runtime_error(path + ": no \"" + size + "\"");
  }
  text.replace(at, size.size(), "const int N = " + std::to_string(n) + ";");
  return compileModelText(text, path);
}

/// The discrete part of a state as numbers: the location index of every process, then the value
/// of every integer variable.
using DiscreteKey = std::vector<std::int32_t>;

inline DiscreteKey discreteKey(const System &system, SymbolicState &state) {
  DiscreteKey key;
  for (std::int32_t p = 0; p < system.getProcessCount(); ++p) {
    key.push_back(state.getLocation(static_cast<std::uint32_t>(p))->getLocalIndex());
  }
  for (const std::int32_t number : system.getIntVariables()) {
    key.push_back(system.getVariable(number)->getValue(&state));
  }
  return key;
}

class SymmetryExplorer : private pipeline::Sink<Successor> {
public:
  /// A search over `system`; with a table its successors pass the symmetry stage.
  SymmetryExplorer(System &system, const ScalarsetInfo *table) : system_(system) {
    transitions_.connect(&copy_);
    copy_.connect(&successor_);
    successor_.connect(&delay_);
    delay_.connect(&canonise_);
    if (table != nullptr) {
      canonise_.connect(&symmetry_);
      symmetry_.connect(&extrapolation_);
    } else {
      canonise_.connect(&extrapolation_);
    }
    extrapolation_.connect(this);
    pipeline::Connectable *const stages[] = {&transitions_, &copy_,     &successor_,    &delay_,
                                             &canonise_,    &symmetry_, &extrapolation_};
    for (pipeline::Connectable *stage : stages) {
      stage->setProperty(verifier::SYSTEM, &system);
      if (table != nullptr) {
        stage->setProperty(verifier::SCALARSET_INFO, table);
      }
    }
    for (pipeline::Connectable *stage : stages) {
      stage->prepare();
    }
  }
  ~SymmetryExplorer() override {
    for (SymbolicState *state : waiting_) {
      state->recycle();
    }
    for (SymbolicState *state : samples_) {
      state->recycle();
    }
  }

  /// Keeps a copy of each of the first `count` states that the store takes in (for tests and
  /// benchmarks that need states as a search meets them).
  void keepSamples(std::size_t count) { sampleCount_ = count; }
  const std::vector<SymbolicState *> &samples() const { return samples_; }

  /// Explores from the initial state until nothing waits or `limit` zones are stored.
  void run(std::size_t limit = SIZE_MAX) {
    limit_ = limit;
    Successor start;
    start.state = system_.getInitialState(nullptr);
    delay_.put(&start);
    while (!waiting_.empty() && stored_ < limit_) {
      SymbolicState *state = waiting_.front();
      waiting_.pop_front();
      transitions_.put(state);
    }
  }

  /// Per discrete part, the zones kept.
  const std::map<DiscreteKey, std::vector<dbm::zone_t>> &store() const { return store_; }
  /// Zones kept in all.
  std::size_t stored() const { return stored_; }

private:
  bool put(Successor *item) override {
    SymbolicState *state = item->state;
    std::vector<dbm::zone_t> &zones = store_[discreteKey(system_, *state)];
    bool fresh = false;
    for (const dbm::zone_t &zone : state->getZone().members()) {
      bool covered = false;
      for (const dbm::zone_t &kept : zones) {
        covered = covered || zone.isSubsetOf(kept);
      }
      if (covered) {
        continue;
      }
      const std::size_t before = zones.size();
      std::erase_if(zones, [&zone](const dbm::zone_t &kept) { return kept.isSubsetOf(zone); });
      stored_ -= before - zones.size();
      zones.push_back(zone);
      ++stored_;
      fresh = true;
    }
    if (fresh && samples_.size() < sampleCount_) {
      samples_.push_back(state->clone());
    }
    if (fresh && stored_ <= limit_) {
      waiting_.push_back(state);
    } else {
      state->recycle();
    }
    return true;
  }

  System &system_;
  TransitionFilter transitions_;
  LazyCopyFilter copy_;
  SuccessorFilter successor_;
  DelayFilter delay_;
  CanonizeZoneFilter canonise_;
  SymmetryFilter symmetry_;
  ExtrapolationFilter extrapolation_;
  std::map<DiscreteKey, std::vector<dbm::zone_t>> store_;
  std::deque<SymbolicState *> waiting_;
  std::size_t stored_ = 0;
  std::size_t limit_ = SIZE_MAX;
  std::size_t sampleCount_ = 0;
  std::vector<SymbolicState *> samples_;
};

} // namespace exploration_test
