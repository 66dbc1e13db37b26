#pragma once
#include <cstdint>

/// The one double-to-int conversion of the runtime model: truncation toward zero, and
/// -2147483648 for NaN and for values whose truncation lies outside the int32 range (a plain cast
/// would be undefined there).
inline std::int32_t doubleToInt32(double value) {
  // Both limits are exact doubles; NaN fails both comparisons.
  if (value > -2147483649.0 && value < 2147483648.0) {
    return static_cast<std::int32_t>(value);
  }
  return INT32_MIN;
}
