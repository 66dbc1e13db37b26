#pragma once
#include <cstdint>
#include <memory>

namespace base {

/// A Mersenne Twister (MT19937) engine of its own, seeded from one process-wide seed counter:
/// generators created one after another get consecutive seeds, so a whole run repeats from the
/// counter's start value. Every draw consumes exactly one 32-bit engine output r; u below is
/// r * 2^-32 (exact, in [0, 1)). Single-threaded.
class RandomGenerator {
public:
  /// Seeds the engine with the counter's current value, then increments the counter.
  RandomGenerator();
  RandomGenerator(const RandomGenerator &) = delete;
  RandomGenerator &operator=(const RandomGenerator &) = delete;
  ~RandomGenerator();

  /// Sets the seed counter (42 until start-up sets it, normally to the time in seconds).
  static void setSeedBase(std::uint32_t value) noexcept;
  /// The seed the next generator will get.
  static std::uint32_t seedBase() noexcept;

  /// u, in [0, 1).
  double uniform01();
  /// a + (e * (b - a)) / 4294967295.0 with e = u * 4294967295.0, each step rounded to double.
  double uniform(double a, double b);
  /// (e * x) / 4294967295.0 with e as in `uniform`.
  double uniformScaled(double x);
  /// -log(1 - u) / rate: an exponentially distributed delay.
  double exponential(double rate);
  /// Integer in [0, n] for n >= 0: floor(r * (n + 1) / 2^32).
  std::int32_t uniformInt(std::int32_t n);
  /// Integer in [a, b] for a <= b: a + floor(r * (b - a + 1) / 2^32).
  std::int32_t uniformIntBetween(std::int32_t a, std::int32_t b);

private:
  struct State;
  std::uint32_t next();
  double scaledDraw();

  std::unique_ptr<State> state_;
};

} // namespace base
