/*
 * Stores vectors of 32-bit integers and hands out 32-bit handles for them, looking for an equal
 * vector in the hash chains before adding an entry. The copying store keeps the values as they are
 * behind a header; the compressing one packs short or narrow vectors into the handle itself and
 * the others into table entries of the smallest fitting width. The masked calls first gather the
 * selected values and then go through the ordinary store and equals. Equal vectors share a handle
 * only if the caller passes the same hash for them. Handle 0 is the empty vector.
 */
#include "storage/discrete_storage.h"

#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>

#include "base/int_array.h"

namespace storage {

using detail::kLinkWords;
using detail::loadLink;
using detail::storeLink;

namespace {

// The upper half of the hash stays in each header. It rejects unequal entries early and gives
// table_.grow its splitting bit, which starts at bit 16 because the first 65536 buckets use bits 0
// to 15.
constexpr std::uint32_t kHashBits = 0xffff0000u;
/// Longest vector that fits in the uniform handle.
constexpr std::uint32_t kUniformMax = 536870911;
/// Table handles of `CompressIntStorage` keep 2 tag bits below the word number.
constexpr std::uint64_t kTaggedLimit = 0x3fffffffu;
constexpr std::uint64_t kPlainLimit = 0xffffffffu;

/// v itself for v >= 0, its complement for v < 0: the OR over a vector tells how many bits
/// its widest value needs (w bits suffice when the OR is below 2^(w - 1)).
constexpr std::uint32_t magnitude(std::uint32_t v) noexcept { return v ^ (0u - (v >> 31)); }

/// The low `width` bits of `bits` read as a two's-complement number (width 1 to 31).
constexpr std::int32_t signExtend(std::uint32_t bits, std::uint32_t width) noexcept {
  // The bits above `width` must already be clear. With width 4, 15 becomes 7 and then -1, while 5
  // becomes 13 and then 5 again.
  const std::uint32_t sign = 1u << (width - 1);
  return static_cast<std::int32_t>((bits ^ sign) - sign);
}

/// Width code of a table entry: values of 2^f bits.
constexpr std::uint32_t widthCode(std::uint32_t m) noexcept {
  // Values 3 and -4 both have magnitude 3, so their OR is 3 and code 2 gives them 4 bits each,
  // enough for -8 to 7.
  return m <= 1 ? 1 : m <= 7 ? 2 : m <= 127 ? 3 : m < 32768 ? 4 : 5;
}
/// Width class for choosing between plain and difference forms (0: every value 0 or -1).
constexpr std::uint32_t widthClass(std::uint32_t m) noexcept { return m == 0 ? 0 : widthCode(m); }

/// Value i as stored: itself, or its difference from value i - 1 (wrapping).
template <bool Delta> std::uint32_t valueAt(const std::int32_t *v, std::uint32_t i) noexcept {
  const auto x = static_cast<std::uint32_t>(v[i]);
  if constexpr (Delta) {
    // The first value is kept whole, so a running sum from 0 restores the vector. Unsigned
    // arithmetic wraps in both directions, so even a difference beyond the int range comes back
    // exact.
    return i == 0 ? x : x - static_cast<std::uint32_t>(v[i - 1]);
  } else {
    return x;
  }
}

/// Data word j of a packed vector with `width`-bit values (width below 32).
template <bool Delta>
std::uint32_t packedWord(const std::int32_t *v, std::uint32_t n, std::uint32_t width,
                         std::uint32_t j) noexcept {
  // Widths are powers of two, so no value straddles two words.
  const std::uint32_t perWord = 32 / width;
  const std::uint32_t lowBits = (1u << width) - 1;
  const std::uint32_t start = j * perWord;
  const std::uint32_t end = std::min(n, start + perWord);
  std::uint32_t word = 0;
  for (std::uint32_t i = start; i < end; ++i) {
    // The mask cuts off the sign bits of negative values, which would spill into their neighbours:
    // 1 and -1 at width 8 give 0xff01. Unused high bits stay 0, so storeTable can compare whole
    // words.
    word |= (valueAt<Delta>(v, i) & lowBits) << ((i - start) * width);
  }
  return word;
}

std::uint32_t dataWords(std::uint32_t n, std::uint32_t f) noexcept {
  // Rounds up to whole words: five values of 8 bits are 40 bits and take 2 words. The 64-bit
  // product keeps long vectors from overflowing.
  return f == 5 ? n : static_cast<std::uint32_t>((std::uint64_t{n} << f) + 31) / 32;
}

/// Length of any `CompressIntStorage` handle.
std::uint32_t compressedLength(std::uint32_t handle, const base::DataAllocator &allocator) {
  // The low two bits tell the form: 0 a table entry, 1 a uniform vector of 0 or -1, 2 values
  // packed in the handle, 3 differences packed there.
  switch (handle & 3) {
  case 0: {
    if (handle == 0) {
      return 0;
    }
    const std::uint32_t *header = allocator.wordAddress(handle >> 2);
    // Bit 3 marks a long vector whose length has its own word; otherwise bits 5 to 15 hold it,
    // which is why short means below 2048.
    return (header[0] & 8) != 0 ? header[1] : (header[0] >> 5) & 0x7ff;
  }
  case 1:
    return (handle >> 2) & kUniformMax;
  default: {
    const std::uint32_t k = (handle >> 2) & 3;
    const std::uint32_t c = (handle >> 4) & ((1u << (5 - k)) - 1);
    // A count of 0 marks the form with one 26-bit value, as packed vectors have a count of at
    // least 1.
    return c == 0 ? 1 : c;
  }
  }
}

/// Calls sink(i, value) for the values of a `CompressIntStorage` handle in order, until it
/// returns false; returns whether every value was visited. The hot loops stay free of calls.
template <typename Sink>
bool visitCompressed(std::uint32_t handle, const base::DataAllocator &allocator, Sink &&sink) {
  switch (handle & 3) {
  case 0: {
    if (handle == 0) {
      return true;
    }
    const std::uint32_t *header = allocator.wordAddress(handle >> 2);
    const std::uint32_t h = header[0];
    const bool isLong = (h & 8) != 0;
    const std::uint32_t n = isLong ? header[1] : (h >> 5) & 0x7ff;
    const std::uint32_t f = h & 7;
    const std::uint32_t *data = header + (isLong ? 2 : 1);
    const bool delta = (h & 16) != 0;
    std::uint32_t sum = 0;
    // Full-width values take their own loop, because shifting a 32-bit number by 32 to build the
    // mask is undefined.
    if (f == 5) {
      for (std::uint32_t i = 0; i < n; ++i) {
        sum = delta ? sum + data[i] : data[i];
        if (!sink(i, static_cast<std::int32_t>(sum))) {
          return false;
        }
      }
      return true;
    }
    const std::uint32_t width = 1u << f;
    const std::uint32_t lowBits = (1u << width) - 1;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t bit = i * width;
      const auto x =
          static_cast<std::uint32_t>(signExtend((data[bit >> 5] >> (bit & 31)) & lowBits, width));
      // For differences the sum adds up all the values so far; in the plain form it is simply
      // replaced.
      sum = delta ? sum + x : x;
      if (!sink(i, static_cast<std::int32_t>(sum))) {
        return false;
      }
    }
    return true;
  }
  case 1: {
    const std::uint32_t n = (handle >> 2) & kUniformMax;
    const std::int32_t value = (handle >> 31) != 0 ? -1 : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!sink(i, value)) {
        return false;
      }
    }
    return true;
  }
  default: {
    const std::uint32_t k = (handle >> 2) & 3;
    const std::uint32_t c = (handle >> 4) & ((1u << (5 - k)) - 1);
    if (c == 0) {
      // The single value fills bits 6 to 31, hence the 26 bits and the limit of 2^25 in
      // inlineHandle.
      return sink(0, signExtend(handle >> 6, 26));
    }
    const std::uint32_t width = 1u << k;
    const std::uint32_t lowBits = (1u << width) - 1;
    // Two tag bits, two bits for k and 5 - k bits of count come first, so the values begin at bit
    // 9 - k.
    const std::uint32_t first = 9 - k;
    const bool delta = (handle & 3) == 3;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < c; ++i) {
      const auto x =
          static_cast<std::uint32_t>(signExtend((handle >> (first + i * width)) & lowBits, width));
      sum = delta ? sum + x : x;
      if (!sink(i, static_cast<std::int32_t>(sum))) {
        return false;
      }
    }
    return true;
  }
  }
}

