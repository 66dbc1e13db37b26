#pragma once
// The passed/waiting list of the under-approximating representation. Waiting states are stored
// exactly in the state store, so the waiting set itself removes duplicates; a state that has been
// explored is remembered only by one bit of a large table, indexed by a hash of its discrete part
// and its zone. Two states whose hashes select the same bit are taken for one, so parts of the
// state space may be missed; in exchange the passed set costs a fixed 2^bits bits.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "exploration/bit_state_table.h"
#include "exploration/list_records.h"
#include "exploration/passed_waiting_list.h"

class FilterConfiguration;

/// The bit-state list.
///
/// Settings (forwarded to the orders first):
/// - "verifier:COLOR_STATE_SET": the store (retained) and one fresh colour of it, the waiting
///   colour;
/// - "verifier:STATE_ORDER": 0 breadth-first, 1 depth-first, 2 by priority; any other value
///   leaves no order. Either key empties the list first when it holds a store and an order;
/// - "verifier:PASSEDSIZE": the number of hash bits, read as unsigned and held to [5, 32] (beyond
///   32 the index is meaningless and the table absurd). A different number drops the table; the
///   next `prepare` (or the first use) allocates the new one;
/// - "verifier:MINCOST" and "verifier:PRUNING": the cost bound and the cost function; a state
///   whose cost reaches the bound is refused, and a waiting state whose cost plus the function's
///   least step reaches it is not handed out;
/// - "verifier:STATISTICS": registers "Load" (id 1, waiting).
///
/// A state that is already passed is still accepted by `put` (only `get` consults the table): it
/// is stored, queued and passed on, and `get` drops it when its turn comes. Its entry then stays
/// stored with the waiting colour, covering later successors and counting as waiting, until the
/// list is cleared.
///
/// One reference is handed out at a time: it must be released before the next `get`.
class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractStatisticsProvider,
                                            public SymbolicStateReference {
public:
  /// What the order queues for one waiting zone: its bit, its retain flag, the key pointer of
  /// its entry (a bare store node) and the trace index of its state. The state handed out for
  /// it carries that index, so that its successors' trace entries name an entry of the store.
  struct Element {
    std::uint32_t bit;
    std::int32_t retainFlag;
    void *key;
    std::int32_t traceIndex;
  };

  CSSBitStateHashingPassedWaitingList() = default;
  /// Forgets every stored state before the table, the store reference and the orders go.
  ~CSSBitStateHashingPassedWaitingList() override;

  void setProperty(const char *key, const void *value) override;
  /// Forwarded to the orders; then the table is allocated (zeroed) unless it exists. Throws
  /// std::bad_alloc when it cannot be had (2^27 words, 512 MiB, at 32 bits).
  void prepare() override;

  /// Takes over the successor's state. Refuses it (state recycled, false) when its cost reaches
  /// the bound or waiting entries cover all of it; otherwise stores and queues each new zone and
  /// passes the successor on with only those zones (true). `Bug` (state recycled) without a store
  /// or an order. A null item is ignored (true).
  bool put(Successor *item) override;
  /// The next waiting state whose bit is clear; false when none is left. Under a cost bound a
  /// state whose successors the bound would all refuse is released instead, as the search
  /// releases a state it expanded (its bit set unless its retain flag is 0).
  bool get(SymbolicStateReference *&reference) override;
  /// Entries of the waiting colour.
  unsigned size() const override;

  /// Unpacks the current entry (locations, variables, metas, zone) and its retain flag; the
  /// trace index is left alone, as this list keeps none.
  void getState(SymbolicState *target) override;
  /// `discard` false sets the current state's bit; in both cases its entry leaves the store.
  void release(bool discard) override;
  using SymbolicStateReference::release;

  /// Null: passed states are only bits.
  std::unique_ptr<pipeline::Source<SymbolicStateReference *>> enumerate() override;
  /// Empties the order and the store of the list's entries, zeroes the table, drops the bound.
  void clear() override;
  /// 0: passed states are not counted.
  std::int32_t totalSize() const override { return 0; }

  /// 1: `size`; other ids: `Bug` "Unknown statistics ID".
  std::int32_t getStatistic(std::int32_t id) override;

  /// The bit of one zone of the key's state with `hashBits` bits, as `BitStateTable` chooses it
  /// (the key holds the hash of the location indices).
  static std::uint32_t bitIndex(const CSS::StateKey &key, const dbm::zone_t &zone,
                                std::uint32_t hashBits);

  // Figures for tests and diagnostics.
  std::uint32_t hashBits() const noexcept { return static_cast<std::uint32_t>(table_.bits()); }
  /// Words of the table at the current number of bits (whether or not it is allocated).
  std::size_t tableWords() const noexcept { return BitStateTable::wordsFor(table_.bits()); }
  bool hasTable() const noexcept { return table_.allocated(); }
  bool bitSet(std::uint32_t bit) const noexcept { return table_.allocated() && table_.test(bit); }
  CSS *store() const { return store_.get(); }
  std::uint32_t waitingColor() const { return waitingColor_; }

private:
  void takeStore(CSS *store);
  void takeOrder(int kind);

  base::ObjectRef<CSS> store_;
  BitStateTable table_;
  StateOrder<Element> *order_ = nullptr; ///< owned by `members`
  Element current_{};
  bool holding_ = false; ///< `current_` handed out by `get`, not yet released
  listrecords::CostBound cost_;
  std::uint32_t waitingColor_ = 0;
  CSS::ColorSet colours_;
};

/// The registry factory of the list above; its caller sends "verifier:STATE_ORDER" next.
std::unique_ptr<pipeline::Connectable>
createCSSBitStateHashingPassedWaitingList(FilterConfiguration &, const char *name);
