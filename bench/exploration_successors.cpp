// Successor generation through the chain of the reachability search: transition enumeration,
// lazy copy, successor (or broadcast successor) and delay; broadcast successors also as the
// liveness search expands a state. Runs on the Fischer and CSMA/CD models
// that bench/exploration_models.sh writes, compiled by the real compiler, and on hand-built
// networks of the same shape (whose guards and updates are test functions, not bytecode).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../tests/exploration/hand_models.h"
#if KARVEL_EXPLORATION_LOADS_MODELS
#include "generated_bench_model.h"
#define KARVEL_BENCH_COMPILED 1
#endif
#include "../tests/exploration/stage_kit.h"
#include "../tests/exploration/successor_tree.h"
#include "exploration/broadcast_successor_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/liveness_transition_filter.h"
#include "exploration/waiting_stack.h"
#include "model/channel_table.h"

namespace {

using namespace exploration_test;

constexpr std::int32_t kTreeDepth = 6;

void build(NetKit &kit, std::int64_t model, std::int32_t n) {
  if (model == 0) {
    buildFischer(kit, n, 10);
  } else {
    buildCsmaCd(kit, n);
  }
}

/// Bytes one pooled state holds: the object, its arrays and one zone matrix.
double bytesPerState(const System &system) {
  const auto clocks = static_cast<double>(system.getClockCount());
  return static_cast<double>(sizeof(SymbolicState)) +
         4.0 * (system.getIntSlots() + system.getMetaSlots()) +
         static_cast<double>(sizeof(void *)) * system.getProcessCount() + 4.0 * clocks * clocks;
}

/// The rows of the chain benchmarks: Fischer's protocol (csma 0) and CSMA/CD (csma 1) of n
/// processes.
void chainRows(benchmark::internal::Benchmark *b) {
  b->ArgNames({"csma", "n"})
      ->ArgsProduct({{0}, {4, 6, 8, 10}})
      ->ArgsProduct({{1}, {4, 8, 12}})
      ->Unit(benchmark::kMillisecond);
}

/// Successors per second through the whole chain over the successor tree of `system` to depth 6
/// (nothing stored); clones per state counts the pool's hand-outs per expanded state.
void timeChain(benchmark::State &st, System &system) {
  SuccessorTree tree(system);
  tree.run(kTreeDepth); // warm the pool and the transition table
  std::uint64_t successors = 0;
  const std::uint64_t handedBefore = system.statesHandedOut();
  for (auto _ : st) {
    successors += tree.run(kTreeDepth);
  }
  const double handed = static_cast<double>(system.statesHandedOut() - handedBefore);
  st.counters["successors"] =
      benchmark::Counter(static_cast<double>(successors), benchmark::Counter::kIsRate);
  st.counters["clones/succ"] = successors > 0 ? handed / static_cast<double>(successors) : 0.0;
  st.counters["bytes/state"] = bytesPerState(system);
}

// The whole chain on the hand-built networks.
void BM_SuccessorChain(benchmark::State &st) {
  NetKit kit;
  build(kit, st.range(0), static_cast<std::int32_t>(st.range(1)));
  timeChain(st, *kit.system);
}
BENCHMARK(BM_SuccessorChain)->Apply(chainRows);

#ifdef KARVEL_BENCH_COMPILED
// The same as BM_SuccessorChain on the compiled XML models.
void BM_CompiledSuccessorChain(benchmark::State &st) {
  LoadedModel model;
  if (bench::loadFischerOrCsmaCd(st, model)) {
    timeChain(st, *model.system);
  }
}
BENCHMARK(BM_CompiledSuccessorChain)->Apply(chainRows);

/// Passes every item on and counts those whose first edge sends on a broadcast channel.
struct BroadcastCount : pipeline::AbstractFilter<Successor, Successor> {
  std::uint64_t count = 0;
  bool put(Successor *item) override {
    if (item != nullptr && item->transition.edges()[0] != nullptr) {
      for (const std::int32_t c : item->transition.edges()[0]->getChannels()) {
        if (c > 0 && getChannels()[static_cast<std::size_t>(c - 1)].broadcast) {
          ++count;
          break;
        }
      }
    }
    return next->put(item);
  }
};

/// Loads the broadcast model of a benchmark row (0: CSMA/CD with broadcast signals, 1: the star,
/// with n from the second argument) and has `measure` time it, given its system and the depth of
/// its tree; skips the row when the model cannot be loaded.
template <typename Measure> void onBroadcastModel(benchmark::State &st, Measure measure) {
  LoadedModel model;
  if (bench::loadGenerated(st,
                           std::string(st.range(0) == 0 ? "csmacd-broadcast " : "star ") +
                               std::to_string(st.range(1)),
                           model)) {
    measure(*model.system, st.range(0) == 0 ? kTreeDepth : 4);
  }
}

/// The rows of the broadcast benchmarks: the models of onBroadcastModel.
void broadcastRows(benchmark::internal::Benchmark *b) {
  b->ArgNames({"star", "n"})
      ->ArgsProduct({{0}, {4, 8, 12}})
      ->ArgsProduct({{1}, {4, 8, 12}})
      ->Unit(benchmark::kMillisecond);
}

/// Runs `tree()` (the successors of one tree) once to warm up, then once per iteration: successors
/// per second.
template <typename Tree> void timeTrees(benchmark::State &st, Tree tree) {
  tree();
  std::uint64_t successors = 0;
  for (auto _ : st) {
    successors += tree();
  }
  st.counters["successors"] =
      benchmark::Counter(static_cast<double>(successors), benchmark::Counter::kIsRate);
}

// Broadcast successors through transitions, copy, the broadcast successor stage and delay over
// the successor tree, on CSMA/CD with broadcast busy and collision signals (model 0, depth 6)
// and on a star of one sender and n clock-guarded receivers (model 1, depth 4: each broadcast
// splits into up to n + 1 pieces): successors per second, and successors per broadcast item
// (the pieces a broadcast's zone is split into, after pruning).
void BM_BroadcastSuccessors(benchmark::State &st) {
  onBroadcastModel(st, [&st](System &system, std::int32_t depth) {
    LazyCopyFilter copy;
    BroadcastCount broadcasts;
    SuccessorFilterBroadcast successor;
    BroadcastCount pieces;
    successor.setProperty(verifier::SYSTEM, &system);
    SuccessorTree tree(system, {&copy, &broadcasts, &successor, &pieces});
    timeTrees(st, [&] { return tree.run(depth); });
    st.counters["pieces/bcast"] = broadcasts.count > 0 ? static_cast<double>(pieces.count) /
                                                             static_cast<double>(broadcasts.count)
                                                       : 0.0;
  });
}
BENCHMARK(BM_BroadcastSuccessors)->Apply(broadcastRows);

/// Expands states the way the liveness search does, depth first to a fixed depth, keeping
/// nothing: the liveness transition stage stacks each state's transitions (broadcasts piece by
/// piece), and each pair comes off the stack through the blocking successor stage, on a copy of
/// the source, and delay.
struct LivenessTree : pipeline::Sink<Successor> {
  FilterConfiguration registry;
  SpecialLivenessTransitionFilter transitions;
  WaitingStack stack;
  BlockingSuccessorFilter successor;
  DelayFilter delay;
  std::vector<std::pair<SymbolicState *, std::int32_t>> open;
  std::int32_t level = 0;
  std::int32_t depth = 0;
  std::uint64_t count = 0;