/// The handle of an inline form of the vector, or 0 when it needs a table entry. `m` is the
/// magnitude OR of the stored values; differences never take the uniform or single forms.
template <bool Delta>
std::uint32_t inlineHandle(const std::int32_t *v, std::uint32_t n, std::uint32_t m) noexcept {
  if constexpr (!Delta) {
    // A magnitude of 0 admits both 0 and -1, so the loop must still tell a uniform vector from a
    // mixed one, which goes on to the one-bit form.
    if (m == 0 && n <= kUniformMax) {
      bool allZero = true, allMinusOne = true;
      for (std::uint32_t i = 0; i < n; ++i) {
        allZero = allZero && v[i] == 0;
        allMinusOne = allMinusOne && v[i] == -1;
      }
      if (allZero || allMinusOne) {
        return (n << 2) | 1 | (allMinusOne ? 0x80000000u : 0);
      }
    }
  }
  std::uint32_t k;
  // The length limits follow from the 23 + k bits left for values: 23 of 1 bit, 12 of 2, 6 of 4 or
  // 3 of 8. Each limit also fits the count field, which shrinks as k grows.
  if (m == 0 && n <= 23) {
    k = 0;
  } else if (!Delta && n == 1 && m < (1u << 25)) {
    // 14 is tag 2 with k = 3 and a count of 0, the mark by which decoding knows this form.
    return (static_cast<std::uint32_t>(v[0]) << 6) | 14;
  } else if (n >= 2 && n <= 12 && m <= 1) {
    k = 1;
  } else if (n >= 2 && n <= 6 && m <= 7) {
    k = 2;
  } else if (n >= 2 && n <= 3 && m <= 127) {
    k = 3;
  } else {
    // 0 is free to mean failure because every inline form has a nonzero tag.
    return 0;
  }
  const std::uint32_t width = 1u << k;
  const std::uint32_t lowBits = (1u << width) - 1;
  const std::uint32_t first = 9 - k;
  std::uint32_t handle = (n << 4) | (k << 2) | (Delta ? 3 : 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    // For the plain values 1 and -2, k is 1 and the fields start at bit 8: 38 for count, k and
    // tag, plus 1 << 8 and 2 << 10, make 0x926.
    handle |= (valueAt<Delta>(v, i) & lowBits) << (first + i * width);
  }
  return handle;
}

