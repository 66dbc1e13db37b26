#pragma once
// The passed lists of the depth-first liveness search: a filter that refuses successors already
// explored, and a record of every state whose exploration the search has finished. The search
// puts the list first in a `pipeline::While`, so a refused successor reaches no later stage, and
// calls `add` with each finished state before it recycles that state itself. States still on
// the search's own stack are not in the list: a successor equal to one of them is accepted (the
// search finds cycles through its stack).

#include <cstdint>
#include <memory>
#include <vector>

#include "base/object.h"
#include "dbm/federation.h"
#include "exploration/bit_state_table.h"
#include "exploration/css.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"

class FilterConfiguration;
class SymbolicState;

class PassedList : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// Forgets every passed state of the list.
  virtual void clear() = 0;
  /// Records a finished state as passed. The caller keeps the state (whose federation may have
  /// lost the zones already passed) and recycles it afterwards.
  virtual void add(SymbolicState *state) = 0;
};

/// Keeps one bit per passed zone in a table of its own (2^27 bits by default, set by
/// "verifier:PASSEDSIZE"): no store, a fixed amount of memory, and zones whose bits meet are
/// taken for one.
class BitStatePassedList : public PassedList {
public:
  /// "verifier:PASSEDSIZE" (int pointer): the hash-bit count, clamped to [5, 32]; a new count
  /// drops the table until the next `prepare`. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Builds the zeroed table unless there is one; `std::bad_alloc` when it cannot be had.
  void prepare() override;
  /// Drops the zones whose bits are set. Nothing left: the state goes back to the pool and the
  /// answer is false; otherwise the next stage's answer. A null item is passed on as it is.
  /// `Bug` before `prepare` (the state goes back first).
  bool put(Successor *item) override;
  /// Sets the bit of every zone of the state. `Bug` before `prepare`.
  void add(SymbolicState *state) override;
  void clear() override { table_.clear(); }

  const BitStateTable &table() const noexcept { return table_; }

private:
  BitStateTable table_;
  std::vector<dbm::ZoneNode *> members_; ///< scratch: the members of one federation
};

/// Keeps the passed zones in the state store under a colour of its own, with inclusion: a
/// successor goes on with the zones that no passed zone covers, and a finished state replaces
/// the passed zones it covers. Entries are bare store nodes, never queued.
class CSSPassedList : public PassedList {
public:
  /// Removes every entry of its colour from the store, then drops the store.
  ~CSSPassedList() override;

  /// "verifier:COLOR_STATE_SET" (`CSS` pointer): clears the list in the old store, retains the
  /// new one and takes a colour of it. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Removes the zones that a passed zone covers (the store is only read). Nothing left: the
  /// state goes back to the pool and the answer is false; otherwise the next stage's answer. A
  /// null item is passed on as it is. `Bug` without a store (the state goes back first).
  bool put(Successor *item) override;
  /// Stores the zones of the state that no passed zone covers, removing the passed entries it
  /// dominates. `Bug` without a store.
  void add(SymbolicState *state) override;
  /// Removes every entry of the list from the store.
  void clear() override;

  /// Entries of the list in the store.
  std::int32_t entryCount() const noexcept { return store_ ? store_->entryCount(colour_) : 0; }
  std::uint32_t colour() const noexcept { return colour_; }

protected:
  CSS &store(SymbolicState *state);
  /// A bare node of the list's colour for one zone of the key's state, not queued.
  void insert(const CSS::StateKey &key, const dbm::zone_t &zone);

  base::ObjectRef<CSS> store_;
  CSS::ColorSet colours_; ///< {colour}
  std::uint32_t colour_ = 0;
};

/// Keeps one convex hull per discrete part, each the hull of a state whose search has finished:
/// the successors it widens hold unreached valuations, the passed ones it refuses do not. A
/// successor is refused when the hull stored for its part covers its own hull; otherwise it goes
/// on widened to the convex union with the stored hull.
class CHPassedList : public CSSPassedList {
public:
  /// Reduces the successor to its hull and compares it with the stored hull of its part: covered,
  /// the state goes back to the pool and the answer is false; partly new, it goes on widened to
  /// the union with the stored hull; the stored hull is never changed here.
  bool put(Successor *item) override;
  /// Replaces the stored hull of the state's part by the state's hull when that covers it (or
  /// none is stored); otherwise the stored hull stays, since the hull of both may hold
  /// valuations that no finished search went through.
  void add(SymbolicState *state) override;
};

/// Registry factories of "passed-list" by representation: DBM and compact, under-approximation,
/// over-approximation.
std::unique_ptr<pipeline::Connectable> createCSSPassedList(FilterConfiguration &, const char *name);
std::unique_ptr<pipeline::Connectable> createBitStatePassedList(FilterConfiguration &,
                                                                const char *name);
std::unique_ptr<pipeline::Connectable> createCHPassedList(FilterConfiguration &, const char *name);
