#pragma once
#include <cstdint>

#include "exploration/pipeline.h"
#include "exploration/successor.h"

/// Completes a successor: lets time pass unless a selected process stands in an urgent or
/// committed location or an urgent synchronisation can fire, then applies the invariants of the
/// current locations. A successor whose invariant leaves no valuation goes back to the pool and
/// the answer is false. The item must not be null.
class DelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:ACTIVEPROC": one byte per process slot (borrowed; null selects all), limiting the
  /// urgency test and the invariants to the processes with a non-zero byte. Other keys are
  /// ignored.
  void setProperty(const char *key, const void *value) override;
  /// An exception from the urgency test, the delay or the invariants gives the state back before
  /// it propagates; one from the next stage leaves the state with it.
  bool put(Successor *item) override;

private:
  const std::uint8_t *activeProcesses_ = nullptr;
};
