/*
 * Encodes a zone's bound matrix into a compact word form, and decodes, compares or merges matrices
 * with such forms. The first word is a header holding the dimension and layout; the bounds follow,
 * either as all off-diagonal entries (full copy) or as a pruned minimal graph with its positions.
 * Writers estimate the sizes and allocate the block through the caller's callback, leaving
 * `reserved` words in front. Readers branch on the header, and `MinimalForm` gives them one way to
 * walk a graph. Comparisons work on the stored entries first and decode into the caller's scratch
 * matrix when those cannot settle the answer.
 */
#include "dbm/compact.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/int_array.h"
#include "dbm/mingraph.h"
#include "dbm/scratch.h"

namespace dbm {
namespace {

// Header layout: bits 0-15 hold the dimension, 16 to 18 the format flags, 19-20 the pair index
// width code, 21 tells that the count has its own word, and 22-31 hold the count otherwise.
// Writers and readers share these positions, so a change to one must reach both.
constexpr std::uint32_t kBit16 = 1u << 16;
constexpr std::uint32_t kBitPairs = 1u << 17;
constexpr std::uint32_t kBitMinimal = 1u << 18;
constexpr std::uint32_t kBitCountWord = 1u << 21;
// The pair and minimal flags with a count of 0. ORed with the dimension, this one word is the
// whole form of a zone without constraints.
constexpr std::uint32_t kUnconstrainedForm = 0x60000;
// The count field has the ten bits 22-31, so 1023 is the largest count it can hold; from 1024 on,
// the count moves to a second word.
constexpr std::uint32_t kMaxHeaderCount = 1024;
// A magnitude mask below this limit means each finite raw value lies in -32766..32765. It then
// fits a signed halfword, and 32766 and 32767 are never taken by a finite bound.
constexpr std::uint32_t kFit16Below = 32766;

inline std::uint32_t formatCode(std::uint32_t header) { return (header >> 16) & 7; }
// Codes 2 and 3 have the pair flag without the minimal flag. A full copy stores no positions, so
// that combination has no meaning.
inline bool isCorrupt(std::uint32_t header) {
  const std::uint32_t code = formatCode(header);
  return code == 2 || code == 3;
}

/// A stored form that the writers cannot have produced: nothing sensible can follow, so the
/// process stops with the exit status reserved for this.
[[noreturn]] void corruptForm(const char *operation) {
  std::fprintf(stderr, "\33[1;31mKARVEL 4.1.19 fatal error: invalid encoded DBM to %s\33[0;0m\n",
               operation);
  std::exit(2);
}

// Two values share a word, the even one in the low half: p = 5 is the high half of word 2. The
// cast to a signed 16-bit type restores the sign of negative bounds.
inline rawbound_t get16(const compact_t *words, std::uint32_t p) {
  return static_cast<std::int16_t>(words[p >> 1] >> ((p & 1) * 16));
}

// Values must be written in ascending p. An even p overwrites the whole word, which may hold
// uninitialized memory, and the odd p after it ORs into the cleared high half; in the reverse
// order the odd value would be lost.
inline void put16(compact_t *words, std::uint32_t p, rawbound_t v) {
  const std::uint32_t half = static_cast<std::uint16_t>(v);
  if ((p & 1) == 0)
    words[p >> 1] = half; // also clears the high half (padding of an odd count)
  else
    words[p >> 1] |= half << 16;
}

/// Full-copy value p, with the 16-bit stand-in for "no bound" mapped back.
inline rawbound_t fullValue(const compact_t *values, std::uint32_t p, bool use16) {
  if (!use16)
    return static_cast<rawbound_t>(values[p]);
  const rawbound_t v = get16(values, p);
  return v == RAW16_UNBOUNDED ? RAW_UNBOUNDED : v;
}

// Indices run from 0 to n - 1, so 4 bits are enough up to n = 16 and 8 bits up to n = 256. Larger
// dimensions take 16 bits, the width of the header's dimension field.
inline std::uint32_t pairIndexCode(std::uint32_t n) { return n <= 16 ? 0 : n <= 256 ? 1 : 2; }

/// The parsed header of a minimal-graph form.
struct MinimalForm {
  std::uint32_t n;
  std::uint32_t count;
  bool use16;
  bool pairs;
  std::uint32_t k;
  const compact_t *values;
  const compact_t *positions; // bit matrix or pairs

