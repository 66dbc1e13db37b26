/*
 * Keeps the discrete part of a state: one location pointer per slot, plus an acting and a
 * committed bit set derived from those pointers. Each set is an array of 64-bit words followed by
 * a summary with one bit per word, so a search can pass 64 empty words at a time. Pointers, bits
 * and summary have to change together: `setLocation` does this for one slot, while the bulk paths
 * (copying, growing) move the words and then rebuild the summary. The urgency and commitment tests
 * read these sets or scan the static slots, and the hash and equality cover static locations and
 * integer variables.
 */
#include "model/discrete_state.h"

#include <algorithm>
#include <new>
#include <ostream>

#include "base/hash.h"
#include "model/channel_table.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

namespace {

// The null test lets scans pass over empty slots without a check of their own.
bool acts(const Location *location) { return location != nullptr && !location->isIdle(); }

bool urgentOrCommitted(const Location *location) {
  return location != nullptr && (location->isUrgent() || location->isCommitted());
}

} // namespace

DiscreteState::DiscreteState(System &system)
    : system_(&system), staticProcesses_(system.getProcessCount()),
      dynamicSlots_(static_cast<std::int32_t>(system.getDynamicTemplates().size())),
      variables_(system.getIntSlots(), system.getDynamicIntSlots()),
      metas_(system.getMetaSlots(), 0),
      doubles_(system.getDoubleSlots(), system.getDynamicDoubleSlots()) {
  allocateSlots(getSlotCount());
}

// The room is the source's slot count, not its capacity, so the summaries may start at another
// offset than in the source. That is why only the bit words are copied and the summaries are
// rebuilt.
DiscreteState::DiscreteState(const DiscreteState &source)
    : PublicState(source), system_(source.system_), staticProcesses_(source.staticProcesses_),
      dynamicSlots_(source.dynamicSlots_),
      variables_(system_->getIntSlots(), system_->getDynamicIntSlots()),
      metas_(system_->getMetaSlots(), 0),
      doubles_(system_->getDoubleSlots(), system_->getDynamicDoubleSlots()) {
  allocateSlots(getSlotCount());
  std::copy_n(source.locations_.get(), getSlotCount(), locations_.get());
  std::copy_n(source.acting_.get(), wordsFor(getSlotCount()), acting_.get());
  std::copy_n(source.committed_.get(), wordsFor(getSlotCount()), committed_.get());
  summarise(wordsFor(getSlotCount()));
  variables_.assign(source.variables_);
  metas_.assign(source.metas_);
  doubles_.assign(source.doubles_);
}

DiscreteState::~DiscreteState() = default;

// Needs the slot counts to be set already when called from the constructors. A negative capacity
// counts as 0.
void DiscreteState::allocateSlots(std::int32_t capacity) {
  capacity_ = capacity > 0 ? capacity : 0;
  locations_ = std::make_unique<Location *[]>(static_cast<std::size_t>(capacity_));
  const std::size_t words = wordsFor(capacity_);
  // Bit words first, then their summary: room for 130 slots takes 3 words and 1 summary word.
  // `make_unique` zeroes the arrays, which is what makes every new slot empty and not acting.
  acting_ = std::make_unique<std::uint64_t[]>(words + (words + 63) / 64);
  committed_ = std::make_unique<std::uint64_t[]>(words + (words + 63) / 64);
}

void DiscreteState::summarise(std::size_t words) {
  std::uint64_t *acting = actingSummary();
  std::uint64_t *committed = committedSummary();
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t bit = std::uint64_t{1} << (w % 64);
    // Sets or clears each bit, since the summary may hold old values; bits of words past `words`
    // stay as they are.
    acting[w / 64] = acting_[w] != 0 ? acting[w / 64] | bit : acting[w / 64] & ~bit;
    committed[w / 64] = committed_[w] != 0 ? committed[w / 64] | bit : committed[w / 64] & ~bit;
  }
}

void DiscreteState::markActing(std::int32_t from, std::int32_t to) {
  for (std::int32_t i = from; i < to; ++i) {
    markSlot(static_cast<std::size_t>(i), locations_[i]);
  }
}

// Slot 4200, for example, is bit 40 of word 65, and word 65 is bit 1 of summary word 1.
void DiscreteState::markSlot(std::size_t slot, const Location *location) {
  const std::size_t word = slot / 64;
  const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
  const std::uint64_t mark = std::uint64_t{1} << (word % 64);
  if (acts(location)) {
    acting_[word] |= bit;
    actingSummary()[word / 64] |= mark;
  } else if ((acting_[word] &= ~bit) == 0) {
    actingSummary()[word / 64] &= ~mark;
  }
  if (location != nullptr && location->isCommitted()) {
    committed_[word] |= bit;
    committedSummary()[word / 64] |= mark;
  } else if ((committed_[word] &= ~bit) == 0) {
    committedSummary()[word / 64] &= ~mark;
  }
}

