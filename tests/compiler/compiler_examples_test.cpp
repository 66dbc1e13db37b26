// The example models compiled whole: their processes, initial states, guards on concrete states
// with given clock values, updates, invariants on the initial zone and function results; which
// of two synchronisations on offer the channel priorities let go first; the same compile in
// every run; compiling and releasing them again and again. CMake runs these
// tests a second time with the optimiser switched off at start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compile5_model.h"
#include "model/symbolic_state.h"
#include "model_mutation.h"

namespace {

using compile5::Model;
using karvel::test::mutate;

std::string example(const std::string &name) {
  return compile5::readFile(std::string(KARVEL_SOURCE_DIR) + "/examples/" + name + ".xml");
}

const char *const kExamples[] = {"mutex", "train-gate", "sensors", "lottery", "priorities", "jobs"};

/// Everything the compile leaves that a later stage reads, as text: the processes with their
/// locations and edges, the variable layout and the code.
std::string describe(Model &m) {
  std::ostringstream out;
  m.system->print(out);
  m.system->printLayout(out);
  m.compiler->getProgram()->print(out);
  return out.str();
}

TEST(CompilerExamples, EachExampleCompilesTheSameInEveryRun) {
  for (const char *name : kExamples) {
    std::string first;
    for (int run = 0; run < 2; ++run) {
      Model m(example(name));
      ASSERT_EQ(m.errors, "") << name;
      const std::string text = describe(m);
      if (run == 0) {
        first = text;
      } else {
        EXPECT_EQ(text, first) << name;
      }
    }
  }
}

TEST(CompilerExamples, MutualExclusion) {
  Model m(example("mutex"));
  ASSERT_EQ(m.errors, "");
  EXPECT_EQ(m.processNames(),
            (std::vector<std::string>{"Proc(1)", "Proc(2)", "Proc(3)", "Proc(4)"}));
  auto s = m.concrete({0.0, 0.0, 0.0, 0.0});
  Process &p2 = m.process(1);
  EXPECT_EQ(p2.getInitialLocation()->getName(), "idle");
  // idle -> claim: lock == 0, x = 0.
  EXPECT_TRUE(p2.getEdges()[0]->isEnabled(s.get()));
  // claim -> wait: x <= K, then x = 0, lock = pid (2).
  Edge &claim = *p2.getEdges()[1];
  s->setClockValue(2, 2.0);
  EXPECT_TRUE(claim.isEnabled(s.get()));
  s->setClockValue(2, 2.5);
  EXPECT_FALSE(claim.isEnabled(s.get()));
  claim.getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("lock").getValue(s.get()), 2);
  double x = -1;
  s->getClockValue(2, x);
  EXPECT_EQ(x, 0.0);
  // wait -> critical: x > K && lock == pid holds for process 2 only.
  s->setClockValue(2, 3.0);
  s->setClockValue(3, 3.0);
  EXPECT_TRUE(p2.getEdges()[3]->isEnabled(s.get()));
  EXPECT_FALSE(m.process(2).getEdges()[3]->isEnabled(s.get()));
  // The invariant x <= K of claim holds on the initial zone and bounds the clock.
  SymbolicState *initial = m.system->getInitialState(nullptr);
  EXPECT_TRUE(p2.getLocation(1)->getInvariant()->evaluate(initial) != 0);
  initial->recycle();
  EXPECT_FALSE(m.compiler->hasNonZeroClockAssignment());
}

