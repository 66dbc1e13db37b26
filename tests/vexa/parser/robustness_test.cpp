// Random texts built from the language's own pieces: whatever they hold, every entry returns 0 or
// -1, reports short texts, and records positions in increasing order.
#include "vexa/parser/parse_helpers.h"

#include <gtest/gtest.h>

#include "test_seed.h"
#include <cstdint>
#include <random>
#include <string>

namespace VEXA {
namespace {

// Besides keywords and operators, the list holds numbers beyond the std::int32_t range, comment
// marks that may stay unclosed, a lone quote and a byte outside ASCII. "T" is the word the test
// declares as a type name.
const char *const kPieces[] = {
    "int",         "const", "clock", "chan",  "bool",   "struct",   "typedef",  "process",
    "state",       "init",  "trans", "guard", "sync",   "assign",   "system",   "if",
    "else",        "for",   "while", "do",    "return", "forall",   "sum",      "Pr",
    "A[]",         "E<>",   "A<>",   "-->",   "sup",    "simulate", "deadlock", "x",
    "y",           "T",     "A",     "E",     "U",      "0",        "7",        "2147483648",
    "99999999999", "1.5",   "1e3",   "(",     ")",      "[",        "]",        "{",
    "}",           ";",     ",",     ":",     "?",      "!",        "=",        ":=",
    "+",           "-",     "*",     "<=",    "=<",     "->",       "-u->",     "&&",
    "||",          "'",     ".",     "#",     "<>",     "[]",       "\n",       " ",
    "\\\n",        "/*",    "*/",    "//",    "$",      "\"",       "\r\n",     "\t",
    "\x90",
};

std::string randomText(std::mt19937 &rng) {
  // Both bounds are inclusive, hence the - 1. A length of 0 makes the empty text one of the cases.
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::string text;
  for (int n = length(rng); n > 0; --n) {
    text += kPieces[piece(rng)];
    // The blank keeps neighbours apart: "-" followed by "->" would otherwise merge into "-->",
    // another piece.
    text += ' ';
  }
  return text;
}

void expectSane(const testing::Parsed &p, const std::string &text, std::uint32_t seed) {
  EXPECT_TRUE(p.result == 0 || p.result == -1) << "seed " << seed << ": " << text;
  for (const auto &error : p.builder.errors)
    EXPECT_LE(error.message.size(), 255u) << "seed " << seed;
  // Starting at 1 skips lists with no entry or a single one. Equal neighbours pass; only a
  // decrease fails.
  for (std::size_t i = 1; i < p.builder.positions.size(); ++i)
    EXPECT_GE(p.builder.positions[i].position, p.builder.positions[i - 1].position)
        << "seed " << seed << ": " << text;
}

TEST(Robustness, RandomTextsInEveryPart) {
  const std::uint32_t seed = karvel::test::seed(0xf1bbcdc8u);
  std::mt19937 rng(seed);
  for (int round = 0; round < 1500; ++round) {
    const std::string text = randomText(rng);
    // The bound is a plain number and does not follow SyntaxPart, so a part added above 21 is not
    // covered until it is raised.
    for (std::uint32_t part = 0; part <= 21; ++part) {
      for (bool newSyntax : {true, false}) {
        testing::Parsed p;
        p.builder.typeNames = {"T"};
        p.result = parseTextModelPart(text.c_str(), &p.builder, newSyntax,
                                      static_cast<SyntaxPart>(part), "");
        expectSane(p, text, seed);
      }
    }
    expectSane(testing::parseQuery(text), text, seed);
    // EXPECT failures do not stop a test, so this ends the run after the first bad text instead of
    // repeating its messages for later rounds.
    if (HasFailure())
      return;
  }
}

} // namespace
} // namespace VEXA