template <bool Delta> std::uint32_t magnitudeOf(const std::int32_t *v, std::uint32_t n) noexcept {
  std::uint32_t m = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    m |= magnitude(valueAt<Delta>(v, i));
  }
  return m;
}

} // namespace

// ---- DiscreteStorage

DiscreteStorage::DiscreteStorage(base::DataAllocator *allocator) : allocator_(allocator) {}

DiscreteStorage::~DiscreteStorage() = default;

// Nothing is counted or freed here, so an entry shared by several holders stays in place when one
// of them lets go.
void DiscreteStorage::release(std::uint32_t) {}

std::uint32_t DiscreteStorage::gatherMasked(const std::int32_t *values, const std::uint32_t *mask,
                                            std::uint32_t maskWords) const {
  std::uint32_t selected = 0;
  for (std::uint32_t w = 0; w < maskWords; ++w) {
    selected += static_cast<std::uint32_t>(std::popcount(mask[w]));
  }
  // The buffer only grows and is shared by all masked calls, each of which overwrites what the one
  // before gathered. Callers therefore use the returned count, not the buffer's size.
  if (gather_.size() < selected) {
    gather_.resize(selected);
  }
  std::uint32_t k = 0;
  for (std::uint32_t w = 0; w < maskWords; ++w) {
    // Clearing the lowest set bit each time visits the positions in ascending order: a first mask
    // word of binary 1010 gathers values[1] and then values[3].
    for (std::uint32_t bits = mask[w]; bits != 0; bits &= bits - 1) {
      gather_[k++] = values[w * 32 + static_cast<std::uint32_t>(std::countr_zero(bits))];
    }
  }
  return selected;
}

