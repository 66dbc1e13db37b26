// The trace of a scenario check, told in the terms of the loaded model. The check ran on a copy
// with an observer process, sends split in two and variables that only the observer reads; the
// front end knows none of these, so the trace it gets names the loaded model's edges only and is
// replayed on the loaded model, compiled again for it.
#include <algorithm>
#include <cstdint>
#include <forward_list>
#include <numeric>
#include <utility>
#include <vector>

#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/state_transfer.h"
#include "checker/trace.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"

namespace {

/// One edge of the loaded model as its compiled form names itself: the process's number and the
/// identities of the model edges it stands for, newest first.
struct EdgeName {
  std::int32_t process;
  std::vector<Edge::Identity> identities;
};

/// The edges of the loaded model that fire together in one step.
using Step = std::vector<EdgeName>;

/// The loaded model's name of an edge of the copy. False for the observer's edges and for the
/// second halves of split sends, which only tell the observer what happened.
bool nameInLoadedModel(const Edge &edge, const ScenarioOrigins &origins, EdgeName &name) {
  const Process *process = edge.getProcess();
  if (process == nullptr) {
    return false;
  }
  const auto original = origins.processes.find(process->getName());
  if (original == origins.processes.end()) {
    return false;
  }
  name.process = original->second;
  name.identities.clear();
  for (const Edge::Identity &identity : edge.getIdentities()) {
    const auto added = origins.edges.find({process->getTemplateName(), identity.edgeNumber});
    if (added == origins.edges.end()) {
      name.identities.push_back(identity);
    } else if (added->second >= 0) {
      name.identities.push_back(Edge::Identity{added->second, identity.selectValues});
    } else {
      return false;
    }
  }
  return true;
}

/// The steps of a trace over the copy that the loaded model takes too, in order. A step in
/// which no edge of the loaded model fires is left out: the observer moved, or was told.
std::vector<Step> loadedSteps(const TraceRef &trace, const ScenarioOrigins &origins) {
  std::vector<Step> steps;
  if (!trace) {
    return steps;
  }
  trace->rewind();
  for (; !trace->atEnd(); trace->next()) {
    Edge *const *edges = trace->current().edges();
    Step step;
    EdgeName name;
    for (std::size_t i = 0; edges != nullptr && edges[i] != nullptr; ++i) {
      if (nameInLoadedModel(*edges[i], origins, name)) {
        step.push_back(name);
      }
    }
    if (step.empty()) {
      continue;
    }
    // The sender comes first, then the receivers in process order, as the loaded model's own
    // transitions list them; the copy may number the processes of a set otherwise.
    std::stable_sort(step.begin() + 1, step.end(),
                     [](const EdgeName &a, const EdgeName &b) { return a.process < b.process; });
    steps.push_back(std::move(step));
  }
  return steps;
}

bool sameIdentities(const std::forward_list<Edge::Identity> &compiled,
                    const std::vector<Edge::Identity> &wanted) {
  auto at = wanted.begin();
  for (const Edge::Identity &identity : compiled) {
    if (at == wanted.end() || at->edgeNumber != identity.edgeNumber ||
        at->selectValues != identity.selectValues) {
      return false;
    }
    ++at;
  }
  return at == wanted.end();
}

/// The transitions of `steps` in `system`, as indices; false when an edge named is not there.
bool transitionsOf(const System &system, const std::vector<Step> &steps,
                   std::vector<std::uint32_t> &indices) {
  const std::vector<ProcessRef> &processes = system.getProcesses();
  std::vector<Edge *> edges;
  for (const Step &step : steps) {
    edges.clear();
    for (const EdgeName &name : step) {
      if (name.process < 0 || static_cast<std::size_t>(name.process) >= processes.size()) {
        return false;
      }
      Edge *found = nullptr;
      for (const EdgeRef &edge : processes[static_cast<std::size_t>(name.process)]->getEdges()) {
        if (sameIdentities(edge->getIdentities(), name.identities)) {
          found = edge.get();
          break;
        }
      }
      if (found == nullptr) {
        return false;
      }
      edges.push_back(found);
    }
    edges.push_back(nullptr);
    indices.push_back(Transition::intern(edges.data()).index());
  }
  return true;
}

} // namespace

std::vector<std::int32_t> ModelChecker::scenarioProcessOrigins() const {
  std::vector<std::int32_t> origin;
  for (const ProcessRef &process : system_->getProcesses()) {
    const auto found = scenarioOrigins_.processes.find(process->getName());
    origin.push_back(found != scenarioOrigins_.processes.end() ? found->second : -1);
  }
  return origin;
}

void ModelChecker::carryScenarioTrace() {
  AbstractJob *const job = job_;
  // The traces name transitions of the copy: they are read before the copy goes, and never
  // after. Over convex hulls nothing confirms what a scenario's search found (see `run`): its
  // trace may pass through valuations that no run reaches, and is not given.
  const bool traced =
      job != nullptr && job->prefixTrace && scenarioCopy_ && options_.representation != 3;
  std::vector<Step> prefix;
  std::vector<Step> loop;
  if (traced) {
    prefix = loadedSteps(job->prefixTrace, scenarioOrigins_);
    loop = loadedSteps(job->loopTrace, scenarioOrigins_);
  }
  if (job != nullptr) {
    job->prefixTrace = TraceRef();
    job->loopTrace = TraceRef();
  }
  releaseScenarioCopy();
  if (!traced) {
    // Nothing to replay: the next command finds no compiled model and gets a new checker.
    return;
  }

  // The loaded model is compiled as a new checker compiles it, with no job: the next command
  // goes on with this checker, which answers as a new one would. The job pointer is kept for
  // what reads it after the run.
  struct KeepJob {
    ModelChecker &checker;
    AbstractJob *job;
    ~KeepJob() { checker.job_ = job; }
  } keepJob{*this, job};
  job_ = nullptr;
  initialise();
  if (!system_) {
    return;
  }
  std::vector<std::uint32_t> prefixIndices;
  std::vector<std::uint32_t> loopIndices;
  if (!transitionsOf(*system_, prefix, prefixIndices) ||
      !transitionsOf(*system_, loop, loopIndices)) {
    // The copy named an edge the loaded model does not have: no trace rather than a wrong one.
    return;
  }
  // The replay starts where the search started: a start state sent in the terms of the loaded
  // model is carried into its new compilation, process for process.
  if (SymbolicState *start = job->getStartState();
      start != nullptr && start->getSystem() != system_.get()) {
    std::vector<std::int32_t> same(system_->getProcesses().size());
    std::iota(same.begin(), same.end(), 0);
    job->setStartState(carryState(*start, *system_, same));
  }
  // The search started from the declared values of the meta variables; so does the replay.
  system_->resetSharedValues();
  system_->saveSharedValues();
  job->prefixTrace = TraceRef(new MTSTrace(std::move(prefixIndices)));
  job->loopTrace = TraceRef(new MTSTrace(std::move(loopIndices)));
}
