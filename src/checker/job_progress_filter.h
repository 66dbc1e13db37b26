#pragma once
// The stage that tells the job about every state a search or simulation passes, so that the
// server can report progress. Header only: it is a template over the item type.

#include "checker/job.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"

template <typename T> class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
  /// "verifier:JOB" (`AbstractJob*`, borrowed for the run). Other keys are ignored.
  void setProperty(const char *key, const void *value) override {
    if (key == verifier::JOB) {
      job_ = static_cast<AbstractJob *>(const_cast<void *>(value));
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
