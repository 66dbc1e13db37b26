#pragma once
// The stage that tells the job about every state a search or simulation passes, so that the
// server can report progress. Header only: it is a template over the item type.

#include <memory>

#include "checker/job.h"
#include "exploration/filter_configuration.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "model/symbolic_state.h"

namespace progressdetail {
/// What a stage that received an item gives back when it cannot pass it on: a symbolic state
/// goes back to its pool. Items of other kinds stay with the stage that put them.
inline void giveBack(SymbolicState *state) noexcept { state->recycle(); }
template <typename T> void giveBack(T *) noexcept {}
} // namespace progressdetail

/// Ticks the job of the run for every item it passes on, which drives the progress lines. The
/// job comes with "verifier:JOB" (borrowed for the run); every other key stops here. Allocates
/// nothing per item.
template <typename T> class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
  void setProperty(const char *key, const void *value) override {
    if (key == verifier::JOB) {
      job_ = verifier::objectValue<AbstractJob>(value);
    }
  }
  /// The job's tick (when there is a job), then the item goes on; answers what the next stage
  /// answers. When the tick throws (the server ending a check), a symbolic state that came in is
  /// given back before the exception leaves, since this stage owned it.
  bool put(T *item) override {
    if (job_ != nullptr) {
      try {
        job_->tick();
      } catch (...) {
        if (item != nullptr) {
          progressdetail::giveBack(item);
        }
        throw;
      }
    }
    return this->next->put(item);
  }

private:
  AbstractJob *job_ = nullptr;
};

/// The factory the model checker registers under "progress-filter": the symbolic search's stage.
inline std::unique_ptr<pipeline::Connectable> createJobProgressFilter(FilterConfiguration &,
                                                                      const char *) {
  return std::make_unique<JobProgressFilter<SymbolicState>>();
}
