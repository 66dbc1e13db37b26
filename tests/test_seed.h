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

/// Whether the address sanitizer is built in. Every check runs several times slower under it, so
/// the property tests take fewer cases there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

/// `plain` in an ordinary build, `sanitized` under the address sanitizer: how many cases a
/// property test takes, say.
constexpr int plainOrSanitized(int plain, int sanitized) { return kSanitized ? sanitized : plain; }

} // namespace karvel::test