  explicit LivenessTree(System &system) : transitions(false, true, registry) {
    transitions.connect(&stack);
    successor.connect(&delay);
    delay.connect(this);
    transitions.setProperty(verifier::SYSTEM, &system);
    transitions.prepare();
  }
  bool put(Successor *item) override {
    ++count;
    if (level + 1 < depth) {
      open.emplace_back(item->state, level + 1);
    } else {
      item->state->recycle();
    }
    return true;
  }
  std::uint64_t run(System &system, std::int32_t levels) {
    count = 0;
    depth = levels;
    SymbolicState *root = system.getInitialState(nullptr);
    root->delay();
    open.emplace_back(root, 0);
    Successor pair;
    while (!open.empty()) {
      SymbolicState *source = open.back().first;
      level = open.back().second;
      open.pop_back();
      transitions.put(source);
      while (stack.get(pair)) {
        Successor item{pair.state->clone(), pair.transition, pair.extra};
        successor.put(&item);
      }
      source->recycle();
    }
    pair.extra = nullptr;
    return count;
  }
};

// The same trees as BM_BroadcastSuccessors, expanded as the liveness search expands a state:
// successors per second (to set against the reachability chain's rows above).
void BM_LivenessBroadcastSuccessors(benchmark::State &st) {
  onBroadcastModel(st, [&st](System &system, std::int32_t depth) {
    LivenessTree tree(system);
    timeTrees(st, [&] { return tree.run(system, depth); });
  });
}
BENCHMARK(BM_LivenessBroadcastSuccessors)->Apply(broadcastRows);
#endif

/// Gives back every state it receives that it owns; counts the items.
struct Drain : pipeline::Sink<Successor> {
  bool ownsEach = true;
  std::uint64_t items = 0;
  bool put(Successor *item) override {
    if (item == nullptr) {
      return true;
    }
    ++items;
    if (ownsEach || item->transition.edges()[0] == nullptr) {
      item->state->recycle();
    }
    return true;
  }
};

// Time to run each sampled state through the chain up to a stage (0 transitions, 1 + copy,
// 2 + successor, 3 + delay): the differences between rows are the time per stage.
void BM_StagePrefix(benchmark::State &st) {
  NetKit kit;
  build(kit, st.range(0), static_cast<std::int32_t>(st.range(1)));
  const auto upTo = st.range(2);

  // A sample of reachable states: every successor of the tree above depth 4, cloned.
  Keep sample;
  {
    TransitionFilter t;
    LazyCopyFilter c;
    SuccessorFilter s;
    DelayFilter d;
    t.setProperty(verifier::SYSTEM, kit.system.get());
    t.connect(&c);
    c.connect(&s);
    s.connect(&d);
    d.connect(&sample);
    t.prepare();
    std::size_t next = 0;
    SymbolicState *root = kit.system->getInitialState(nullptr);
    root->delay();
    sample.states.push_back(root);
    for (int level = 1; level < 4; ++level) {
      const std::size_t end = sample.states.size();
      for (; next < end; ++next) {
        t.put(sample.states[next]->clone());
      }
    }
  }

  TransitionFilter t;
  LazyCopyFilter c;
  SuccessorFilter s;
  DelayFilter d;
  Drain drain;
  t.setProperty(verifier::SYSTEM, kit.system.get());
  t.connect(upTo == 0 ? static_cast<pipeline::Sink<Successor> *>(&drain) : &c);
  c.connect(upTo == 1 ? static_cast<pipeline::Sink<Successor> *>(&drain) : &s);
  s.connect(upTo == 2 ? static_cast<pipeline::Sink<Successor> *>(&drain) : &d);
  d.connect(&drain);
  drain.ownsEach = upTo != 0;
  t.prepare();
  for (auto _ : st) {
    for (SymbolicState *state : sample.states) {
      t.put(state->clone());
    }
  }
  st.counters["states"] = benchmark::Counter(static_cast<double>(sample.states.size()),
                                             benchmark::Counter::kIsIterationInvariantRate);
  for (SymbolicState *state : sample.states) {
    state->recycle();
  }
}
BENCHMARK(BM_StagePrefix)
    ->ArgNames({"csma", "n", "stage"})
    ->ArgsProduct({{0}, {4, 8}, {0, 1, 2, 3}})
    ->ArgsProduct({{1}, {4, 8}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