  // The pointers refer into `form` itself, so the form must outlive this object. An odd number of
  // 16-bit values is rounded up to a whole word before the positions start: 3 values take 2 words.
  explicit MinimalForm(const compact_t *form) {
    const std::uint32_t h = form[0];
    n = h & 0xffff;
    use16 = (h & kBit16) != 0;
    pairs = (h & kBitPairs) != 0;
    k = (h >> 19) & 3;
    const bool countWord = (h & kBitCountWord) != 0;
    count = countWord ? form[1] : h >> 22;
    values = form + 1 + (countWord ? 1 : 0);
    positions = values + (use16 ? (count + 1) / 2 : count);
  }

  rawbound_t value(std::uint32_t p) const {
    return use16 ? get16(values, p) : static_cast<rawbound_t>(values[p]);
  }

  /// Calls f(matrix index, value) for each stored entry in order until f returns false.
  template <class F> void forEach(F f) const {
    if (pairs) {
      // A pair takes 8, 16 or 32 bits. Each width divides 32, so a pair never straddles two words
      // and one shift extracts it.
      const std::uint32_t idxBits = 4u << k;
      const std::uint32_t pairBits = 2 * idxBits;
      const std::uint32_t idxMask = (1u << idxBits) - 1; // idxBits <= 16
      for (std::uint32_t p = 0; p < count; ++p) {
        const std::uint32_t bit = p * pairBits;
        const std::uint32_t pair = positions[bit >> 5] >> (bit & 31);
        const std::uint32_t i = pair & idxMask, j = (pair >> idxBits) & idxMask;
        if (!f(i * n + j, value(p)))
          return;
      }
    } else {
      // The position of a value is implied by the order of set bits, lowest first, so p advances
      // once per bit. The test for a nonzero word also protects `__builtin_ctz`, which is
      // undefined for 0.
      std::uint32_t p = 0;
      for (std::uint32_t w = 0; p < count; ++w) {
        std::uint32_t word = positions[w];
        while (word != 0 && p < count) {
          const std::uint32_t index = (w << 5) + static_cast<std::uint32_t>(__builtin_ctz(word));
          word &= word - 1;
          if (!f(index, value(p++)))
            return;
        }
      }
    }
  }
};

inline std::uint32_t *allocateForm(void *allocator, AllocateWordsFn allocate,
                                   std::uint32_t reserved, std::uint32_t words) {
  return allocate(reserved + words, allocator);
}

// The diagonal is left out, which leaves n * (n - 1) values. That product is always even, so
// 16-bit values fill whole words: n = 3 gives 6 values, hence 4 words with 16 bits and 7 with 32.
std::uint32_t fullSizeWords(std::uint32_t n, bool use16) {
  return use16 ? 1 + n * (n - 1) / 2 : 1 + n * (n - 1);
}

// Returns the start of the allocated block, not of the form, which begins `reserved` words later.
// The reserved words are left unwritten for the caller. Values go out row by row, and the readers
// rely on that order to find each entry.
std::uint32_t *writeFullCopy(const rawbound_t *m, std::uint32_t n, bool use16, void *allocator,
                             AllocateWordsFn allocate, std::uint32_t reserved) {
  std::uint32_t *block = allocateForm(allocator, allocate, reserved, fullSizeWords(n, use16));
  compact_t *form = block + reserved;
  form[0] = n | (use16 ? kBit16 : 0);
  compact_t *values = form + 1;
  std::uint32_t p = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j)
        continue;
      const rawbound_t v = m[i * n + j];
      if (use16)
        put16(values, p, v == RAW_UNBOUNDED ? RAW16_UNBOUNDED : v);
      else
        values[p] = static_cast<compact_t>(v);
      ++p;
    }
  return block;
}

