/*
 * Draws uniform, exponential and integer random numbers from a Mersenne Twister owned by each
 * generator. All draws go through next(), and the floating-point ones build on uniform01(). The
 * seed counter is shared by all generators, so the order of their construction decides their
 * seeds.
 */
#include "base/random_generator.h"

#include <cmath>
#include <random>

namespace base {

namespace {
std::uint32_t seedCounter = 42;
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;
constexpr double kMaxWord = 4294967295.0;
} // namespace

struct RandomGenerator::State {
  std::mt19937 engine; // the published 32-bit Mersenne Twister
};

RandomGenerator::RandomGenerator() : state_(std::make_unique<State>()) {
  state_->engine.seed(seedCounter++);
}

// Defined here because the unique_ptr needs the complete State to delete it.
RandomGenerator::~RandomGenerator() = default;

void RandomGenerator::setSeedBase(std::uint32_t value) noexcept { seedCounter = value; }

std::uint32_t RandomGenerator::seedBase() noexcept { return seedCounter; }

std::uint32_t RandomGenerator::next() { return static_cast<std::uint32_t>(state_->engine()); }

double RandomGenerator::uniform01() {
  double u;
  // The largest draw gives 1 - 2^-32, exact in a double, so one pass suffices.
  do {
    u = next() * kTwoToMinus32;
  } while (u >= 1.0);
  return u;
}

double RandomGenerator::scaledDraw() {
  double e;
  do {
    e = uniform01() * kMaxWord;
  } while (e >= kMaxWord);
  return e;
}

double RandomGenerator::uniform(double a, double b) {
  const double e = scaledDraw();
  return a + (e * (b - a)) / kMaxWord;
}

double RandomGenerator::uniformScaled(double x) { return (scaledDraw() * x) / kMaxWord; }

// 1 - u lies in (0, 1], which keeps zero out of the logarithm.
double RandomGenerator::exponential(double rate) { return -std::log(1.0 - uniform01()) / rate; }

std::int32_t RandomGenerator::uniformInt(std::int32_t n) {
  // Widened before adding 1, so the largest n does not overflow. For n = 5 and a draw of 2^31,
  // (2^31 * 6) >> 32 = 3.
  const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::int64_t>(n) + 1);
  return static_cast<std::int32_t>((next() * range) >> 32);
}

std::int32_t RandomGenerator::uniformIntBetween(std::int32_t a, std::int32_t b) {
  const std::uint64_t range =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - static_cast<std::int64_t>(a) + 1);
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a) +
                                   static_cast<std::int64_t>((next() * range) >> 32));
}

} // namespace base
