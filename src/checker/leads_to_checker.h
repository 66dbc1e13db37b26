#pragma once
// Leads-to, p --> q: every reachable state that satisfies p is always eventually followed by one
// that satisfies q. The reachability search looks for reachable p-states; each one it finds is
// handed at once to a liveness search for a run from it on which not q holds for ever. The first
// such run found ends both searches.

#include <memory>
#include <utility>

#include "exploration/compound_filter.h"
#include "exploration/successor.h"

class FilterConfiguration;
class LivenessChecker;
class ReachabilityFilter;

/// Lives for one run. Output: the liveness checker's witness pairs.
class LeadsToChecker : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
public:
  /// Keeps `reachability` (not owned; the model checker's long-lived stage) and creates the
  /// liveness checker over the registry, owned as a member.
  LeadsToChecker(ReachabilityFilter *reachability, FilterConfiguration &registry);
  ~LeadsToChecker() override;

  /// "verifier:JOB" first sets the two searches' expressions from the job: the reachability
  /// stage searches for expression 0 (p, no sup or inf), the liveness checker for expression 1
  /// (not q). Then every key goes to the reachability stage and to the liveness checker.
  void setProperty(const char *key, const void *value) override;
  /// Reachability -> liveness checker -> this stage's sink; prepares both halves.
  void prepare() override;
  /// Runs the whole leads-to search from the initial item (taken over); the reachability
  /// stage's answer.
  bool put(Successor *item) override;
  /// Finishes the reachability stage, then the liveness checker.
  void finish() override;

  LivenessChecker &liveness() noexcept { return *liveness_; }

private:
  ReachabilityFilter *reachability_;
  LivenessChecker *liveness_ = nullptr;
};

/// A new leads-to checker over the model checker's reachability stage, owned by the caller.
std::unique_ptr<LeadsToChecker> createLeadsToChecker(ReachabilityFilter *reachability,
                                                     FilterConfiguration &registry);
