// The symbolic successor must contain every concrete successor: for states reached by short random
// walks, each integer clock valuation of the zone that can take a transition is moved by hand
// (guards on the single point, then the updates, then integer delays while the invariants hold
// and urgency allows) and every point it reaches must lie in the zone that the successor and
// delay stages compute for that transition.

#include <cmath>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exploration/delay_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/property_keys.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "hand_models.h"
#if KARVEL_HAVE_MODEL_LOADER
#include "model_loader.h"
#endif
#include "test_seed.h"

namespace {

using namespace exploration_test;

std::vector<std::int32_t> pointOf(const dbm::fed_t &zone, std::size_t n) {
  std::vector<double> v(n, 0.0);
  zone.pickValuation(v.data());
  std::vector<std::int32_t> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = static_cast<std::int32_t>(std::lround(v[k]));
  }
  return out;
}

std::string text(const std::vector<std::int32_t> &v) {
  std::string out;
  for (std::size_t k = 1; k < v.size(); ++k) {
    out += (k > 1 ? "," : "") + std::to_string(v[k]);
  }
  return out;
}

/// Runs `walks` random walks of up to five steps from the initial state of `system` and checks
/// every sampled point of every state on them; returns the number of concrete successor points
/// checked. Clock values are sampled in [0, range].
std::int64_t checkConcreteSemantics(System &system, std::int32_t range, std::uint32_t seed,
                                    int walks, const std::string &name) {
  std::mt19937 random(seed);
  const auto clocks = static_cast<std::size_t>(system.getClockCount());
  TransitionFilter lister;
  TransitionList listed;
  lister.setProperty(verifier::SYSTEM, &system);
  lister.connect(&listed);
  lister.prepare();

  SuccessorFilter successor;
  DelayFilter delay;
  Keep kept;
  successor.connect(&delay);
  delay.connect(&kept);

  std::int64_t checkedPoints = 0;
  for (int walk = 0; walk < walks; ++walk) {
    SymbolicState *state = system.getInitialState(nullptr);
    state->delay();
    const int steps = static_cast<int>(random() % 6);
    for (int step = 0; step <= steps; ++step) {
      listed.transitions.clear();
      lister.put(state->clone());
      std::vector<SymbolicState *> successors(listed.transitions.size(), nullptr);
      for (std::size_t t = 0; t < listed.transitions.size(); ++t) {
        kept.states.clear();
        Successor item{state->clone(), listed.transitions[t], {}};
        successor.put(&item);
        successors[t] = kept.states.empty() ? nullptr : kept.states.front();
      }

      for (int tries = 0; tries < 400; ++tries) {
        // Zones reached from the origin keep many clocks equal, so half of the candidates start
        // on the diagonal and move some clocks off it.
        const auto draw = [&random, range] {
          return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(range + 1));
        };
        std::vector<std::int32_t> v(clocks, 0);
        const std::int32_t diagonal = draw();
        for (std::size_t k = 1; k < clocks; ++k) {
          v[k] = (tries % 2 == 0 || random() % 3 == 0) ? draw() : diagonal;
        }
        if (!state->getZone().containsIntValuation(v.data(), static_cast<std::uint32_t>(clocks))) {
          continue;
        }
        for (std::size_t t = 0; t < listed.transitions.size(); ++t) {
          // The concrete step by hand: guards on the point, targets, updates.
          SymbolicState *point = state->clone();
          setPoint(*point, v);
          bool enabled = true;
          for (Edge *const *e = listed.transitions[t].edges(); *e != nullptr && enabled; ++e) {
            enabled = (*e)->applyGuard(point);
          }
          if (!enabled) {
            point->recycle();
            continue;
          }
          for (Edge *const *e = listed.transitions[t].edges(); *e != nullptr; ++e) {
            point->setLocation(static_cast<std::uint32_t>((*e)->getProcess()->getIndex()),
                               (*e)->getTarget());
          }
          system.applyUpdates(point, listed.transitions[t].edges());
          const std::vector<std::int32_t> after = pointOf(point->getZone(), clocks);
          const bool mayDelay = point->isUrgentOrCommittedMasked(nullptr) == 0 &&
                                !point->hasUrgentSynchronisation(-1, nullptr);
          for (std::int32_t d = 0; d <= (mayDelay ? range : 0); ++d) {
            std::vector<std::int32_t> w = after;
            for (std::size_t k = 1; k < clocks; ++k) {
              w[k] += d;
            }
            setPoint(*point, w);
            if (!system.checkInvariants(point, nullptr)) {
              break;
            }
            ++checkedPoints;
            EXPECT_NE(successors[t], nullptr)
                << name << " seed " << seed << ": " << describe(listed.transitions[t]) << " from "
                << text(v) << " has a concrete successor " << text(w) << " but no symbolic one";
            if (successors[t] == nullptr) {
              break;
            }
            EXPECT_TRUE(successors[t]->getZone().containsIntValuation(
                w.data(), static_cast<std::uint32_t>(clocks)))
                << name << " seed " << seed << ": " << describe(listed.transitions[t]) << " from "
                << text(v) << " reaches " << text(w) << " outside its symbolic successor";
          }
          point->recycle();
        }
      }

      // Walk on along a random enabled successor.
      std::vector<SymbolicState *> live;
      for (SymbolicState *s : successors) {
        if (s != nullptr) {
          live.push_back(s);
        }
      }
      state->recycle();
      state = live.empty() ? nullptr : live[random() % live.size()];
      for (SymbolicState *s : live) {
        if (s != state) {
          s->recycle();
        }
      }
      if (state == nullptr) {
        break;
      }
    }
    if (state != nullptr) {
      state->recycle();
    }
  }
  return checkedPoints;
}