std::uint32_t DiscreteStorage::decodeMasked(std::int32_t *out, std::uint32_t n,
                                            std::uint32_t handle, const std::uint32_t *mask) const {
  // `out` needs room for n values and for all the stored ones, which are first written to its
  // front without gaps.
  const std::uint32_t stored = decode(out, handle);
  // Spread in place from the back: the k-th selected position is never below k, so no value
  // is overwritten before it is moved.
  std::uint32_t k = stored;
  for (std::uint32_t p = n; p-- > 0;) {
    const bool selected = ((mask[p >> 5] >> (p & 31)) & 1) != 0;
    // With n = 4, positions 1 and 3 selected and 7, 9 stored, the result is 0, 7, 0, 9. If the
    // mask selects more positions than were stored, the lowest of them get 0.
    out[p] = selected && k > 0 ? out[--k] : 0;
  }
  return stored;
}

std::uint32_t DiscreteStorage::storeMasked(const std::int32_t *values, const std::uint32_t *mask,
                                           std::uint32_t maskWords, std::uint32_t hash) {
  const std::uint32_t n = gatherMasked(values, mask, maskWords);
  // `hash` must be that of the gathered values, not of the whole unmasked vector, or equal
  // selections may be stored twice.
  return store(gather_.data(), n, hash);
}

bool DiscreteStorage::equalsMasked(const std::int32_t *values, std::uint32_t handle,
                                   const std::uint32_t *mask, std::uint32_t maskWords) const {
  const std::uint32_t n = gatherMasked(values, mask, maskWords);
  return equals(gather_.data(), n, handle);
}

// ---- CopyIntStorage

CopyIntStorage::CopyIntStorage(base::DataAllocator *allocator, std::uint32_t growthShift)
    : DiscreteStorage(allocator), table_(growthShift) {}

CopyIntStorage::~CopyIntStorage() = default;

std::uint32_t *CopyIntStorage::newEntry(std::uint32_t hash, std::uint32_t words,
                                        std::uint64_t limit, std::uint32_t &number) {
  // Growth comes before the slot is looked up, since it replaces the bucket array and may move the
  // hash to another bucket.
  if (table_.wantsGrowth()) {
    table_.grow(kLinkWords, false);
  }
  std::uint32_t *entry = allocator_->allocate(kLinkWords + words);
  // The number is that of the header, behind the link, so a handle leads straight to the header.
  const std::uint64_t wordNumber = allocator_->wordNumber(entry + kLinkWords);
  // Checked before the entry is linked, so a failure here leaves no trace in the chains.
  if (wordNumber > limit) {
    allocator_->deallocate(entry, kLinkWords + words);
    throw std::bad_alloc();
  }
  number = static_cast<std::uint32_t>(wordNumber);
  std::uint32_t **head = table_.slot(hash);
  storeLink(entry, *head);
  *head = entry;
  table_.added();
  // The entry is already in its chain while its header is still unwritten, so the caller must fill
  // it before the next lookup or growth reads it.
  return entry + kLinkWords;
}

