#pragma once
// 32-bit integer arithmetic as the bytecode defines it: sums, differences and products wrap
// around modulo 2^32 instead of overflowing. The interpreter, the constant folder and the symbol
// table's offsets all compute through these, so folded code gives what running it would.

#include <cstdint>

namespace bytecode {

constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

} // namespace bytecode
