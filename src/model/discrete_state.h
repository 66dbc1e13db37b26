#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <vector>

#include "model/public_state.h"
#include "model/value_array.h"

class Edge;
class Location;
class System;

/// The discrete part that every real state (symbolic, concrete, polyhedral) shares: the current
/// location of every process slot (static processes first, then dynamic slots, an empty dynamic
/// slot null) and the integer, meta and double variables. The clock part and its operations are
/// the subclasses'. A state belongs to one System, which outlives it.
///
/// Alongside the locations the state keeps the set of slots that may act: those whose location is
/// there and not idle (`Location::isIdle`). The per-step scans of a run visit only these, so a run
/// that has spawned many processes which can never move again pays nothing for them. It keeps the
/// set of slots in committed locations too, so that a run asks whether one is committed by the
/// word.
///
/// Copying allocates nothing beyond the arrays it copies; comparing and the urgency tests
/// allocate nothing.
class DiscreteState : public PublicState {
public:
  /// Sizes every part from the system's current layout; locations are null and variables 0 until
  /// the builder of the state fills them.
  explicit DiscreteState(System &system);
  /// Takes the slot counts and locations of the source and its variables; the arrays are sized
  /// from the system's current counts, so the copy has at least the source's dynamic parts.
  DiscreteState(const DiscreteState &source);
  DiscreteState &operator=(const DiscreteState &) = delete;
  ~DiscreteState() override;

  std::int32_t *getVariables() override { return variables_.data(); }
  const std::int32_t *getVariables() const override { return variables_.data(); }
  double *getDoubles() override { return doubles_.data(); }
  const double *getDoubles() const override { return doubles_.data(); }
  std::int32_t *getMetaVariables() override { return metas_.data(); }
  const std::int32_t *getMetaVariables() const override { return metas_.data(); }
  Location *getLocation(std::uint32_t slot) const override { return locations_[slot]; }
  System *getSystem() const override { return system_; }

  /// The discrete part through the system's state printer, all processes shown.
  virtual void print(std::ostream &out);

  /// Stores the location of a slot (null empties a dynamic slot), and whether the slot may act.
  void setLocation(std::uint32_t slot, Location *location);
  /// The first slot from `from` on whose location is there and not idle; the slot count when
  /// there is none. To visit them all, `actingSlots` is cheaper.
  std::int32_t nextActingSlot(std::int32_t from) const {
    const std::int32_t slots = getSlotCount();
    if (from >= slots) {
      return slots;
    }
    const std::size_t words = (static_cast<std::size_t>(slots) + 63) / 64;
    const std::size_t slot =
        nextSetBit(acting_.get(), actingSummary(), words, static_cast<std::size_t>(from));
    return static_cast<std::int32_t>(std::min(slot, static_cast<std::size_t>(slots)));
  }
  /// The first set bit from `from` on among `words` words, found through `summary`, which has a
  /// bit set for each word that is not zero; `words` * 64 when there is none. Costs a word per
  /// 64 words passed, so that a walk over many idle slots costs their count / 4096.
  static std::size_t nextSetBit(const std::uint64_t *bits, const std::uint64_t *summary,
                                std::size_t words, std::size_t from) {
    std::size_t word = from / 64;
    if (word >= words) {
      return words * 64;
    }
    const std::uint64_t here = bits[word] & (~std::uint64_t{0} << (from % 64));
    if (here != 0) {
      return word * 64 + static_cast<std::size_t>(std::countr_zero(here));
    }
    // The next word that is not zero, from the summary.
    std::size_t next = word + 1;
    const std::size_t summaryWords = (words + 63) / 64;
    std::size_t at = next / 64;
    if (at >= summaryWords) {
      return words * 64;
    }
    std::uint64_t marks = summary[at] & (~std::uint64_t{0} << (next % 64));
    while (marks == 0) {
      if (++at == summaryWords) {
        return words * 64;
      }
      marks = summary[at];
    }
    word = at * 64 + static_cast<std::size_t>(std::countr_zero(marks));
    if (word >= words) {
      return words * 64;
    }
    return word * 64 + static_cast<std::size_t>(std::countr_zero(bits[word]));
  }
  /// The acting slots in increasing order, for a range-for: `for (std::int32_t i :
  /// state.actingSlots())`. Walks runs of consecutive acting slots, so that a state where every
  /// process acts costs a counted loop, and passes idle words by their summary, so that idle
  /// slots cost next to nothing. The locations must not change while the walk goes on.
  class ActingSlots;
  ActingSlots actingSlots() const;
  std::int32_t getStaticProcessCount() const { return staticProcesses_; }
  std::int32_t getDynamicSlotCount() const { return dynamicSlots_; }
  /// Static processes plus dynamic slots.
  std::int32_t getSlotCount() const { return staticProcesses_ + dynamicSlots_; }