/// Relation of the matrix to a full copy, by the rule of `compareMatrices` over the stored
/// off-diagonal entries.
Relation compareWithFullCopy(const rawbound_t *m, std::uint32_t n, const compact_t *values,
                             bool use16) {
  // The first difference fixes the direction, and a later one the other way ends the scan. Smaller
  // raw values are tighter, so a tighter stored entry makes the matrix the larger zone (Superset).
  enum { kSame, kStoredTighter, kMatrixTighter } state = kSame;
  std::uint32_t p = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j)
        continue;
      const rawbound_t a = m[i * n + j], b = fullValue(values, p++, use16);
      if (state == kSame) {
        if (a != b)
          state = b < a ? kStoredTighter : kMatrixTighter;
      } else if (state == kStoredTighter ? a < b : b < a) {
        return Relation::Different;
      }
    }
  return state == kSame            ? Relation::Equal
         : state == kStoredTighter ? Relation::Superset
                                   : Relation::Subset;
}

// True when the stored zone includes the matrix: no matrix entry may be looser than its stored
// counterpart. Equal zones pass too.
bool fullCopyIncludes(const rawbound_t *m, std::uint32_t n, const compact_t *values, bool use16) {
  std::uint32_t p = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j)
        continue;
      if (m[i * n + j] > fullValue(values, p++, use16))
        return false;
    }
  return true;
}

bool fullCopyEquals(const rawbound_t *m, std::uint32_t n, const compact_t *values, bool use16) {
  std::uint32_t p = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j)
        continue;
      if (m[i * n + j] != fullValue(values, p++, use16))
        return false;
    }
  return true;
}

/// Equality of a matrix with a minimal form, given the matrix's pruned graph.
bool minimalEquals(const rawbound_t *m, std::uint32_t n, const std::uint32_t *bits,
                   std::uint32_t count, const compact_t *form) {
  // A stored unconstrained form has no entries to match, so the matrix is tested directly.
  const MinimalForm f(form);
  if (f.count == 0 && f.pairs)
    return isUnconstrained(m, n);
  if (count != f.count)
    return false;
  // With equal counts, finding each stored position in the matrix's graph with the same value
  // means that both graphs have the same entries. For the bit matrix layout, the `memcmp` below
  // compares the positions directly.
  bool equal = true;
  f.forEach([&](std::uint32_t index, rawbound_t v) {
    equal = m[index] == v && ((bits[index >> 5] >> (index & 31)) & 1u);
    return equal;
  });
  if (!equal)
    return false;
  if (!f.pairs)
    return std::memcmp(bits, f.positions, graphWords(n) * sizeof(std::uint32_t)) == 0;
  return true;
}

/// Walks a minimal form against a matrix: Different as soon as a stored bound is tighter than
/// the matrix entry, else Subset; `looser` tells whether some stored bound was looser before.
Relation walkMinimal(const rawbound_t *m, const MinimalForm &f, bool &looser) {
  Relation answer = Relation::Subset;
  looser = false;
  f.forEach([&](std::uint32_t index, rawbound_t v) {
    if (v < m[index]) {
      answer = Relation::Different;
      return false;
    }
    if (m[index] < v)
      looser = true;
    return true;
  });
  return answer;
}