TEST(ConcreteSemantics, SymbolicSuccessorsContainTheConcreteOnes) {
  struct Model {
    const char *name;
    void (*build)(NetKit &);
    std::int32_t range;
  };
  const Model models[] = {
      {"Fischer 3", [](NetKit &k) { buildFischer(k, 3, 4); }, 9},
      {"CSMA/CD 3", [](NetKit &k) { buildCsmaCd(k, 3); }, 60},
  };
  const std::uint32_t seed = karvel::test::seed(20261212);
  for (const Model &m : models) {
    NetKit kit;
    m.build(kit);
    EXPECT_GT(checkConcreteSemantics(*kit.system, m.range, seed, 20, m.name), 0)
        << m.name << " seed " << seed;
    EXPECT_EQ(kit.statesInUse(), 0) << m.name;
  }
}

#if KARVEL_HAVE_MODEL_LOADER
// The example models, compiled by the real compiler. Skipped while the compiler does not yet turn
// whole models into runtime processes.
TEST(ConcreteSemantics, ExampleModels) {
  struct Example {
    const char *file;
    std::int32_t range;
  };
  const Example examples[] = {{"mutex.xml", 6}, {"train-gate.xml", 25}};
  const std::uint32_t seed = karvel::test::seed(20261213);
  bool anyComplete = false;
  std::string skipped;
  for (const Example &e : examples) {
    const std::string path = std::string(KARVEL_SOURCE_DIR) + "/examples/" + e.file;
    LoadedModel model;
    try {
      model = loadModel(path);
    } catch (const std::exception &failure) {
      // While the compiler is partial, a model it cannot compile yet is skipped with its reason.
      skipped += std::string(e.file) + ": " + failure.what() + "; ";
      continue;
    }
    if (!model.complete()) {
      skipped += std::string(e.file) + ": no runtime processes; ";
      continue;
    }
    anyComplete = true;
    const std::uint64_t before = model.system->statesHandedOut() - model.system->statesReturned();
    EXPECT_GT(checkConcreteSemantics(*model.system, e.range, seed, 20, e.file), 0) << e.file;
    EXPECT_EQ(model.system->statesHandedOut() - model.system->statesReturned(), before) << e.file;
  }
  if (!anyComplete) {
    GTEST_SKIP() << "the compiler does not build whole models yet: " << skipped;
  }
}
#endif

} // namespace