  ValueArray<std::int32_t> &getVariableArray() { return variables_; }
  const ValueArray<std::int32_t> &getVariableArray() const { return variables_; }
  ValueArray<std::int32_t> &getMetaArray() { return metas_; }
  const ValueArray<std::int32_t> &getMetaArray() const { return metas_; }
  ValueArray<double> &getDoubleArray() { return doubles_; }
  const ValueArray<double> &getDoubleArray() const { return doubles_; }

  /// Copies the static locations and the integer and meta variables of another state of the same
  /// system; doubles, clocks and dynamic slots stay.
  void copyLocationsAndVariables(const DiscreteState &source);
  /// Same static locations and equal integer variables; meta variables and doubles do not count.
  bool equalsDiscrete(const DiscreteState &other) const;
  /// A hash of what `equalsDiscrete` compares: the location numbers of the static processes,
  /// then the integer variables. Independent of where anything lies in memory. `scratch`
  /// receives the location numbers (it grows to the process count, then allocates no more).
  std::uint32_t hashDiscrete(std::vector<std::int32_t> &scratch) const;
  /// The system's state text: locations of the slots whose mask byte is non-zero (null: all),
  /// a blank, the variables as name=value pairs, a newline.
  void printDiscrete(std::ostream &out, const std::uint8_t *mask);

  /// Some static process with that owner (negative: any) is in an urgent or committed location.
  bool isUrgentOrCommitted(std::int32_t owner) const;
  /// With a mask: the mask byte of the first static process with a non-zero byte whose location
  /// is urgent or committed, else 0. Without: 1 when any slot, dynamic ones included, is.
  std::uint8_t isUrgentOrCommittedMasked(const std::uint8_t *mask) const;
  /// As `isUrgentOrCommitted` with the committed flag alone.
  bool isCommitted(std::int32_t owner) const;
  /// Whether an urgent channel can fire now among the static processes with that owner (negative:
  /// any), or, with a mask, those whose mask byte is non-zero. Evaluates guards only when the
  /// urgent-channel sets leave the answer open.
  bool hasUrgentSynchronisation(std::int32_t owner, const std::uint8_t *mask);
  /// Some slot, static or dynamic, is in a committed location.
  bool hasCommittedLocation() const;
  /// False for a null or empty transition (a null-terminated edge array) and when the current
  /// location of the process of one of its edges is a loop entry; true otherwise.
  bool avoidsLoopEntries(const Edge *const *transition) const;
  /// Adds 1 to the entry count of the current location of every static process.
  void countVisits();
  /// Appends n empty dynamic slots; the arrays grow by at least half their room, so that a run
  /// spawning one process at a time copies its slots only now and then. std::bad_alloc when the
  /// arrays cannot grow; the state then keeps its old slots.
  void addDynamicSlots(std::uint32_t n);

private:
  bool selected(std::int32_t process, std::int32_t owner) const;
  /// Allocates room for `capacity` slots, all empty and none acting.
  void allocateSlots(std::int32_t capacity);
  /// Recomputes the acting and committed bits of the slots [from, to) from their locations.
  void markActing(std::int32_t from, std::int32_t to);
  /// Sets the acting and committed bits of one slot from the location it holds.
  void markSlot(std::size_t slot, const Location *location);
  /// The summaries after the bit words of the acting and committed sets: one bit per word, set
  /// when the word is not zero.
  std::uint64_t *actingSummary() { return acting_.get() + wordsFor(capacity_); }
  const std::uint64_t *actingSummary() const { return acting_.get() + wordsFor(capacity_); }
  std::uint64_t *committedSummary() { return committed_.get() + wordsFor(capacity_); }
  const std::uint64_t *committedSummary() const { return committed_.get() + wordsFor(capacity_); }
  /// Sets the summary bits of the bit words [0, words) of both sets from the words.
  void summarise(std::size_t words);
  static std::size_t wordsFor(std::int32_t slots) {
    return (static_cast<std::size_t>(slots > 0 ? slots : 0) + 63) / 64;
  }