// Without scratch the answer is just Subset or Different, with Subset also covering equality.
// `loose` likewise accepts Subset for equal zones but, given scratch, still tells Superset from
// Different. The minimal branch relies on the matrix being closed: if it respects the stored
// bounds, it respects the bounds derived from them.
Relation compareImpl(const rawbound_t *m, std::uint32_t n, const compact_t *form,
                     rawbound_t *scratch, bool loose) {
  const std::uint32_t h = form[0];
  if (h == 1 || (h & 0xffff) != n) {
    if (h == 1 && n == 1 && m[0] == RAW_WEAK_ZERO)
      return scratch != nullptr && !loose ? Relation::Equal : Relation::Subset;
    return Relation::Different;
  }
  if (isCorrupt(h))
    corruptForm("compute relation with");
  if ((h & kBitMinimal) == 0) {
    const bool use16 = (h & kBit16) != 0;
    if (loose && fullCopyIncludes(m, n, form + 1, use16))
      return Relation::Subset;
    if (scratch != nullptr)
      return compareWithFullCopy(m, n, form + 1, use16);
    return fullCopyIncludes(m, n, form + 1, use16) ? Relation::Subset : Relation::Different;
  }
  // The unconstrained form (count 0) walks nothing: Subset with nothing noted.
  const MinimalForm f(form);
  if (scratch == nullptr || loose) {
    bool looser = false;
    const Relation walked = walkMinimal(m, f, looser);
    // The walk stops at the first tighter stored bound. If a looser one came before it, neither
    // zone includes the other. Otherwise Superset is still possible, and the decoded comparison
    // decides; a looser bound after the stop costs a decode but cannot change the result.
    if (scratch == nullptr || looser || walked == Relation::Subset)
      return walked;
    decodeCompact(scratch, form);
    return compareMatrices(m, scratch, n);
  }
  // The stored entries are entries of the closed stored zone: one tighter than the matrix's
  // rules out Subset and Equal, one looser rules out Superset and Equal. Only what the graph
  // alone cannot tell (Equal against Subset, Superset against Different) needs the decoded zone.
  bool tighter = false, looser = false;
  f.forEach([&](std::uint32_t index, rawbound_t v) {
    tighter = tighter || v < m[index];
    looser = looser || m[index] < v;
    return !(tighter && looser);
  });
  if (tighter && looser)
    return Relation::Different;
  // No stored bound is tighter and at least one is looser, so the matrix is strictly inside. For
  // example, stored "<= 5" is raw 11 and a matrix entry "<= 3" is raw 7.
  if (looser)
    return Relation::Subset;
  decodeCompact(scratch, form);
  return compareMatrices(m, scratch, n);
}

} // namespace

// ---- Writers

std::uint32_t *writeSmallCompact(const rawbound_t *m, std::uint32_t n, void *allocator,
                                 AllocateWordsFn allocate, std::uint32_t reserved) {
  // Dimensions 0 and 1 carry no bounds, so the dimension itself is the whole form.
  if (n < 2) {
    std::uint32_t *block = allocateForm(allocator, allocate, reserved, 1);
    block[reserved] = n;
    return block;
  }
  const rawbound_t a = m[1], b = m[2];
  if (a == RAW_WEAK_ZERO && b == RAW_UNBOUNDED) {
    std::uint32_t *block = allocateForm(allocator, allocate, reserved, 1);
    block[reserved] = kUnconstrainedForm | 2;
    return block;
  }
  std::uint32_t mask = 0;
  for (rawbound_t v : {a, b})
    if (v != RAW_UNBOUNDED)
      mask |= static_cast<std::uint32_t>(v ^ (v >> 31));
  return writeFullCopy(m, 2, mask < kFit16Below, allocator, allocate, reserved);
}