TEST(CompilerExamples, TrainGateQueue) {
  Model m(example("train-gate"));
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(m.processNames(),
            (std::vector<std::string>{"Train(0)", "Train(1)", "Train(2)", "Train(3)", "Gate"}));
  Process &gate = m.process(4);
  // Free, occupied and the committed location.
  EXPECT_TRUE(gate.getLocation(2)->isCommitted());
  // The select over id_t gives one receiving edge per train, on appr[e] (channels 1 to 4).
  ASSERT_GE(gate.getEdges().size(), 5u);
  for (std::int32_t e = 0; e < 4; ++e) {
    EXPECT_EQ(gate.getEdges()[static_cast<std::size_t>(e)]->getChannels(),
              (std::set<std::int32_t>{-(1 + e)}));
  }
  auto s = m.concrete();
  // Enqueue 2, then 0: front() is 2 and tail() is 0; dequeue leaves 0 at the front.
  gate.getEdges()[2]->getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("Gate.len").getValue(s.get()), 1);
  const Edge &goFront = *gate.getEdges()[4];
  EXPECT_EQ(goFront.getSyncText(), "go[front()]!");
  EXPECT_TRUE(goFront.isEnabled(s.get()));
  EXPECT_EQ(goFront.getSync()->evaluate(s.get()),
            13 + 2); // go[2]: channels after appr, stop, leave
  // The occupied gate's edges: four selected enqueues, the stop, four selected leaves.
  ASSERT_EQ(gate.getEdges().size(), 14u);
  std::vector<const Edge *> leaves;
  for (std::size_t e = 10; e < 14; ++e) {
    leaves.push_back(gate.getEdges()[e].get());
    EXPECT_EQ(leaves.back()->getChannels(), (std::set<std::int32_t>{-9 - std::int32_t(e - 10)}));
  }
  EXPECT_FALSE(leaves[0]->isEnabled(s.get()));
  EXPECT_TRUE(leaves[2]->isEnabled(s.get()));
  leaves[2]->getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("Gate.len").getValue(s.get()), 0);
  // Trains: approach resets x; x >= 10 leads to the crossing.
  Process &train = m.process(0);
  EXPECT_EQ(train.getEdges()[0]->getChannels(), (std::set<std::int32_t>{1}));
  s->setClockValue(1, 9.5);
  EXPECT_FALSE(train.getEdges()[2]->isEnabled(s.get()));
  s->setClockValue(1, 10.0);
  EXPECT_TRUE(train.getEdges()[2]->isEnabled(s.get()));
  EXPECT_TRUE(m.system->checkInvariants(s.get(), nullptr));
}

TEST(CompilerExamples, SensorsFunctionsRecordsAndBroadcast) {
  Model m(example("sensors"));
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(m.processNames(),
            (std::vector<std::string>{"Base", "Sensor(0)", "Sensor(1)", "Sensor(2)"}));
  auto s = m.concrete({12.0, 0.0, 0.0, 0.0});
  Process &base = m.process(0);
  // Sleep -> Collect at t == period (12), broadcast poll!.
  EXPECT_TRUE(base.getEdges()[0]->isEnabled(s.get()));
  s->setClockValue(1, 11.0);
  EXPECT_FALSE(base.getEdges()[0]->isEnabled(s.get()));
  // A sensor's reading: select v in [0,4] gives 5 edges; v = 3 for sensor 1 reads 75.
  Process &sensor = m.process(2);
  ASSERT_EQ(sensor.getEdges().size(), 1u + 5u + 1u);
  const Edge &measure = *sensor.getEdges()[1 + 3];
  measure.getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("Sensor(1).level").getValue(s.get()), 75);
  EXPECT_EQ(m.variable("readings[1].value").getValue(s.get()), 75);
  EXPECT_EQ(m.variable("readings[1].fresh").getValue(s.get()), 1);
  // freshCount() sees one fresh reading: the guard Collect -> Done needs all three or t >= 10.
  const Edge &done = *base.getEdges()[1 + 3];
  s->setClockValue(1, 5.0);
  EXPECT_FALSE(done.isEnabled(s.get()));
  s->setClockValue(1, 10.0);
  EXPECT_TRUE(done.isEnabled(s.get()));
  // A report counts one answer; the poll's update clears the readings and the count through
  // clearReadings().
  base.getEdges()[1 + 1]->getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("answers").getValue(s.get()), 1);
  base.getEdges()[0]->getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("readings[1].fresh").getValue(s.get()), 0);
  EXPECT_EQ(m.variable("answers").getValue(s.get()), 0);
  // Sensor invariants c <= delay[id] hold at the start.
  SymbolicState *initial = m.system->getInitialState(nullptr);
  EXPECT_TRUE(m.system->checkInvariants(initial, nullptr));
  initial->recycle();
}

