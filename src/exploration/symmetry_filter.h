#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/scalarset_info.h"
#include "exploration/filter_configuration.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/system.h"

class SymbolicState;

/// Replaces every successor by a representative of the states that differ from it only by a
/// renaming of the elements of the model's scalarsets: for each scalarset in turn it sorts the
/// elements into an order that the state itself determines (the locations of their processes,
/// then the data variables and their own variables, then their clocks) and renames them into
/// that order. The order depends on clock values, so each zone of a federation is treated on its
/// own: the stage hands on single-zone states only.
///
/// Sits between the canonise stage and the extrapolation stage of the reachability chain.
class SymmetryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:SCALARSET_INFO" (a `const ScalarsetInfo*`) copies the scalarset table, replacing
  /// an earlier one; "verifier:SYSTEM" retains the system (null keeps none). Other keys are
  /// ignored.
  void setProperty(const char *key, const void *value) override;
  /// One identity permutation per scalarset of the table. Bug when the table does not fit the
  /// system: element lists of unequal lengths, a process or clock the system lacks, or
  /// processes without a system.
  void prepare() override;
  /// Splits the item's federation into its zones: a pooled copy of the state for each zone from
  /// the second on, in federation order, with the item's transition and no extra object; then
  /// the item itself with the first zone. Each is canonicalised before it goes on. True when any
  /// of the calls to the next stage answered true. The item must not be null. Allocates nothing
  /// on the heap; copies come from the system's pool and only for federations of several zones.
  bool put(Successor *item) override;

  /// Puts the elements of every scalarset of `state` (a state with at most one zone) into their
  /// canonical order. The permutations are the identity before and after, also when an
  /// exception leaves. Bug when the table changed since `prepare`.
  void canonicalise(SymbolicState &state);

  /// Whether element `a` of `set` comes before element `b` in `state` (at most one zone). The
  /// first rule that tells them apart decides: the locations of their k-th processes by index;
  /// then, in ascending variable number, a data variable holding one of the two (that one comes
  /// first) or the values of their k-th variables (the smaller first; a variable that itself
  /// holds an element of `set` is compared with the names of `a` and `b` traded in the other's
  /// value); then their k-th clocks, the one below the other throughout the zone first. False
  /// when none decides.
  static bool precedes(const Scalarset &set, std::int32_t a, std::int32_t b, SymbolicState &state);

private:
  std::vector<Scalarset> scalarsets_;
  std::vector<std::vector<std::int32_t>> permutations_;
  SystemRef system_;
};

/// The registry factory that the model checker registers under "symmetry-filter" when the model
/// declares a scalarset.
std::unique_ptr<pipeline::Connectable> createSymmetryFilter(FilterConfiguration &configuration,
                                                            const char *name);
