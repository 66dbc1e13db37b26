#pragma once
#include <cstddef>
#include <cstdint>

namespace base {

/// 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24) of `length` bytes, words read
/// little-endian. Every caller hashes whole 32-bit words with seed 0; a trailing part of 1 to 3
/// bytes is mixed in as the classic algorithm does. Allocates nothing.
std::uint32_t murmurHash2(const void *data, std::size_t length, std::uint32_t seed);

} // namespace base