TEST(CompilerExamples, LotteryBranchPointsSelectsAndTwoFreeParameters) {
  Model m(example("lottery"));
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(m.processNames(),
            (std::vector<std::string>{"Player(0,0)", "Player(0,1)", "Player(1,0)", "Player(1,1)"}));
  Process &p = m.process(2); // team 1
  // Wait -> (branch) -> Won | Lost, three selected prizes, the receiving edge.
  ASSERT_EQ(p.getEdges().size(), 2u + 3u + 1u);
  const Edge &won = *p.getEdges()[0];
  const Edge &lost = *p.getEdges()[1];
  EXPECT_EQ(won.getBranchPoint(), 1);
  EXPECT_EQ(lost.getBranchPoint(), 1);
  auto s = m.concrete({0.0, 0.0, 2.0, 0.0});
  EXPECT_EQ(won.getProbability()->evaluate(s.get()), 1);
  EXPECT_EQ(lost.getProbability()->evaluate(s.get()), 3);
  EXPECT_TRUE(won.isEnabled(s.get()));
  won.getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("wins[1]").getValue(s.get()), 1);
  EXPECT_EQ(m.variable("Player(1,0).tickets").getValue(s.get()), 1);
  // Prize edges: amount 1..3 with their own guards.
  EXPECT_TRUE(p.getEdges()[4]->isEnabled(s.get()));
  p.getEdges()[4]->getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("prize").getValue(s.get()), 30);
  EXPECT_FALSE(p.getEdges()[2]->isEnabled(s.get()));
  EXPECT_TRUE(m.compiler->hasNonZeroClockAssignment() == false);
}

/// A synchronisation on offer: an enabled sending edge from its process's current location
/// and an enabled receiving edge of another process for the same channel.
struct Offer {
  std::int32_t channel;
  std::size_t senderProcess;
  Edge *sender;
  std::size_t receiverProcess;
  Edge *receiver;
};

std::vector<Offer> offers(Model &m, ConcreteState &s) {
  std::vector<Offer> found;
  const std::vector<ProcessRef> &processes = m.system->getProcesses();
  auto ready = [&](std::size_t p, const EdgeRef &e) {
    return s.getLocation(static_cast<std::uint32_t>(p)) == e->getSource() && e->isEnabled(&s);
  };
  for (std::size_t p = 0; p < processes.size(); ++p) {
    for (const EdgeRef &send : processes[p]->getEdges()) {
      if (!ready(p, send) || send->getChannels().size() != 1 || *send->getChannels().begin() <= 0) {
        continue;
      }
      const std::int32_t channel = *send->getChannels().begin();
      for (std::size_t q = 0; q < processes.size(); ++q) {
        for (const EdgeRef &receive : processes[q]->getEdges()) {
          if (q != p && ready(q, receive) && receive->getChannels().count(-channel) != 0) {
            found.push_back({channel, p, send.get(), q, receive.get()});
          }
        }
      }
    }
  }
  return found;
}

/// The offers that no other offer outranks by its channel's priority.
std::vector<Offer> goingFirst(const System &system, const std::vector<Offer> &all) {
  std::vector<Offer> first;
  for (const Offer &o : all) {
    bool outranked = false;
    for (const Offer &other : all) {
      outranked = outranked || system.hasPriorityOver(other.channel, o.channel);
    }
    if (!outranked) {
      first.push_back(o);
    }
  }
  return first;
}

void take(ConcreteState &s, const Offer &o) {
  const std::pair<std::size_t, Edge *> edges[] = {{o.senderProcess, o.sender},
                                                  {o.receiverProcess, o.receiver}};
  for (const auto &[process, e] : edges) {
    e->getUpdate()->evaluate(&s);
    s.setLocation(static_cast<std::uint32_t>(process), e->getTarget());
  }
}

