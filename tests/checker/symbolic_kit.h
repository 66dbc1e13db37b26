#pragma once
// Properties checked the way the server checks them, in-process: a model checker over a parsed
// model, each property read by the checker's own property builder into a job, `check`, and the
// model's error list emptied after every check as the server does. The traces a check leaves are
// replayed through the path reconstruction from the state the search started in.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/checker_stages.h"
#include "checker/deadlock_expr.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/path.h"
#include "checker/property_builder.h"
#include "checker/trace.h"
#include "model/symbolic_state.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace symbolic_test {

/// A job whose server-side operations record what they get.
class KitJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  /// Throws `StateLimit` past `limit` ticks (0: no limit), as a server ends a check.
  void tick() override {
    if (++ticks > limit && limit != 0) {
      throw StateLimit("the search passed its state limit");
    }
  }
  void error(const char *text) override { errors.push_back(text); }
  std::uint64_t ticks = 0;
  std::uint64_t limit = 0;
  std::vector<std::string> errors;

  class StateLimit : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };
};
using KitJobRef = base::ObjectRef<KitJob>;

inline Options kitOptions() {
  Options options;
  options.storeStatisticalDefaults();
  return options;
}

inline std::string readSource(const std::string &relative) {
  std::ifstream in(std::string(KARVEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string fixture(const std::string &name) {
  return readSource("tests/checker/fixtures/" + name);
}

/// One parsed model with its checker, initialised. Jobs made here live until the kit goes, and go
/// before the checker.
class Kit {
public:
  /// Builds the checker with `make` when given (a subclass under test), else a plain one.
  using Make = ModelChecker *(*)(VEXA::TimedAutomataSystem *model, const Options &options);

  explicit Kit(const std::string &text, const Options &options = kitOptions(), Make make = nullptr)
      : parsed_(std::make_unique<VEXA::TimedAutomataSystem>()) {
    installCheckerStages();
    EXPECT_EQ(VEXA::parseXMLBuffer(text.c_str(), parsed_.get(), true), 0);
    for (const auto &e : parsed_->getErrors()) {
      ADD_FAILURE() << e.toString();
    }
    checker_ = base::ObjectRef<ModelChecker>(
        make != nullptr ? make(parsed_.get(), options) : new ModelChecker(parsed_.get(), options));
    checker_->setModelDocument(text, true);
    checker_->initialise();
    for (const auto &e : parsed_->getErrors()) {
      ADD_FAILURE() << "initialise: " << e.toString();
    }
  }
  ~Kit() {
    jobs_.clear();
    checker_ = base::ObjectRef<ModelChecker>();
  }
  Kit(const Kit &) = delete;
  Kit &operator=(const Kit &) = delete;

  /// The property read by the checker's builder into a new job; a failure when it does not read.
  KitJob &job(const std::string &property) {
    base::ObjectRef<PropertyBuilder> builder = checker_->createPropertyBuilder();
    builder->parse(property.c_str());
    for (const auto &e : parsed_->getErrors()) {
      ADD_FAILURE() << property << ": " << e.toString();
    }
    parsed_->clearErrors();
    if (builder->getProperties().size() != 1) {
      ADD_FAILURE() << property << ": " << builder->getProperties().size() << " properties";
      jobs_.emplace_back(new KitJob(property_t{}));
    } else {
      jobs_.emplace_back(new KitJob(builder->getProperties().front()));
    }
    return *jobs_.back();
  }

  /// `job`, then `check`; the model's errors of the check end up in `errors()`.
  KitJob &check(const std::string &property) { return run(job(property)); }
  KitJob &run(KitJob &job) {
    errors_.clear();
    checker_->check(&job);
    for (const auto &e : parsed_->getErrors()) {
      errors_.push_back(e);
    }
    parsed_->clearErrors();
    parsed_->clearWarnings();
    return job;
  }

  /// The job's trace (prefix then loop) rebuilt from the state the search started in, ending in
  /// a state that satisfies `goal` (none: any end). Empty when the job has no trace.
  PathRef replay(KitJob &job, const ExpressionRef &goal) {
    if (!job.prefixTrace) {
      return PathRef();
    }
    SymbolicState *start = checker_->initialSearchState(job);
    PathRef path = generatePath(checker_->getFilterConfiguration(), *checker_->getSystem(), *start,
                                concatTraces(job.prefixTrace, job.loopTrace), goal);
    start->recycle();
    return path;
  }

  ModelChecker &checker() { return *checker_; }
  VEXA::TimedAutomataSystem &model() { return *parsed_; }
  const std::vector<VEXA::error_t> &errors() const { return errors_; }

private:
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed_;
  base::ObjectRef<ModelChecker> checker_;
  std::vector<KitJobRef> jobs_;
  std::vector<VEXA::error_t> errors_;
};

/// What the job's reachability trace costs by the checker's measure of an optimal trace (its
/// number of steps for a shortest trace, its earliest time for a fastest one): the trace replayed
/// to a state that satisfies the searched predicate, and that state measured. -1 without a trace;
/// a failure, and -1, when it does not replay.
inline std::int32_t traceCost(Kit &kit, KitJob &job) {
  if (!job.prefixTrace) {
    return -1;
  }
  const PathRef path = kit.replay(job, job.getExpression(0));
  if (!path) {
    ADD_FAILURE() << "the trace does not replay to a goal state";
    return -1;
  }
  return kit.checker().getInfCost().function(path->state);
}

/// The elements of the chain that ends in `last`, first to last.
inline std::vector<Path *> elements(const PathRef &last) {
  std::vector<Path *> chain;
  for (Path *p = Path::linkForward(last.get()); p != nullptr; p = p->next) {
    chain.push_back(p);
  }
  return chain;
}

/// Whether `e` holds somewhere in `state` (evaluated on a copy, which may narrow it).
inline bool holdsSomewhere(const SymbolicState &state, Expression &e) {
  SymbolicState *copy = state.clone();
  bool holds = false;
  try {
    holds = e.evaluate(copy) != 0 && !copy->getZone().isEmpty();
  } catch (...) {
    copy->recycle();
    throw;
  }
  copy->recycle();
  return holds;
}

} // namespace symbolic_test
