#pragma once
// Seeds of the property tests. Runs are repeatable: every test starts from its own fixed seed,
// and KARVEL_TEST_SEED replaces it to explore further or to replay a failure a test printed.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace karvel::test {

inline std::uint32_t seed(std::uint32_t fallback) {
  if (const char *s = std::getenv("KARVEL_TEST_SEED"))
    return static_cast<std::uint32_t>(std::stoull(s));
  return fallback;
}

} // namespace karvel::test