// Computes the size of the bit matrix, pair list and full copy layouts and writes the smallest.
// `bits` must be the pruned graph of `m` with exactly `count` set bits. For n = 10 with 3 values
// of 16 bits, pairs need 1 + 2 + 1 = 4 words and the full copy 46, while a bit matrix needs at
// least 4 words for its 100 positions alone.
std::uint32_t *writeSmallestMinimalForm(const rawbound_t *m, std::uint32_t n,
                                        const std::uint32_t *bits, std::uint32_t count, bool use16,
                                        void *allocator, AllocateWordsFn allocate,
                                        std::uint32_t reserved) {
  const std::uint32_t headerWords = count < kMaxHeaderCount ? 1 : 2;
  const std::uint32_t valueWords = use16 ? (count + 1) / 2 : count;
  const std::uint32_t k = pairIndexCode(n);
  const std::uint32_t pairBits = 8u << k;
  const std::uint32_t fullWords = fullSizeWords(n, use16);
  const std::uint32_t bitWords = headerWords + valueWords + graphWords(n);
  // The product is taken in 64 bits because 2^27 entries of 32 bits each would already wrap a
  // 32-bit result to 0.
  const std::uint32_t pairWords =
      headerWords + valueWords +
      static_cast<std::uint32_t>((std::uint64_t{count} * pairBits + 31) / 32);

  // On a tie the bit matrix is preferred to pairs, and the full copy to either of the others.
  bool pairs;
  if (bitWords < fullWords) {
    pairs = bitWords > pairWords;
  } else {
    if (fullWords <= pairWords)
      return writeFullCopy(m, n, use16, allocator, allocate, reserved);
    pairs = true;
  }

  const std::uint32_t size = pairs ? pairWords : bitWords;
  std::uint32_t *block = allocateForm(allocator, allocate, reserved, size);
  compact_t *form = block + reserved;
  std::uint32_t header = n | kBitMinimal | (use16 ? kBit16 : 0);
  if (pairs)
    header |= kBitPairs | (k << 19);
  if (headerWords == 2) {
    header |= kBitCountWord;
    form[1] = count;
  } else {
    header |= count << 22;
  }
  form[0] = header;
  compact_t *values = form + headerWords;
  compact_t *positions = values + valueWords;
  // Pairs are ORed in below, so their words must start at zero.
  if (pairs)
    std::memset(positions, 0, (size - headerWords - valueWords) * sizeof(compact_t));
  else
    std::memcpy(positions, bits, graphWords(n) * sizeof(compact_t));

  // The graph is walked in the same order as in `MinimalForm::forEach`, which keeps value p and
  // position p together.
  std::uint32_t p = 0;
  for (std::uint32_t w = 0; p < count; ++w) {
    std::uint32_t word = bits[w];
    while (word != 0 && p < count) {
      const std::uint32_t index = (w << 5) + static_cast<std::uint32_t>(__builtin_ctz(word));
      word &= word - 1;
      if (use16)
        put16(values, p, m[index]);
      else
        values[p] = static_cast<compact_t>(m[index]);
      if (pairs) {
        // Row in the low half, column in the high half. With n = 10, index 23 is row 2, column 3,
        // and is stored as 0x32.
        const std::uint32_t pair = (index / n) | ((index % n) << (pairBits / 2));
        const std::uint32_t bit = p * pairBits;
        positions[bit >> 5] |= pair << (bit & 31);
      }
      ++p;
    }
  }
  return block;
}

// For callers that already have the minimal graph. Pruning modifies their `bits`, so afterwards
// these no longer describe the full graph.
std::uint32_t *writeCompactWithGraph(const rawbound_t *m, std::uint32_t n, std::uint32_t *bits,
                                     std::uint32_t count, bool allow16, void *allocator,
                                     AllocateWordsFn allocate, ReleaseWordsFn /*release*/,
                                     std::uint32_t reserved) {
  if (n > 1)
    count = pruneNonNegativeBounds(m, n, bits, count);
  if (count == 0) {
    std::uint32_t *block = allocateForm(allocator, allocate, reserved, 1);
    block[reserved] = kUnconstrainedForm | n;
    return block;
  }
  if (n < 3)
    return writeSmallCompact(m, n, allocator, allocate, reserved);
  const bool use16 = allow16 && boundMagnitudeMask(m, n) < kFit16Below;
  return writeSmallestMinimalForm(m, n, bits, count, use16, allocator, allocate, reserved);
}