  System *system_;
  std::unique_ptr<Location *[]> locations_;
  /// One bit per slot of room: the slot's location is there and not idle; then its summary.
  std::unique_ptr<std::uint64_t[]> acting_;
  /// One bit per slot of room: the slot's location is there and committed; then its summary.
  std::unique_ptr<std::uint64_t[]> committed_;
  /// Slots the arrays have room for; at least the slot count.
  std::int32_t capacity_ = 0;
  std::int32_t staticProcesses_;
  std::int32_t dynamicSlots_;
  ValueArray<std::int32_t> variables_;
  ValueArray<std::int32_t> metas_;
  ValueArray<double> doubles_;
};

class DiscreteState::ActingSlots {
public:
  class Iterator {
  public:
    Iterator(const std::uint64_t *words, const std::uint64_t *summary, std::int32_t slots)
        : words_(words), summary_(summary), slots_(slots) {
      seek(0);
    }
    std::int32_t operator*() const { return slot_; }
    Iterator &operator++() {
      if (++slot_ == runEnd_) {
        seek(slot_);
      }
      return *this;
    }
    // One comparison per slot inside a run: after `++` the compiler knows that the slot is
    // short of the run's end unless it had to seek.
    bool operator==(std::default_sentinel_t) const { return slot_ == runEnd_; }

  private:
    /// Moves to the first acting slot from `from` on and the end of the run of acting slots it
    /// starts; both to the slot count when there is none. Bits past the slot count do not count.
    void seek(std::int32_t from) {
      slot_ = slots_;
      runEnd_ = slots_;
      if (from >= slots_) {
        return;
      }
      const std::size_t words = (static_cast<std::size_t>(slots_) + 63) / 64;
      const std::size_t start = nextSetBit(words_, summary_, words, static_cast<std::size_t>(from));
      if (start >= static_cast<std::size_t>(slots_)) {
        return;
      }
      // The run ends at the first clear bit after its start.
      std::size_t word = start / 64;
      std::uint64_t gaps = ~words_[word] & (~std::uint64_t{0} << (start % 64));
      while (gaps == 0 && ++word < words) {
        gaps = ~words_[word];
      }
      const std::size_t end =
          gaps == 0 ? words * 64 : word * 64 + static_cast<std::size_t>(std::countr_zero(gaps));
      slot_ = static_cast<std::int32_t>(start);
      runEnd_ = static_cast<std::int32_t>(std::min(end, static_cast<std::size_t>(slots_)));
    }

    const std::uint64_t *words_;
    const std::uint64_t *summary_;
    std::int32_t slots_;
    std::int32_t slot_ = 0;
    std::int32_t runEnd_ = 0;
  };

  ActingSlots(const std::uint64_t *words, const std::uint64_t *summary, std::int32_t slots)
      : words_(words), summary_(summary), slots_(slots) {}
  Iterator begin() const { return Iterator(words_, summary_, slots_); }
  std::default_sentinel_t end() const { return {}; }

private:
  const std::uint64_t *words_;
  const std::uint64_t *summary_;
  std::int32_t slots_;
};

inline DiscreteState::ActingSlots DiscreteState::actingSlots() const {
  return ActingSlots(acting_.get(), actingSummary(), getSlotCount());
}