// Both workers ask at once; the channel priorities (default < req[0] < req[1], done) let the
// higher worker's request go first. The lower one is served once it is the only request left.
TEST(CompilerExamples, PrioritiesLetTheHigherOfTwoEnabledRequestsGoFirst) {
  Model m(example("priorities"));
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(m.processNames(), (std::vector<std::string>{"Server", "W0", "W1"}));
  // system Server < W0, W1
  EXPECT_EQ(m.process(0).getPriority(), 0);
  EXPECT_EQ(m.process(1).getPriority(), 1);
  EXPECT_EQ(m.process(2).getPriority(), 1);
  // req[0] is channel 1, req[1] 2, done 3; 0 is the default.
  const System &system = *m.system;
  ASSERT_TRUE(system.hasPriorities());
  ASSERT_EQ(system.getPriorityChannelCount(), 3);
  std::vector<std::pair<int, int>> relation;
  for (std::int32_t a = 0; a <= 3; ++a) {
    for (std::int32_t b = 0; b <= 3; ++b) {
      if (system.hasPriorityOver(a, b)) {
        relation.emplace_back(a, b);
      }
    }
  }
  EXPECT_EQ(relation, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}}));

  auto s = m.concrete({0.0, 0.0});
  EXPECT_TRUE(offers(m, *s).empty()); // neither worker has waited a time unit
  s->setClockValue(1, 1.0);
  s->setClockValue(2, 1.0);
  const std::vector<Offer> both = offers(m, *s);
  ASSERT_EQ(both.size(), 2u);
  std::vector<Offer> first = goingFirst(system, both);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].channel, 2);
  EXPECT_EQ(first[0].senderProcess, 2u); // W1
  take(*s, first[0]);
  EXPECT_EQ(m.variable("served[1]").getValue(s.get()), 1);
  EXPECT_EQ(m.variable("served[0]").getValue(s.get()), 0);

  // The busy server answers W1 (done); W0's request waits, as no one can take it.
  first = goingFirst(system, offers(m, *s));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].channel, 3);
  take(*s, first[0]);
  double x = -1;
  s->getClockValue(2, x);
  EXPECT_EQ(x, 0.0);

  // W1's clock is back at 0: the lower request is the only one on offer and goes.
  first = goingFirst(system, offers(m, *s));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].channel, 1);
  take(*s, first[0]);
  EXPECT_EQ(m.variable("served[0]").getValue(s.get()), 1);
}

TEST(CompilerExamples, CompilingAndReleasingAgainAndAgainLeavesNothing) {
  for (const char *name : kExamples) {
    const std::string xml = example(name);
    for (int i = 0; i < 100; ++i) {
      Model m(xml);
      ASSERT_EQ(m.errors, "") << name;
    }
  }
}

/// The seed of the mutation test: KARVEL_TEST_SEED when set, else a fixed one.
std::uint32_t mutationSeed() {
  const char *text = std::getenv("KARVEL_TEST_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20261212u;
}

TEST(CompilerExamples, MutatedModelsCompileOrFailAtARange) {
  const std::uint32_t seed = mutationSeed();
  std::mt19937 random(seed);
  int compiled = 0;
  int refused = 0;
  for (const char *name : kExamples) {
    const std::string xml = example(name);
    for (int round = 0; round < 40; ++round) {
      std::string mutated = mutate(xml, random);
      if (round % 2 == 1) {
        mutated = mutate(mutated, random);
      }
      Model m(mutated, false);
      if (!m.errors.empty()) {
        continue; // the type checker refused it
      }
      try {
        m.compile();
        ++compiled;
      } catch (const CompileError &e) {
        ++refused;
        EXPECT_LE(e.getPosition().start, e.getPosition().end) << name << " seed " << seed;
      } catch (const RuntimeError &e) {
        ++refused; // the location table's limit
      } catch (const std::exception &e) {
        ADD_FAILURE() << name << " round " << round << " seed " << seed << ": " << e.what();
      }
    }
  }
  EXPECT_GT(compiled, 0) << "seed " << seed;
  RecordProperty("refused", refused);
}

} // namespace