std::uint32_t CopyIntStorage::store(const std::int32_t *values, std::uint32_t n,
                                    std::uint32_t hash) {
  if (n == 0) {
    return 0;
  }
  const bool isLong = n >= 32768;
  // The low half holds the length below 32768, or just the flag 32768 when the length has its own
  // word: 5 values give 5, while 40000 give 32768 followed by 40000.
  const std::uint32_t header = (hash & kHashBits) | (isLong ? 32768 : n);
  for (std::uint32_t *e = table_.first(hash); e != nullptr; e = loadLink<std::uint32_t>(e)) {
    const std::uint32_t *h = e + kLinkWords;
    // One comparison of the header checks the length and the upper hash bits, so the values are
    // read only for likely matches.
    if (h[0] == header && (!isLong || h[1] == n) &&
        base::equalInts(reinterpret_cast<const std::int32_t *>(h + (isLong ? 2 : 1)), values, n)) {
      return static_cast<std::uint32_t>(allocator_->wordNumber(h));
    }
  }
  const std::uint64_t words = std::uint64_t{n} + (isLong ? 2 : 1);
  if (words > base::DataAllocator::kPoolWords) {
    throw std::length_error("vector too long for the state storage");
  }
  std::uint32_t number;
  std::uint32_t *h = newEntry(hash, static_cast<std::uint32_t>(words), kPlainLimit, number);
  h[0] = header;
  if (isLong) {
    h[1] = n;
  }
  base::copyInts(reinterpret_cast<std::int32_t *>(h + (isLong ? 2 : 1)), values, n);
  return number;
}

std::uint32_t CopyIntStorage::length(std::uint32_t handle) const {
  if (handle == 0) {
    return 0;
  }
  const std::uint32_t *h = headerOf(handle);
  return (h[0] & 32768) != 0 ? h[1] : h[0] & 32767;
}

std::uint32_t CopyIntStorage::decode(std::int32_t *out, std::uint32_t handle) const {
  if (handle == 0) {
    return 0;
  }
  const std::uint32_t *h = headerOf(handle);
  const bool isLong = (h[0] & 32768) != 0;
  const std::uint32_t n = isLong ? h[1] : h[0] & 32767;
  base::copyInts(out, reinterpret_cast<const std::int32_t *>(h + (isLong ? 2 : 1)), n);
  return n;
}

bool CopyIntStorage::equals(const std::int32_t *values, std::uint32_t n,
                            std::uint32_t handle) const {
  if (handle == 0) {
    return n == 0;
  }
  const std::uint32_t *h = headerOf(handle);
  const bool isLong = (h[0] & 32768) != 0;
  const std::uint32_t stored = isLong ? h[1] : h[0] & 32767;
  return stored == n &&
         base::equalInts(reinterpret_cast<const std::int32_t *>(h + (isLong ? 2 : 1)), values, n);
}

void CopyIntStorage::decodeLinks(LinkRecord **out, LinkRecord *records,
                                 std::uint32_t handle) const {
  if (handle == 0) {
    return;
  }
  const std::uint32_t *h = headerOf(handle);
  const bool isLong = (h[0] & 32768) != 0;
  const std::uint32_t n = isLong ? h[1] : h[0] & 32767;
  const auto *data = reinterpret_cast<const std::int32_t *>(h + (isLong ? 2 : 1));
  for (std::uint32_t i = 0; i < n; ++i) {
    // A stored value is the index of the first record of a list, and each record of the list goes
    // to the slot of its key. Slots whose key does not occur keep their old content, and of two
    // records with the same key the later one stays.
    for (LinkRecord *r = records + data[i]; r != nullptr; r = r->next) {
      out[r->key] = r;
    }
  }
}

std::uint32_t CopyIntStorage::decodeLocations(std::int32_t *out, std::uint32_t handle) const {
  // The qualified call always reads the plain format of this class, whatever a derived class does
  // in its own decode.
  return CopyIntStorage::decode(out, handle);
}

