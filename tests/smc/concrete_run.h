#pragma once
// Small models for the concrete simulation steps, written as XML text, and a run loop of the
// tests' own that wires the delay step, the transition step and two counting sinks the way a
// statistical checker does.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../exploration/model_loader.h"
#include "../tools/xml_text.h"
#include "base/random_generator.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/process.h"
#include "smc/concrete_delay.h"
#include "smc/concrete_trans.h"

namespace smc_test {

/// A location: id (also its name), invariant, exponential rate, and its kind.
struct Loc {
  std::string id;
  std::string invariant = {};
  std::string rate = {};
  bool urgent = false;
  bool committed = false;
  bool branch = false;
};

/// An edge between two location ids with its labels (empty: none).
struct Arc {
  std::string from = {};
  std::string to = {};
  std::string guard = {};
  std::string sync = {};
  std::string update = {};
  std::string weight = {};
};

/// A template named `name` whose first location is the initial one.
inline std::string automaton(const std::string &name, const std::vector<Loc> &locations,
                             const std::vector<Arc> &arcs, const std::string &declarations = "") {
  auto label = [](const char *kind, const std::string &text) {
    return text.empty() ? std::string()
                        : "<label kind=\"" + std::string(kind) + "\">" +
                              test_tools::xmlEscaped(text) + "</label>";
  };
  std::string out = "<template><name>" + name + "</name><declaration>" +
                    test_tools::xmlEscaped(declarations) + "</declaration>";
  for (const Loc &l : locations) {
    if (l.branch) {
      continue;
    }
    out += "<location id=\"" + l.id + "\"><name>" + l.id + "</name>" +
           label("invariant", l.invariant) + label("exponentialrate", l.rate) +
           (l.urgent ? "<urgent/>" : "") + (l.committed ? "<committed/>" : "") + "</location>";
  }
  for (const Loc &l : locations) {
    if (l.branch) {
      out += "<branchpoint id=\"" + l.id + "\"/>";
    }
  }
  out += "<init ref=\"" + locations.front().id + "\"/>";
  for (const Arc &a : arcs) {
    out += "<transition><source ref=\"" + a.from + "\"/><target ref=\"" + a.to + "\"/>" +
           label("guard", a.guard) + label("synchronisation", a.sync) +
           label("assignment", a.update) + label("probability", a.weight) + "</transition>";
  }
  return out + "</template>";
}

inline std::string document(const std::string &globals, const std::string &templates,
                            const std::string &system) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
         test_tools::xmlEscaped(globals) + "</declaration>" + templates + "<system>" +
         test_tools::xmlEscaped(system) + "</system></nta>";
}

/// Counts the states it receives and answers `answer`.
struct CountingSink : pipeline::Sink<ConcreteState> {
  std::int32_t count = 0;
  bool answer = true;
  bool put(ConcreteState *) override {
    ++count;
    return answer;
  }
};

/// Keeps a copy of the last item it receives (without its pointers' lifetime) and answers true.
struct ItemSink : pipeline::Sink<ConcreteSuccessor> {
  std::int32_t count = 0;
  std::int32_t process = -2;
  bool immediate = false;
  double delay = -1.0;
  bool preStateSeen = false;
  bool put(ConcreteSuccessor *item) override {
    ++count;
    process = item->process;
    immediate = item->immediate;
    delay = item->delay;
    preStateSeen = item->before() != nullptr && item->before() != item->state;
    return true;
  }
};

/// One compiled model with its two steps wired as a checker wires them: delay step, transition
/// step, query sink; the delay step's stop sink apart. The generators of both steps are seeded
/// from `seed`. With `captureItems` the delay step feeds `items` instead of the transition step.
struct ConcreteRun {
  exploration_test::LoadedModel model;
  std::unique_ptr<ConcreteDelay> delay;
  std::unique_ptr<ConcreteTrans> trans;
  CountingSink query;
  CountingSink stop;
  ItemSink items;
  bool abort = false;
  bool infinite = false;
  bool stopped = false;
  std::int32_t steps = 0;
  std::string feedback;
  std::unique_ptr<ConcreteState> state;

  ConcreteRun(const std::string &text, std::uint32_t seed, bool captureItems = false,
              bool timeClock = false)
      : model(exploration_test::compileModelText(text, "model")) {
    if (timeClock) {
      model.system->addTimeClock();
    }
    base::RandomGenerator::setSeedBase(seed);
    delay = std::make_unique<ConcreteDelay>();
    trans = std::make_unique<ConcreteTrans>();
    for (pipeline::Connectable *stage : {static_cast<pipeline::Connectable *>(delay.get()),
                                         static_cast<pipeline::Connectable *>(trans.get())}) {
      stage->setProperty(verifier::SYSTEM, model.system.get());
      stage->setProperty(verifier::FEEDBACK, &feedback);
    }
    delay->abort = &abort;
    delay->infiniteDelay = &infinite;
    delay->stopConditionFlag = &stopped;
    delay->stopSink = &stop;
    trans->abort = &abort;
    trans->stepCounter = &steps;
    trans->pendingDelays = delay->pendingDelays();
    if (captureItems) {
      delay->connect(&items);
    } else {
      delay->connect(trans.get());
    }
    trans->connect(&query);
    trans->prepare();
    state = model.system->getInitialConcreteState();
  }

  System &system() { return *model.system; }
  /// The value of clock `name`.
  double &clock(const std::string &name) {
    Variable *v = model.system->findVariable(name);
    return state->getClockValuation().values.at(static_cast<std::size_t>(v->evaluate(state.get())));
  }
  /// Edge `index` of static process `process`.
  Edge &edge(std::int32_t process, std::size_t index) {
    return *model.system->getProcesses()
                .at(static_cast<std::size_t>(process))
                ->getEdges()
                .at(index);
  }
  /// The name of the current location of a static process.
  std::string at(std::int32_t process) {
    return state->getLocation(static_cast<std::uint32_t>(process))->getName();
  }
  /// One step: the delay step's answer.
  bool step() { return delay->put(state.get()); }
  /// Steps until static process `process` is out of location `from`, at most `limit` steps;
  /// false when a step answers false or the delay is infinite before it has left.
  bool stepUntilLeft(std::int32_t process, const std::string &from, int limit = 100) {
    for (int k = 0; k < limit && at(process) == from; ++k) {
      if (!step() || infinite) {
        return false;
      }
    }
    return at(process) != from;
  }
};

} // namespace smc_test
