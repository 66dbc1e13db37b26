#pragma once
// Compact stored form of a zone: the words in which the passed lists keep millions of zones.
//
// Header word (word 0 of the form):
//   bits 0-15  dimension n
//   bit 16     values are 16-bit (else 32-bit)
//   bit 17     positions as index pairs (else bit matrix); only with bit 18
//   bit 18     minimal graph (else full copy of the matrix)
//   bits 19-20 pair index width code k: each index takes 4 << k bits
//   bit 21     the constraint count is in word 1 (count >= 1024)
//   bits 22-31 the constraint count (below 1024)
// Format code = bits 16-18: 0/1 full copy 32/16-bit (n*(n-1) off-diagonal values, row-major),
// 4/5 minimal graph with bit matrix, 6/7 minimal graph with index pairs (32/16-bit values);
// 2 and 3 are corrupt, and any operation that must tell the formats apart ends the process
// with exit status 2 on them. 16-bit values are packed two per word, the first in the low
// half (native little-endian order); 32766 stands for "no bound" in 16-bit full copies.
// The header n alone (n = 0 or 1) is the whole form of those dimensions; n | 0x60000 alone is
// the unconstrained zone of dimension n.

#include <cstdint>

#include "base/data_allocator.h"
#include "dbm/raw.h"

namespace dbm {

/// One word of a stored form; a stored zone is a sequence of them.
using compact_t = std::uint32_t;

/// 16-bit stand-in for `RAW_UNBOUNDED` in the 16-bit full copy.
constexpr std::int32_t RAW16_UNBOUNDED = 32766;

/// Allocation callbacks through which the writers take memory from the caller's allocator
/// (`base::allocateFromPool` with a `base::DataAllocator`, or the heap pair).
using base::AllocateWordsFn;
using base::ReleaseWordsFn;

// ---- Writers: each allocates reserved + size words once and returns the block; the form
// ---- starts `reserved` words into it. Matrices must be closed and non-empty.

/// Stores a closed matrix in its smallest form: the minimal graph (or a full copy when that is
/// smaller) when `minimal`, else a full copy; 16-bit values when `allow16` and every finite
/// entry fits. n < 3 always takes `writeSmallCompact`. `release` is not used.
std::uint32_t *writeCompact(const rawbound_t *matrix, std::uint32_t n, bool minimal, bool allow16,
                            void *allocator, AllocateWordsFn allocate, ReleaseWordsFn release,
                            std::uint32_t reserved);

/// Like `writeCompact` in minimal mode from a graph the caller analysed (`bits` is pruned in
/// place for n > 1).
std::uint32_t *writeCompactWithGraph(const rawbound_t *matrix, std::uint32_t n, std::uint32_t *bits,
                                     std::uint32_t count, bool allow16, void *allocator,
                                     AllocateWordsFn allocate, ReleaseWordsFn release,
                                     std::uint32_t reserved);

/// Dimensions 0 to 2: header alone, or a two-value full copy (16-bit when the values fit).
std::uint32_t *writeSmallCompact(const rawbound_t *matrix, std::uint32_t n, void *allocator,
                                 AllocateWordsFn allocate, std::uint32_t reserved);

/// Writes a (pruned) graph as the smallest of bit matrix, index pairs and full copy; ties go
/// to the full copy, then to the bit matrix.
std::uint32_t *writeSmallestMinimalForm(const rawbound_t *matrix, std::uint32_t n,
                                        const std::uint32_t *bits, std::uint32_t count, bool use16,
                                        void *allocator, AllocateWordsFn allocate,
                                        std::uint32_t reserved);

// ---- Readers. `scratch` matrices hold n*n entries.

/// Dimension stored in the header.
std::uint32_t compactDimension(const compact_t *form);

/// Size of the form in words (header included).
std::uint32_t compactSizeWords(const compact_t *form);

/// Kind number of the form: 0 header 1; 1 full 32-bit; 2 bit matrix 32-bit; 3 pairs 32-bit;
/// 4 full 16-bit; 5 bit matrix 16-bit; 6 pairs 16-bit; 7 corrupt.
std::uint32_t compactKind(const compact_t *form);

/// Writes the closed matrix of the stored zone into `out` (n*n entries) and returns n.
std::uint32_t decodeCompact(rawbound_t *out, const compact_t *form);

/// Writes the stored zone's full minimal graph (implied lower bounds restored) into `bits` and
/// returns its count; also decodes the matrix into `matrix` unless `decoded` says it is there.
std::uint32_t decodeCompactWithGraph(std::uint32_t *bits, const compact_t *form, bool decoded,
                                     rawbound_t *matrix);

/// True when the closed matrix of dimension n is the stored zone. Forms of another dimension
/// are rejected without reading their values.
bool equalsCompact(const rawbound_t *matrix, std::uint32_t n, const compact_t *form);

/// `equalsCompact` with the caller's (unpruned) graph of the matrix; for minimal forms the
/// graph is pruned in place and the pruned count written back.
bool equalsCompactWithGraph(const rawbound_t *matrix, std::uint32_t n, std::uint32_t *bits,
                            std::uint32_t &count, const compact_t *form);

/// Equality by decoding minimal forms into `scratch`; the dimension is not compared.
bool equalsCompactDecoded(const rawbound_t *matrix, std::uint32_t n, const compact_t *form,
                          rawbound_t *scratch);

/// Relation of the matrix (first) to the stored zone (second). Without scratch, only Subset or
/// Different (and Equal never) is found; with scratch the answer is exact.
Relation compareWithCompact(const rawbound_t *matrix, std::uint32_t n, const compact_t *form,
                            rawbound_t *scratch);

/// Like `compareWithCompact`, but answers Subset as soon as inclusion holds (never Equal).
Relation compareWithCompactLoose(const rawbound_t *matrix, std::uint32_t n, const compact_t *form,
                                 rawbound_t *scratch);

/// True when the stored zone contains the valuation where every clock is 0.
bool compactHasOrigin(const compact_t *form);

/// matrix := the smallest zone containing both the matrix and the stored zone (closed).
void convexUnionCompact(rawbound_t *matrix, std::uint32_t n, const compact_t *form,
                        rawbound_t *scratch);

} // namespace dbm