std::uint32_t CopyIntStorage::storeLocations(const std::int32_t *indices, std::uint32_t n,
                                             std::uint32_t hash) {
  return CopyIntStorage::store(indices, n, hash);
}

bool CopyIntStorage::equalsLocations(const std::int32_t *indices, std::uint32_t n,
                                     std::uint32_t handle) const {
  return CopyIntStorage::equals(indices, n, handle);
}

// Only the chains are emptied; the memory of the entries is not given back to the allocator here.
void CopyIntStorage::clear() { table_.clear(); }

// ---- CompressIntStorage

CompressIntStorage::CompressIntStorage(base::DataAllocator *allocator, std::uint32_t growthShift)
    : CopyIntStorage(allocator, growthShift) {}

CompressIntStorage::~CompressIntStorage() = default;

template <bool Delta>
std::uint32_t CompressIntStorage::storeTable(const std::int32_t *values, std::uint32_t n,
                                             std::uint32_t hash, std::uint32_t m) {
  const std::uint32_t f = widthCode(m);
  const bool isLong = n >= 2048;
  // Bits 0 to 2 hold the width code, bit 3 the long flag, bit 4 the difference flag, bits 5 to 15
  // a short length and the rest the hash. Ten plain values of 8 bits give 323 below the hash bits.
  // With the difference flag in the header, a plain entry cannot match one of differences.
  const std::uint32_t header = (hash & kHashBits) | (isLong ? 8 : n << 5) | f | (Delta ? 16 : 0);
  const std::uint32_t words = dataWords(n, f);
  const std::uint32_t width = 1u << f;
  for (std::uint32_t *e = table_.first(hash); e != nullptr; e = loadLink<std::uint32_t>(e)) {
    const std::uint32_t *h = e + kLinkWords;
    if (h[0] != header || (isLong && h[1] != n)) {
      continue;
    }
    const std::uint32_t *data = h + (isLong ? 2 : 1);
    bool same = true;
    if (f == 5) {
      for (std::uint32_t i = 0; same && i < n; ++i) {
        same = data[i] == valueAt<Delta>(values, i);
      }
    } else {
      for (std::uint32_t j = 0; same && j < words; ++j) {
        // The words are packed one at a time and compared as they are made, so a search needs no
        // buffer and stops at the first difference.
        same = data[j] == packedWord<Delta>(values, n, width, j);
      }
    }
    if (same) {
      // The shift leaves the two tag bits 0, the mark of a table handle. newEntry's limit of 30
      // bits ensures that no bit of the word number is lost.
      return static_cast<std::uint32_t>(allocator_->wordNumber(h) << 2);
    }
  }
  const std::uint64_t entryWords = std::uint64_t{words} + (isLong ? 2 : 1);
  if (entryWords > base::DataAllocator::kPoolWords) {
    throw std::length_error("vector too long for the state storage");
  }
  std::uint32_t number;
  std::uint32_t *h = newEntry(hash, static_cast<std::uint32_t>(entryWords), kTaggedLimit, number);
  h[0] = header;
  if (isLong) {
    h[1] = n;
  }
  std::uint32_t *data = h + (isLong ? 2 : 1);
  if (f == 5) {
    for (std::uint32_t i = 0; i < n; ++i) {
      data[i] = valueAt<Delta>(values, i);
    }
  } else {
    for (std::uint32_t j = 0; j < words; ++j) {
      data[j] = packedWord<Delta>(values, n, width, j);
    }
  }
  return number << 2;
}

std::uint32_t CompressIntStorage::store(const std::int32_t *values, std::uint32_t n,
                                        std::uint32_t hash) {
  if (n == 0) {
    return 0;
  }
  const std::uint32_t m = magnitudeOf<false>(values, n);
  // The inline form is tried first and depends on the values alone, so a vector that fits never
  // reaches the table and gets the same handle under any hash.
  if (const std::uint32_t handle = inlineHandle<false>(values, n, m); handle != 0) {
    return handle;
  }
  return storeTable<false>(values, n, hash, m);
}

