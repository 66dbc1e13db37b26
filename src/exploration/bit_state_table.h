#pragma once
// The passed set of the bit-state lists: one bit per state in a fixed table of 2^bits bits, the
// bit chosen by a hash of the state's discrete part and of one of its zones. Two states whose
// hashes meet are taken for one, so a search may miss parts of the state space; in exchange the
// passed set costs a fixed amount of memory whatever the number of states.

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
  /// Every bit becomes 0 (nothing when there is no table).
  void clear() noexcept;

  /// The bit of one zone: the top `bits` bits of the zone hash seeded with the discrete hash.
  std::uint32_t indexOf(std::uint32_t discreteHash, const dbm::zone_t &zone) const noexcept;
  /// Needs the table.
  bool test(std::uint32_t index) const noexcept {
    return (words_[index / 32u] & (std::uint32_t{1} << (index % 32u))) != 0;
  }
  void set(std::uint32_t index) noexcept {
    words_[index / 32u] |= std::uint32_t{1} << (index % 32u);
  }

  /// The hash of a state's discrete part: murmurHash2 of the static processes' location indices
  /// within their processes (never addresses, so every run hashes alike; -1 for no location),
  /// then of the integer variables seeded with it. Meta variables take no part. Allocates only
  /// when a state has more processes than any seen before.
  std::uint32_t discreteHash(const SymbolicState &state);

private:
  struct Free {
    void operator()(std::uint32_t *words) const noexcept { std::free(words); }
  };
  static std::size_t wordsFor(std::int32_t bits) noexcept {
    return std::size_t{1} << static_cast<unsigned>(bits - kMinBits);
  }

  std::int32_t bits_ = kDefaultBits;
  std::unique_ptr<std::uint32_t[], Free> words_;
  std::vector<std::int32_t> locations_; ///< scratch: location indices of one state
};
