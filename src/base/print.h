#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace base {

/// Writes `bytes` readably: below 1000 as "<n>B"; otherwise divided by 1024 until at most 999
/// and written with one decimal and "kB", "MB", "GB" (then "TB", "PB", "EB"), e.g. 1536 as
/// "1.5kB" and 1048576 as "1.0MB". A decimal that rounds up to ten carries into the integer.
void printSize(std::ostream &out, std::uint64_t bytes);

/// The tail of `path` worth showing: its last two components (directory and file), or its last
/// three when the second-last component begins with `marker`; the whole path when it has fewer
/// components. Points into `path`.
const char *sourcePathTail(const char *path, const char *marker) noexcept;

// Debugging writers. Each has a twin for C stdio streams in "io/stdio_print.h", so that they can
// target standard error while standard output carries the protocol.

/// "(n)[ v0 v1 ... ]"
void printIntArray(std::ostream &out, const std::int32_t *values, std::size_t n);
/// "(n)[ v0 v1 ... ]" for doubles.
void printDoubleArray(std::ostream &out, const double *values, std::size_t n);
/// Both arrays on two lines, "[ ... ]", each value that differs from the other array in red.
void printIntArrayDiff(std::ostream &out, const std::int32_t *a, const std::int32_t *b,
                       std::size_t n);
/// "(words){ p q ... }" with the index of every set bit.
void printBitSet(std::ostream &out, const std::uint32_t *bits, std::size_t words);
/// An n x n matrix of bits (bit r*n + c in line r, column c) as lines of "0 "/"1 ", each line
/// flushed.
void printBitMatrix(std::ostream &out, const std::uint32_t *bits, std::size_t n);
/// The 32 bits of `word` from bit 0 to bit 31, alternate groups of four in blue.
void printBits(std::ostream &out, std::uint32_t word);
/// `printBits` of each word, separated by a space.
void printBitsArray(std::ostream &out, const std::uint32_t *words, std::size_t n);
/// `printBits` of `a` with every bit that differs from `b` in red.
void printBitsDiff(std::ostream &out, std::uint32_t a, std::uint32_t b);
/// The words of `a` (differences against `b`) on one line, the words of `b` (against `a`) on the
/// next.
void printBitsArrayDiff(std::ostream &out, const std::uint32_t *a, const std::uint32_t *b,
                        std::size_t n);

} // namespace base