std::uint32_t CompressIntStorage::storeLocations(const std::int32_t *indices, std::uint32_t n,
                                                 std::uint32_t hash) {
  // A single value is its own difference, so there is nothing to gain.
  if (n < 2) {
    return CompressIntStorage::store(indices, n, hash);
  }
  // Indices of successive processes grow, so their differences are often narrower.
  const std::uint32_t plain = magnitudeOf<false>(indices, n);
  const std::uint32_t delta = magnitudeOf<true>(indices, n);
  // Differences are used only where they need a smaller width class; a tie stays plain. Indices 3,
  // 6, 9, 12 need 8 bits, but their differences 3, 3, 3, 3 need 4 and fit in the handle. The first
  // index counts as a difference too, so a large one can keep the vector plain. The choice rests
  // on the values alone, so equal vectors take the same form.
  if (widthClass(delta) >= widthClass(plain)) {
    if (const std::uint32_t handle = inlineHandle<false>(indices, n, plain); handle != 0) {
      return handle;
    }
    return storeTable<false>(indices, n, hash, plain);
  }
  if (const std::uint32_t handle = inlineHandle<true>(indices, n, delta); handle != 0) {
    return handle;
  }
  return storeTable<true>(indices, n, hash, delta);
}

std::uint32_t CompressIntStorage::length(std::uint32_t handle) const {
  return compressedLength(handle, *allocator_);
}

std::uint32_t CompressIntStorage::decode(std::int32_t *out, std::uint32_t handle) const {
  std::uint32_t n = 0;
  visitCompressed(handle, *allocator_, [&](std::uint32_t i, std::int32_t v) {
    out[i] = v;
    // The length is the last index visited plus one, and stays 0 for the empty handle.
    n = i + 1;
    return true;
  });
  return n;
}

bool CompressIntStorage::equals(const std::int32_t *values, std::uint32_t n,
                                std::uint32_t handle) const {
  // The lengths must agree first, because the visit below reads `values` at every index of the
  // stored vector.
  if (compressedLength(handle, *allocator_) != n) {
    return false;
  }
  return visitCompressed(handle, *allocator_,
                         [&](std::uint32_t i, std::int32_t v) { return values[i] == v; });
}

std::uint32_t CompressIntStorage::decodeLocations(std::int32_t *out, std::uint32_t handle) const {
  // The handle or its header tells whether differences were stored, so locations need no decoder
  // of their own.
  return CompressIntStorage::decode(out, handle);
}

bool CompressIntStorage::equalsLocations(const std::int32_t *indices, std::uint32_t n,
                                         std::uint32_t handle) const {
  return CompressIntStorage::equals(indices, n, handle);
}

void CompressIntStorage::decodeLinks(LinkRecord **out, LinkRecord *records,
                                     std::uint32_t handle) const {
  visitCompressed(handle, *allocator_, [&](std::uint32_t, std::int32_t v) {
    for (LinkRecord *r = records + v; r != nullptr; r = r->next) {
      out[r->key] = r;
    }
    return true;
  });
}

// ---- Creation

base::ObjectRef<DiscreteStorage> createDiscreteStorage(base::DataAllocator *allocator,
                                                       std::uint32_t growthShift,
                                                       std::uint32_t type) {
  // Any type other than 1 gives the copying store. The two read handles differently, one as a bare
  // word number and the other with tag bits, so a handle is valid only for the kind of store that
  // made it.
  if (type == 1) {
    return base::ObjectRef<DiscreteStorage>(new CompressIntStorage(allocator, growthShift));
  }
  return base::ObjectRef<DiscreteStorage>(new CopyIntStorage(allocator, growthShift));
}

} // namespace storage