// Writing `locations_` without `markSlot` would leave `actingSlots` and `hasCommittedLocation`
// working from the old location. The slot is not checked against the capacity.
void DiscreteState::setLocation(std::uint32_t slot, Location *location) {
  locations_[slot] = location;
  markSlot(slot, location);
}

void DiscreteState::print(std::ostream &out) {
  if (system_ != nullptr) {
    system_->printState(*this, out, nullptr);
  }
}

void DiscreteState::copyLocationsAndVariables(const DiscreteState &source) {
  const std::int32_t copied = std::min(staticProcesses_, source.staticProcesses_);
  std::copy_n(source.locations_.get(), copied, locations_.get());
  // The source's bits tell the same of the same locations: copied by the word, not recomputed
  // from each location, since symbolic searches copy states this way at every successor.
  const auto whole = static_cast<std::size_t>(copied) / 64;
  std::copy_n(source.acting_.get(), whole, acting_.get());
  std::copy_n(source.committed_.get(), whole, committed_.get());
  // The last word may be shared with dynamic slots, whose bits must survive. With 70 static
  // processes, `whole` is 1, `rest` is 6 and `low` is 0x3F: slots 64 to 69 come from the source,
  // and the bits from 70 on stay.
  if (const auto rest = static_cast<unsigned>(copied) % 64; rest != 0) {
    const std::uint64_t low = (std::uint64_t{1} << rest) - 1;
    acting_[whole] = (acting_[whole] & ~low) | (source.acting_[whole] & low);
    committed_[whole] = (committed_[whole] & ~low) | (source.committed_[whole] & low);
  }
  // Includes the partly copied word if there is one. With 128 slots copied and room for just 128,
  // `whole` is 2 and no third word exists, so only 2 are summarised.
  summarise(whole + 1 <= wordsFor(capacity_) ? whole + 1 : whole);
  variables_.assign(source.variables_);
  metas_.assign(source.metas_);
}

bool DiscreteState::equalsDiscrete(const DiscreteState &other) const {
  // The counts are compared first, so that `std::equal` cannot read past the other state's
  // locations. Locations are compared by pointer.
  return staticProcesses_ == other.staticProcesses_ &&
         std::equal(locations_.get(), locations_.get() + staticProcesses_,
                    other.locations_.get()) &&
         variables_.equals(other.variables_);
}

std::uint32_t DiscreteState::hashDiscrete(std::vector<std::int32_t> &scratch) const {
  const auto processes = static_cast<std::size_t>(staticProcesses_);
  if (scratch.size() < processes) {
    scratch.resize(processes);
  }
  for (std::size_t i = 0; i < processes; ++i) {
    // Every static slot must hold a location here; there is no null test.
    scratch[i] = locations_[i]->getNumber();
  }
  const std::uint32_t seed = base::murmurHash2(scratch.data(), sizeof(std::int32_t) * processes, 0);
  // The hash of the locations seeds that of the variables, so both parts affect the result.
  return base::murmurHash2(
      variables_.data(), sizeof(std::int32_t) * static_cast<std::size_t>(variables_.size()), seed);
}

void DiscreteState::printDiscrete(std::ostream &out, const std::uint8_t *mask) {
  system_->printState(*this, out, mask);
}

bool DiscreteState::selected(std::int32_t process, std::int32_t owner) const {
  return owner < 0 ||
         system_->getProcesses()[static_cast<std::size_t>(process)]->getOwner() == owner;
}

bool DiscreteState::isUrgentOrCommitted(std::int32_t owner) const {
  for (std::int32_t i = 0; i < staticProcesses_; ++i) {
    // The owner lookup goes through the system, so it comes after the cheaper test of the
    // location.
    if (urgentOrCommitted(locations_[i]) && selected(i, owner)) {
      return true;
    }
  }
  return false;
}

std::uint8_t DiscreteState::isUrgentOrCommittedMasked(const std::uint8_t *mask) const {
  if (mask != nullptr) {
    for (std::int32_t i = 0; i < staticProcesses_; ++i) {
      if (mask[i] != 0 && urgentOrCommitted(locations_[i])) {
        return mask[i];
      }
    }
    return 0;
  }
  // An idle location is neither urgent nor committed.
  for (const std::int32_t i : actingSlots()) {
    if (urgentOrCommitted(locations_[i])) {
      return 1;
    }
  }
  return 0;
}

bool DiscreteState::isCommitted(std::int32_t owner) const {
  for (std::int32_t i = 0; i < staticProcesses_; ++i) {
    const Location *location = locations_[i];
    if (location != nullptr && location->isCommitted() && selected(i, owner)) {
      return true;
    }
  }
  return false;
}

bool DiscreteState::hasCommittedLocation() const {
  // By the summary of the words: random runs ask at every step.
  const auto slots = static_cast<std::size_t>(getSlotCount());
  // Without a set bit the search returns the word count times 64, which is never below the slot
  // count: 70 slots give 128.
  return nextSetBit(committed_.get(), committedSummary(), wordsFor(getSlotCount()), 0) < slots;
}

