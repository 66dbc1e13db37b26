#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "exploration/filter_configuration.h"
#include "exploration/observable_filter.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/system.h"

class SymbolicState;

/// Collects the successors of the state being explored and, once that state is done (the
/// observable head of the chain calls `afterPut`), hands them on in an order of its own. Random
/// depth-first search shuffles them; depth-first search with cost-sorted successors orders them
/// so that a last-in, first-out list explores the cheapest first. Random numbers come from the
/// process-wide `lrand48` sequence.
///
/// The stage owns the buffered successors between `put` and `afterPut`. `afterPut` answers true:
/// what it answers is the observable head's own answer, and the search does not read it.
class SortingFilter : public pipeline::AbstractFilter<Successor, Successor>,
                      public pipeline::ObservableFilter<SymbolicState>::Observer {
public:
  /// "verifier:SYSTEM" is retained, so that states still buffered when the stage dies (a search
  /// cut short by an exception) can go back to the pool.
  void setProperty(const char *key, const void *value) override;
  /// Buffers the successor and answers true; nothing is passed on yet. The item must not be null.
  bool put(Successor *item) override = 0;
  /// Hands every buffered successor on (their answers are not read) and empties the buffer. When
  /// the next stage throws, the successors not yet handed on go back to the pool first.
  bool afterPut(bool result) override = 0;

protected:
  SystemRef system_;
};

/// Orders by ascending (cost, random): the successor with the greatest pair goes on first, the
/// cheapest last. Equal costs are ordered by a number drawn per successor.
class CostSortingFilter : public SortingFilter {
public:
  ~CostSortingFilter() override;
  /// "verifier:PRUNING" (a `CostFunction`, or null) sets the cost function; then as the base.
  void setProperty(const char *key, const void *value) override;
  /// Draws the random number first, then evaluates the cost. Bug when no cost function was set;
  /// the state goes back to the pool when that or the cost function throws.
  bool put(Successor *item) override;
  bool afterPut(bool result) override;

  struct Entry {
    std::int32_t cost;
    std::uint32_t random;
    Successor item;
  };

private:
  std::vector<Entry> buffer_;
  std::int32_t (*costFunction_)(const SymbolicState *) = nullptr;
};

/// Shuffles the successors of one state (forward Fisher-Yates, one draw for each position from
/// the second on) and hands them on in that order.
class RandomSortingFilter : public SortingFilter {
public:
  ~RandomSortingFilter() override;
  bool put(Successor *item) override;
  bool afterPut(bool result) override;

private:
  std::vector<Successor> buffer_;
};

/// Registry factories of the two sorting stages; the model checker registers one of them under
/// "sorting-filter" for the search order that needs it.
std::unique_ptr<pipeline::Connectable> createCostSortingFilter(FilterConfiguration &configuration,
                                                               const char *name);
std::unique_ptr<pipeline::Connectable> createRandomSortingFilter(FilterConfiguration &configuration,
                                                                 const char *name);
