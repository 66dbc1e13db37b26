#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

/// The debugging writers of "base/print.h" for C stdio streams (for example stderr, since stdout
/// carries the protocol). Each writes through an io::FileStreamBuffer and flushes the stream at
/// the end.
namespace base {

void printSize(std::FILE *out, std::uint64_t bytes);
void printIntArray(std::FILE *out, const std::int32_t *values, std::size_t n);
void printDoubleArray(std::FILE *out, const double *values, std::size_t n);
void printIntArrayDiff(std::FILE *out, const std::int32_t *a, const std::int32_t *b, std::size_t n);
void printBitSet(std::FILE *out, const std::uint32_t *bits, std::size_t words);
void printBitMatrix(std::FILE *out, const std::uint32_t *bits, std::size_t n);
void printBits(std::FILE *out, std::uint32_t word);
void printBitsArray(std::FILE *out, const std::uint32_t *words, std::size_t n);
void printBitsDiff(std::FILE *out, std::uint32_t a, std::uint32_t b);
void printBitsArrayDiff(std::FILE *out, const std::uint32_t *a, const std::uint32_t *b,
                        std::size_t n);

} // namespace base