// Below dimension 3, `minimal` and `allow16` have no influence. Otherwise a minimal request may
// still yield a full copy when that is the shortest layout, so callers must read the format from
// the header.
std::uint32_t *writeCompact(const rawbound_t *m, std::uint32_t n, bool minimal, bool allow16,
                            void *allocator, AllocateWordsFn allocate, ReleaseWordsFn /*release*/,
                            std::uint32_t reserved) {
  if (n < 3)
    return writeSmallCompact(m, n, allocator, allocate, reserved);
  if (!minimal) {
    const bool use16 = allow16 && boundMagnitudeMask(m, n) < kFit16Below;
    return writeFullCopy(m, n, use16, allocator, allocate, reserved);
  }
  ScratchWords<256> bits(graphWords(n));
  std::uint32_t count = analyzeMinimalGraph(m, n, bits.data());
  count = pruneNonNegativeBounds(m, n, bits.data(), count);
  if (count == 0) {
    std::uint32_t *block = allocateForm(allocator, allocate, reserved, 1);
    block[reserved] = kUnconstrainedForm | n;
    return block;
  }
  const bool use16 = allow16 && boundMagnitudeMask(m, n) < kFit16Below;
  return writeSmallestMinimalForm(m, n, bits.data(), count, use16, allocator, allocate, reserved);
}

// ---- Readers

std::uint32_t compactDimension(const compact_t *form) { return form[0] & 0xffff; }

// Recomputes the length from the header with the writers' formulas, without the reserved words in
// front. The two must stay in step, or copying a form by this size would cut it short or run past
// its end.
std::uint32_t compactSizeWords(const compact_t *form) {
  const std::uint32_t h = form[0];
  const std::uint32_t n = h & 0xffff;
  if ((h & kBitMinimal) == 0)
    return fullSizeWords(n, (h & kBit16) != 0);
  const MinimalForm f(form);
  const std::uint32_t head = static_cast<std::uint32_t>(f.values - form);
  const std::uint32_t values = f.use16 ? (f.count + 1) / 2 : f.count;
  if (!f.pairs)
    return head + values + graphWords(n);
  return head + values +
         static_cast<std::uint32_t>((std::uint64_t{f.count} * (8u << f.k) + 31) / 32);
}

// The table is indexed by the format code: 0 and 1 are full copies, 4 and 5 bit matrices, 6 and 7
// pair lists, with the odd code of each couple using 16-bit values. The invalid codes 2 and 3 both
// map to 7.
std::uint32_t compactKind(const compact_t *form) {
  static constexpr std::uint32_t kKinds[8] = {1, 4, 7, 7, 2, 5, 3, 6};
  return form[0] == 1 ? 0 : kKinds[formatCode(form[0])];
}

// Returns the dimension. `out` needs room for n * n entries, and for one entry even when the
// dimension is 0, since the diagonal value is written regardless.
std::uint32_t decodeCompact(rawbound_t *out, const compact_t *form) {
  const std::uint32_t h = form[0];
  if (h <= 1) {
    out[0] = RAW_WEAK_ZERO;
    return h;
  }
  if (isCorrupt(h))
    corruptForm("read");
  const std::uint32_t n = h & 0xffff;
  if ((h & kBitMinimal) == 0) {
    const bool use16 = (h & kBit16) != 0;
    std::uint32_t p = 0;
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t j = 0; j < n; ++j)
        out[i * n + j] = i == j ? RAW_WEAK_ZERO : fullValue(form + 1, p++, use16);
    return n;
  }
  initUnconstrained(out, n);
  const MinimalForm f(form);
  if (f.count == 0)
    return n;
  // Closing needs just the clocks that can be an intermediate step. A path through clock k other
  // than 0 leaves by a stored entry in row k, and a path through 0 arrives by a stored entry in
  // column 0, so both ends of each entry outside row 0 are marked. Entries in row 0 alone are
  // lower bounds and derive nothing new.
  const std::uint32_t words = (n + 31) / 32;
  ScratchWords<8> pivots(words);
  std::memset(pivots.data(), 0, words * sizeof(std::uint32_t));
  bool anyPivot = false;
  f.forEach([&](std::uint32_t index, rawbound_t v) {
    out[index] = v;
    const std::uint32_t i = index / n, j = index % n;
    if (i != 0) {
      pivots.data()[i >> 5] |= 1u << (i & 31);
      pivots.data()[j >> 5] |= 1u << (j & 31);
      anyPivot = true;
    }
    return true;
  });
  if (anyPivot)
    closeMatrixPivots(out, n, pivots.data());
  return n;
}

