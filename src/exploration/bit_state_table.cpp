/*
 * Implements a lazily built bit table and the hashing that picks a state's bit. The discrete hash
 * of locations and integer variables seeds the hash of the zone matrix, and the top bits of the
 * result form the index. The table must be allocated before a bit is tested or set, and its size
 * always follows bits_.
 */
#include "exploration/bit_state_table.h"

#include <cstring>
#include <new>

#include "base/hash.h"
#include "model/location.h"
#include "model/symbolic_state.h"
#include "model/system.h"

std::int32_t BitStateTable::clampBits(std::int32_t requested) noexcept {
  const auto bits = static_cast<std::uint32_t>(requested);
  if (bits < static_cast<std::uint32_t>(kMinBits)) {
    return kMinBits;
  }
  return bits > static_cast<std::uint32_t>(kMaxBits) ? kMaxBits : static_cast<std::int32_t>(bits);
}

bool BitStateTable::setBits(std::int32_t requested) {
  const std::int32_t bits = clampBits(requested);
  if (bits == bits_) {
    return false;
  }
  // The old table goes before bits_ changes, because clear computes the table's length from bits_
  // and would otherwise zero the wrong number of words.
  drop();
  bits_ = bits;
  return true;
}

void BitStateTable::allocate() {
  if (words_) {
    return;
  }
  // calloc leaves the zero pages to the system until a bit is set in them.
  auto *words = static_cast<std::uint32_t *>(std::calloc(wordsFor(bits_), sizeof(std::uint32_t)));
  if (words == nullptr) {
    throw std::bad_alloc();
  }
  words_.reset(words);
  dirty_ = false;
}

void BitStateTable::clear() noexcept {
  if (words_ && dirty_) {
    std::memset(words_.get(), 0, wordsFor(bits_) * sizeof(std::uint32_t));
  }
  dirty_ = false;
}

void BitStateTable::drop() noexcept {
  words_.reset();
  dirty_ = false;
}

std::uint32_t BitStateTable::indexOf(std::uint32_t discreteHash, const dbm::zone_t &zone,
                                     std::int32_t bits) noexcept {
  std::uint32_t hash;
  if (zone.isEmpty()) {
    hash = static_cast<std::uint32_t>(zone.word()); // 2n + 1: the dimension, never an address
  } else {
    const std::size_t n = zone.dimension();
    hash = base::murmurHash2(zone.matrix(), n * n * sizeof(dbm::rawbound_t), discreteHash);
  }
  // With 27 bits the shift is 5, giving indices below 2^27; with 5 bits it is 27, giving 0 to 31.
  // Callers must pass a clamped count, since a shift of 32 or more is undefined.
  return hash >> static_cast<unsigned>(kMaxBits - bits);
}

std::uint32_t BitStateTable::discreteHash(const SymbolicState &state) {
  const auto processes = static_cast<std::size_t>(state.getStaticProcessCount());
  // The scratch vector only grows. Entries left over from a larger state do no harm, because the
  // hash covers just the first `processes` elements.
  if (locations_.size() < processes) {
    locations_.resize(processes);
  }
  for (std::size_t p = 0; p < processes; ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    locations_[p] = location != nullptr ? location->getLocalIndex() : -1;
  }
  return discreteHash(base::murmurHash2(locations_.data(), processes * sizeof(std::int32_t), 0),
                      state);
}

std::uint32_t BitStateTable::discreteHash(std::uint32_t locationHash,
                                          const SymbolicState &state) noexcept {
  const auto ints = static_cast<std::size_t>(state.getSystem()->getIntSlots());
  // The location hash serves as the seed, so equal variables in different locations normally hash
  // differently.
  return base::murmurHash2(state.getVariables(), ints * sizeof(std::int32_t), locationHash);
}
