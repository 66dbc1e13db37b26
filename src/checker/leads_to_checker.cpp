/*
 * Chains the borrowed reachability stage and an owned liveness search into one stage: what the
 * first puts out is the start item of the second, whose witnesses go on to the next sink.
 */
#include "checker/leads_to_checker.h"

#include "checker/job.h"
#include "checker/liveness_checker.h"
#include "checker/reachability_filter.h"
#include "exploration/property_keys.h"

LeadsToChecker::LeadsToChecker(ReachabilityFilter *reachability, FilterConfiguration &registry)
    : reachability_(reachability) {
  liveness_ = members.add(createLivenessChecker(registry));
}

LeadsToChecker::~LeadsToChecker() = default;

void LeadsToChecker::setProperty(const char *key, const void *value) {
  if (key == verifier::JOB) {
    const auto *job = static_cast<const AbstractJob *>(value);
    // Cleared even for a null job. The expressions then go out ahead of the job key itself, which
    // is forwarded last.
    reachability_->setProperty(verifier::SUP_FEEDBACK, nullptr);
    if (job != nullptr) {
      ExpressionRef p = job->getExpression(0);
      reachability_->setProperty(verifier::EXPRESSION, p.get());
      ExpressionRef notQ = job->getExpression(1);
      liveness_->setProperty(verifier::EXPRESSION, notQ.get());
    }
  }
  reachability_->setProperty(key, value);
  members.setProperty(key, value);
}

void LeadsToChecker::prepare() {
  reachability_->connect(liveness_);
  liveness_->connect(next);
  // The borrowed stage is not in the member collection, so it needs its own call here, as in
  // setProperty and finish.
  reachability_->prepare();
  members.prepare();
}

bool LeadsToChecker::put(Successor *item) { return reachability_->put(item); }

void LeadsToChecker::finish() {
  reachability_->finish();
  members.finish();
}

std::unique_ptr<LeadsToChecker> createLeadsToChecker(ReachabilityFilter *reachability,
                                                     FilterConfiguration &registry) {
  return std::make_unique<LeadsToChecker>(reachability, registry);
}
