#pragma once
// The stage that tells the job about every state a search or simulation passes, so that the
// server can report progress. Header only: it is a template over the item type.

#include <memory>

#include "checker/job.h"
#include "exploration/filter_configuration.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"

/// Ticks the job of the run for every item it passes on, which drives the progress lines. The
/// job comes with "verifier:JOB"; every other key stops here. Allocates nothing per item.
template <typename T> class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
  void setProperty(const char *key, const void *value) override {
    if (key == verifier::JOB) {
      job_ = verifier::objectValue<AbstractJob>(value);
    }
  }
  /// Ticks the job (when there is one), then passes the item on and answers the next stage's
  /// answer.
  bool put(T *item) override {
    if (job_ != nullptr) {
      job_->tick();
    }
    return this->next->put(item);
  }

private:
  AbstractJob *job_ = nullptr;
};

/// The factory the model checker registers under "progress-filter".
inline std::unique_ptr<pipeline::Connectable> createJobProgressFilter(FilterConfiguration &,
                                                                      const char *) {
  return std::make_unique<JobProgressFilter<SymbolicState>>();
}
