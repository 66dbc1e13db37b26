#pragma once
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
  /// The job's tick, then the item goes on; answers what the next stage answers.
  bool put(T *item) override {
    job_->tick();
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
