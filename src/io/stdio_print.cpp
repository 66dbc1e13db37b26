/*
 * Lets the stream writers print to a C stdio stream. Each function wraps its arguments in a lambda
 * and passes it to `onFile`, which builds a temporary output stream over the `FILE`, runs the
 * lambda on it and flushes on return. The lambda's `s` is a `std::ostream`, so the call inside
 * picks the stream overload and does not recurse.
 */
#include "io/stdio_print.h"

#include <ostream>

#include "base/print.h"
#include "io/file_stream_buffer.h"

namespace base {

namespace {
/// Runs one stream writer on a C stdio stream; the buffer's destruction flushes it.
template <typename Writer> void onFile(std::FILE *file, Writer write) {
  // Declared before `out`, so it is destroyed after the stream that points to it.
  io::FileStreamBuffer buffer(file);
  std::ostream out(&buffer);
  // Runs before `onFile` returns, so the lambdas may capture their caller's parameters by
  // reference.
  write(out);
}
} // namespace

void printSize(std::FILE *out, std::uint64_t bytes) {
  onFile(out, [&](std::ostream &s) { printSize(s, bytes); });
}
void printIntArray(std::FILE *out, const std::int32_t *values, std::size_t n) {
  onFile(out, [&](std::ostream &s) { printIntArray(s, values, n); });
}
void printDoubleArray(std::FILE *out, const double *values, std::size_t n) {
  onFile(out, [&](std::ostream &s) { printDoubleArray(s, values, n); });
}
void printIntArrayDiff(std::FILE *out, const std::int32_t *a, const std::int32_t *b,
                       std::size_t n) {
  onFile(out, [&](std::ostream &s) { printIntArrayDiff(s, a, b, n); });
}
void printBitSet(std::FILE *out, const std::uint32_t *bits, std::size_t words) {
  onFile(out, [&](std::ostream &s) { printBitSet(s, bits, words); });
}
void printBitMatrix(std::FILE *out, const std::uint32_t *bits, std::size_t n) {
  onFile(out, [&](std::ostream &s) { printBitMatrix(s, bits, n); });
}
void printBits(std::FILE *out, std::uint32_t word) {
  onFile(out, [&](std::ostream &s) { printBits(s, word); });
}
void printBitsArray(std::FILE *out, const std::uint32_t *words, std::size_t n) {
  onFile(out, [&](std::ostream &s) { printBitsArray(s, words, n); });
}
void printBitsDiff(std::FILE *out, std::uint32_t a, std::uint32_t b) {
  onFile(out, [&](std::ostream &s) { printBitsDiff(s, a, b); });
}
void printBitsArrayDiff(std::FILE *out, const std::uint32_t *a, const std::uint32_t *b,
                        std::size_t n) {
  onFile(out, [&](std::ostream &s) { printBitsArrayDiff(s, a, b, n); });
}

} // namespace base
