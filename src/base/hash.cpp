#include "base/hash.h"

#include <cstring>

namespace base {

std::uint32_t murmurHash2(const void *data, std::size_t length, std::uint32_t seed) {
  constexpr std::uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const auto *bytes = static_cast<const unsigned char *>(data);
  // The length enters the hash as a 32-bit value, as it always has.
  std::uint32_t h = seed ^ static_cast<std::uint32_t>(length);

  std::size_t rest = length;
  while (rest >= 4) {
    std::uint32_t w;
    std::memcpy(&w, bytes, 4); // unaligned-safe; the machine is little-endian
    w *= m;
    w ^= w >> r;
    w *= m;
    h = (h * m) ^ w;
    bytes += 4;
    rest -= 4;
  }
  switch (rest) {
  case 3:
    h ^= static_cast<std::uint32_t>(bytes[2]) << 16;
    [[fallthrough]];
  case 2:
    h ^= static_cast<std::uint32_t>(bytes[1]) << 8;
    [[fallthrough]];
  case 1:
    h ^= bytes[0];
    h *= m;
    break;
  default:
    break;
  }

  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

} // namespace base