bool DiscreteState::hasUrgentSynchronisation(std::int32_t owner, const std::uint8_t *mask) {
  if (urgentChannelCount() == 0) {
    return false;
  }
  // The list belongs to the system and is shared by its states, so its contents last only until
  // the next call.
  std::vector<std::int32_t> &candidates = system_->urgencyCandidates();
  candidates.clear();
  if (candidates.capacity() < static_cast<std::size_t>(staticProcesses_)) {
    candidates.reserve(static_cast<std::size_t>(staticProcesses_));
  }
  for (std::int32_t i = 0; i < staticProcesses_; ++i) {
    // A mask takes precedence; `owner` is then ignored.
    const bool chosen = mask != nullptr ? mask[i] != 0 : selected(i, owner);
    const Location *location = locations_[i];
    if (!chosen || location == nullptr) {
      continue;
    }
    // An enabled edge of this kind settles the answer without a partner.
    for (const EdgeRef &edge : location->getUrgentBroadcastSends()) {
      if (edge->isEnabled(this)) {
        return true;
      }
    }
    if (location->getUrgentChannels().any()) {
      candidates.push_back(i);
    }
  }
  for (std::size_t a = 0; a < candidates.size(); ++a) {
    const Location *first = locations_[candidates[a]];
    // Starting at `a + 1` tries each pair once and never pairs a process with itself.
    for (std::size_t b = a + 1; b < candidates.size(); ++b) {
      const Location *second = locations_[candidates[b]];
      if (!first->getUrgentChannels().canSynchronise(second->getUrgentChannels())) {
        continue;
      }
      for (const EdgeRef &edge : first->getUrgentEdges()) {
        const std::int32_t channel = edge->getSync()->evaluate(this);
        if (!edge->isEnabled(this)) {
          continue;
        }
        for (const EdgeRef &partner : second->getUrgentEdges()) {
          // Two edges match when their synchronisations evaluate to opposite numbers, such as 5
          // and -5. The test is symmetric, so the order of the pair does not matter.
          if (partner->getSync()->evaluate(this) == -channel && partner->isEnabled(this)) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

bool DiscreteState::avoidsLoopEntries(const Edge *const *transition) const {
  if (transition == nullptr || *transition == nullptr) {
    return false;
  }
  for (const Edge *const *edge = transition; *edge != nullptr; ++edge) {
    const Process *process = (*edge)->getProcess();
    // Edges without a process, or whose index lies outside the slots, are passed over and cannot
    // make the result false.
    if (process == nullptr || process->getIndex() < 0 || process->getIndex() >= getSlotCount()) {
      continue;
    }
    const Location *location = locations_[process->getIndex()];
    if (location != nullptr && location->isLoopEntry()) {
      return false;
    }
  }
  return true;
}

void DiscreteState::countVisits() {
  for (std::int32_t i = 0; i < staticProcesses_; ++i) {
    if (locations_[i] != nullptr) {
      // Two processes in the same location add 2 to its count.
      locations_[i]->countEntry();
    }
  }
}

void DiscreteState::addDynamicSlots(std::uint32_t n) {
  if (n == 0) {
    return;
  }
  const std::int32_t slots = getSlotCount();
  const auto grown = static_cast<std::int32_t>(n) + slots;
  if (grown > capacity_) {
    // Going from a full capacity of 100 to 101 slots makes room for 150.
    const std::int32_t room = std::max(grown, capacity_ + capacity_ / 2);
    // Every array is made before any replaces the old ones: std::bad_alloc leaves the state as
    // it was.
    const std::size_t words = wordsFor(room);
    auto locations = std::make_unique<Location *[]>(static_cast<std::size_t>(room));
    auto acting = std::make_unique<std::uint64_t[]>(words + (words + 63) / 64);
    auto committed = std::make_unique<std::uint64_t[]>(words + (words + 63) / 64);
    std::copy_n(locations_.get(), slots, locations.get());
    std::copy_n(acting_.get(), wordsFor(slots), acting.get());
    std::copy_n(committed_.get(), wordsFor(slots), committed.get());
    locations_ = std::move(locations);
    acting_ = std::move(acting);
    committed_ = std::move(committed);
    capacity_ = room;
    // Must follow the new `capacity_`, which fixes where the summaries start: growing from 64 to
    // 96 slots moves them from index 1 to index 2. The added slots are already null and unmarked
    // in the fresh arrays.
    summarise(wordsFor(slots));
  } else {
    // The room past the slots may hold what slots that were given up once held.
    std::fill_n(locations_.get() + slots, n, nullptr);
    markActing(slots, grown);
  }
  // Changed last, after the arrays have the room and the new slots are empty.
  dynamicSlots_ += static_cast<std::int32_t>(n);
}
