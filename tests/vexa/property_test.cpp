// Seeded random checks: position lookup against a linear scan, and printed arithmetic that
// reads back to the value of the tree it came from.
#include "vexa/fixtures/model_fixture.h"
#include "vexa/position.h"

#include <cctype>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace {
using namespace vexa_test;

constexpr std::uint32_t kSeed = 20261212;

TEST(PositionIndexProperty, FindAgreesWithALinearScan) {
  std::mt19937 rng(kSeed);
  for (int round = 0; round < 200; ++round) {
    PositionIndex index;
    std::vector<std::uint32_t> starts;
    std::uint32_t position = rng() % 5;
    int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      starts.push_back(position);
      index.add(position, 0, static_cast<std::uint32_t>(i + 1), "");
      position += rng() % 4; // repeated positions happen too
    }
    for (int probe = 0; probe < 50; ++probe) {
      std::uint32_t p = rng() % (position + 10);
      // Reference: the last entry whose position is not above p, else the first.
      std::size_t expected = 0;
      for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] <= p) {
          expected = i;
        }
      }
      // Among equal positions the search may land on any of them: compare positions.
      ASSERT_EQ(index.find(p).position, starts[expected])
          << "seed " << kSeed << " round " << round << " probe " << p;
    }
  }
}

// Reads the printed text back with the usual rules: unary minus binds tightest, then * and %,
// then + and -, all left-associative.
class Reader {
public:
  explicit Reader(const std::string &text) : text_(text) {}
  std::int64_t parse() {
    std::int64_t v = sum();
    EXPECT_EQ(pos_, text_.size()) << "unread text in " << text_;
    return v;
  }

private:
  void blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') {
      ++pos_;
    }
  }
  char peek() {
    blanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  std::int64_t sum() {
    std::int64_t v = product();
    for (char c = peek(); c == '+' || c == '-'; c = peek()) {
      ++pos_;
      std::int64_t r = product();
      v = c == '+' ? v + r : v - r;
    }
    return v;
  }
  std::int64_t product() {
    std::int64_t v = unary();
    for (char c = peek(); c == '*'; c = peek()) {
      ++pos_;
      v *= unary();
    }
    return v;
  }
  std::int64_t unary() {
    char c = peek();
    if (c == '-') {
      ++pos_;
      EXPECT_NE(pos_ < text_.size() ? text_[pos_] : '\0', '-') << "reads as a decrement: " << text_;
      return -unary();
    }
    if (c == '(') {
      ++pos_;
      std::int64_t v = sum();
      EXPECT_EQ(peek(), ')');
      ++pos_;
      return v;
    }
    std::int64_t v = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      v = v * 10 + (text_[pos_++] - '0');
    }
    return v;
  }

  std::string text_;
  std::size_t pos_ = 0;
};

struct Tree {
  expression_t e;
  std::int64_t value;
};

Tree randomTree(std::mt19937 &rng, int depth) {
  if (depth == 0 || rng() % 4 == 0) {
    int v = static_cast<int>(rng() % 19) - 9; // negative literals too
    return {num(v), v};
  }
  switch (rng() % 4) {
  case 0: {
    Tree a = randomTree(rng, depth - 1);
    return {un(UNARY_MINUS, a.e), -a.value};
  }
  default: {
    static const kind_t kinds[] = {PLUS, MINUS, MULT};
    kind_t k = kinds[rng() % 3];
    Tree a = randomTree(rng, depth - 1);
    Tree b = randomTree(rng, depth - 1);
    std::int64_t v = k == PLUS    ? a.value + b.value
                     : k == MINUS ? a.value - b.value
                                  : a.value * b.value;
    return {bin(k, a.e, b.e), v};
  }
  }
}

TEST(ExpressionTextProperty, PrintedArithmeticReadsBackToTheSameValue) {
  std::mt19937 rng(kSeed);
  for (int round = 0; round < 2000; ++round) {
    Tree t = randomTree(rng, 5);
    std::string text = t.e.toString();
    ASSERT_EQ(Reader(text).parse(), t.value)
        << "seed " << kSeed << " round " << round << ": " << text;
    // Copies print the same and compare equal; the original is untouched by copying.
    expression_t copy = t.e.deepClone();
    ASSERT_TRUE(copy.equal(t.e)) << "seed " << kSeed << " round " << round;
    ASSERT_EQ(copy.toString(), text);
  }
}

} // namespace