// Returns the number of graph entries, with the implied lower bounds that the writers pruned put
// back. With `decoded` set, `matrix` must already hold this form's zone, since it is read and not
// filled.
std::uint32_t decodeCompactWithGraph(std::uint32_t *bits, const compact_t *form, bool decoded,
                                     rawbound_t *matrix) {
  const std::uint32_t h = form[0];
  if (h <= 1) {
    bits[0] = 0;
    if (!decoded)
      matrix[0] = RAW_WEAK_ZERO;
    return 0;
  }
  if (isCorrupt(h))
    corruptForm("read");
  const std::uint32_t n = h & 0xffff;
  if ((h & kBitMinimal) == 0) {
    if (!decoded)
      decodeCompact(matrix, form);
    // A full copy records no graph, so it has to be worked out from the matrix.
    return analyzeMinimalGraph(matrix, n, bits);
  }
  const MinimalForm f(form);
  std::uint32_t count = f.count;
  if (f.pairs) {
    std::memset(bits, 0, graphWords(n) * sizeof(std::uint32_t));
    if (count == 0) {
      // The graph of the unconstrained zone is the lower bounds x >= 0 of the clocks, at row 0,
      // columns 1 to n - 1. Their matrix indices are simply 1 to n - 1.
      for (std::uint32_t i = 1; i < n; ++i)
        bits[i >> 5] |= 1u << (i & 31);
      count = n - 1;
    } else {
      f.forEach([&](std::uint32_t index, rawbound_t) {
        bits[index >> 5] |= 1u << (index & 31);
        return true;
      });
    }
  } else {
    std::memcpy(bits, f.positions, graphWords(n) * sizeof(std::uint32_t));
  }
  if (!decoded) {
    initUnconstrained(matrix, n);
    f.forEach([&](std::uint32_t index, rawbound_t v) {
      matrix[index] = v;
      return true;
    });
    closeMatrix(matrix, n);
  }
  return restoreImpliedLowerBounds(bits, matrix, n, count);
}

bool equalsCompact(const rawbound_t *m, std::uint32_t n, const compact_t *form) {
  const std::uint32_t h = form[0];
  if (h == 1)
    return n == 1 && m[0] == RAW_WEAK_ZERO;
  if ((h & 0xffff) != n)
    return false;
  if (isCorrupt(h))
    corruptForm("compare with");
  if ((h & kBitMinimal) == 0)
    return fullCopyEquals(m, n, form + 1, (h & kBit16) != 0);
  // Stored graphs were pruned before writing, so the matrix's graph must be pruned the same way
  // before the two can be compared.
  ScratchWords<256> bits(graphWords(n));
  std::uint32_t count = analyzeMinimalGraph(m, n, bits.data());
  count = pruneNonNegativeBounds(m, n, bits.data(), count);
  return minimalEquals(m, n, bits.data(), count, form);
}

