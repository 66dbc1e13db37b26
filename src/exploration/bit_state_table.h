#pragma once
// The passed set of the bit-state lists (the liveness search's passed list and the reachability
// search's passed/waiting list): one bit per state in a fixed table of 2^bits bits, the bit
// chosen by a hash of the state's discrete part and of one of its zones. Two states whose hashes
// meet are taken for one, so a search may miss parts of the state space; in exchange the passed
// set costs a fixed amount of memory whatever the number of states.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dbm/zone.h"

class SymbolicState;

class BitStateTable {
public:
  static constexpr std::int32_t kMinBits = 5;  ///< one word
  static constexpr std::int32_t kMaxBits = 32; ///< 2^27 words, 512 MiB
  static constexpr std::int32_t kDefaultBits = 27;

  /// The hash-bit count for a requested one: a request read as unsigned below 5 gives 5 (so 0
  /// and 3 do), one above 32 gives 32 (so does a negative one); beyond these the index shift is
  /// invalid and the table absurd.
  static std::int32_t clampBits(std::int32_t requested) noexcept;

  /// Takes the clamped request; when that differs from the current count the table goes (the
  /// next `allocate` builds it again). True when the count changed.
  bool setBits(std::int32_t requested);
  std::int32_t bits() const noexcept { return bits_; }

  /// Builds the zeroed table of 2^(bits - 5) words unless there is one. `std::bad_alloc` when the
  /// memory cannot be had; the pages are taken from the system as bits are set.
  void allocate();
  bool allocated() const noexcept { return words_ != nullptr; }
  /// Number of 32-bit words of the table (0 before `allocate`).
  std::size_t wordCount() const noexcept { return allocated() ? wordsFor(bits_) : 0; }
  /// Number of 32-bit words of a table of 2^bits bits.
  static std::size_t wordsFor(std::int32_t bits) noexcept {
    return std::size_t{1} << static_cast<unsigned>(bits - kMinBits);
  }
  /// Every bit becomes 0 (nothing when there is no table). A table in which no bit was set since
  /// it was built or cleared is left untouched, so its pages stay with the system.
  void clear() noexcept;
  /// Frees the table without clearing it; the next `allocate` builds a new one.
  void drop() noexcept;

  /// The bit of one zone: the top `bits` bits of the zone hash seeded with the discrete hash (the
  /// whole hash at 32 bits), the zone's hash being that of its matrix, or its word when it has no
  /// matrix.
  static std::uint32_t indexOf(std::uint32_t discreteHash, const dbm::zone_t &zone,
                               std::int32_t bits) noexcept;
  std::uint32_t indexOf(std::uint32_t discreteHash, const dbm::zone_t &zone) const noexcept {
    return indexOf(discreteHash, zone, bits_);
  }
  /// Needs the table.
  bool test(std::uint32_t index) const noexcept {
    return (words_[index / 32u] & (std::uint32_t{1} << (index % 32u))) != 0;
  }
  void set(std::uint32_t index) noexcept {
    words_[index / 32u] |= std::uint32_t{1} << (index % 32u);
    dirty_ = true;
  }

  /// The hash of a state's discrete part: murmurHash2 of the static processes' location indices
  /// within their processes (never addresses, so every run hashes alike; -1 for no location),
  /// then of the integer variables seeded with it. Meta variables take no part. Allocates only
  /// when a state has more processes than any seen before.
  std::uint32_t discreteHash(const SymbolicState &state);
  /// The same from the hash of the location indices, as the state store's key holds it.
  static std::uint32_t discreteHash(std::uint32_t locationHash,
                                    const SymbolicState &state) noexcept;

private:
  struct Free {
    void operator()(std::uint32_t *words) const noexcept { std::free(words); }
  };

  std::int32_t bits_ = kDefaultBits;
  std::unique_ptr<std::uint32_t[], Free> words_;
  bool dirty_ = false;                  ///< a bit may be set
  std::vector<std::int32_t> locations_; ///< scratch: location indices of one state
};