// Skips the graph analysis by using the caller's graph. When the form is minimal, `bits` and
// `count` come back pruned, whatever the result; the earlier returns leave them untouched.
bool equalsCompactWithGraph(const rawbound_t *m, std::uint32_t n, std::uint32_t *bits,
                            std::uint32_t &count, const compact_t *form) {
  const std::uint32_t h = form[0];
  if (h == 1)
    return n == 1 && m[0] == RAW_WEAK_ZERO;
  if ((h & 0xffff) != n)
    return false;
  if (isCorrupt(h))
    corruptForm("compare with");
  if ((h & kBitMinimal) == 0)
    return fullCopyEquals(m, n, form + 1, (h & kBit16) != 0);
  count = pruneNonNegativeBounds(m, n, bits, count);
  return minimalEquals(m, n, bits, count, form);
}

// Decodes instead of analyzing the matrix's graph. The dimension is not checked here: the form
// must have dimension n, and `scratch` needs n * n entries for minimal forms.
bool equalsCompactDecoded(const rawbound_t *m, std::uint32_t n, const compact_t *form,
                          rawbound_t *scratch) {
  const std::uint32_t h = form[0];
  if ((h & kBitMinimal) == 0)
    return fullCopyEquals(m, n, form + 1, (h & kBit16) != 0);
  decodeCompact(scratch, form);
  return base::equalInts(m, scratch, std::size_t{n} * n);
}

Relation compareWithCompact(const rawbound_t *m, std::uint32_t n, const compact_t *form,
                            rawbound_t *scratch) {
  return compareImpl(m, n, form, scratch, false);
}

// For callers that need inclusion but not the distinction between Equal and Subset, which often
// saves the decode.
Relation compareWithCompactLoose(const rawbound_t *m, std::uint32_t n, const compact_t *form,
                                 rawbound_t *scratch) {
  return compareImpl(m, n, form, scratch, true);
}

// The origin sets all clocks to 0, so each difference is 0 and each bound must be at least "<= 0",
// raw 1. Raw 0 ("< 0") and negative values exclude it.
bool compactHasOrigin(const compact_t *form) {
  const std::uint32_t h = form[0];
  if (h <= 1)
    return false;
  if (isCorrupt(h))
    corruptForm("test");
  const std::uint32_t n = h & 0xffff;
  if ((h & kBitMinimal) == 0) {
    const bool use16 = (h & kBit16) != 0;
    // These n values are row 0 without its diagonal and the entry at row 1, column 0. In a closed
    // zone of nonnegative clocks, lower bounds that admit 0 imply that the remaining entries do
    // too.
    for (std::uint32_t p = 0; p < n; ++p)
      if (fullValue(form + 1, p, use16) <= 0)
        return false;
    return true;
  }
  const MinimalForm f(form);
  // Testing the stored entries is enough: a derived bound is a sum of them, and sums of raw values
  // of at least 1 stay at least 1, as 1 + 1 - 1 = 1.
  for (std::uint32_t p = 0; p < f.count; ++p)
    if (f.value(p) <= 0)
      return false;
  return true;
}

// Widens `m` in place to the smallest zone containing both operands. The form must have dimension
// n; `scratch` is used when a constrained minimal form has to be decoded.
void convexUnionCompact(rawbound_t *m, std::uint32_t n, const compact_t *form,
                        rawbound_t *scratch) {
  if (n < 2)
    return;
  const std::uint32_t h = form[0];
  if ((h & kBitMinimal) != 0) {
    const MinimalForm f(form);
    if (f.count == 0) {
      initUnconstrained(m, n);
      return;
    }
    decodeCompact(scratch, form);
    convexUnionMatrix(m, scratch, n);
    return;
  }
  // A full copy is merged without decoding by keeping the looser bound of each entry. The
  // entrywise maximum of two closed matrices is closed again, so no closing step follows.
  const bool use16 = (h & kBit16) != 0;
  std::uint32_t p = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j)
        continue;
      const rawbound_t v = fullValue(form + 1, p++, use16);
      if (v > m[i * n + j])
        m[i * n + j] = v;
    }
}

} // namespace dbm
