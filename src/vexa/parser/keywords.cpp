#include "grammar.hpp"
#include "vexa/parser/parse_state.h"
#include "vexa/parser/parser.h"

#include <array>
#include <cstring>
#include <string_view>

namespace VEXA::parsing {

namespace {

// Masks: 1 old syntax, 2 new syntax, 4 queries, 16 never a keyword of the text parser, 32 marks
// the one query keyword that the scanner treats like the others.
constexpr Keyword kKeywords[] = {
    // All syntaxes.
    {"and", T_KW_AND, 7},
    {"false", T_FALSE, 7},
    {"imply", T_KW_IMPLY, 7},
    {"int", T_INT, 7},
    {"not", T_KW_NOT, 7},
    {"or", T_KW_OR, 7},
    {"scalar", T_SCALAR, 7},
    {"system", T_SYSTEM, 7},
    {"true", T_TRUE, 7},
    // Old and new model syntax.
    {"assign", T_ASSIGN, 3},
    {"bool", T_BOOL, 3},
    {"branch", T_BRANCH, 3},
    {"broadcast", T_BROADCAST, 3},
    {"chan", T_CHAN, 3},
    {"clock", T_CLOCK, 3},
    {"commit", T_COMMIT, 3},
    {"const", T_CONST, 3},
    {"double", T_DOUBLE, 3},
    {"guard", T_GUARD, 3},
    {"init", T_INIT, 3},
    {"priority", T_PRIORITY, 3},
    {"process", T_PROCESS, 3},
    {"state", T_STATE, 3},
    {"sync", T_SYNC, 3},
    {"trans", T_TRANS, 3},
    {"urgent", T_URGENT, 3},
    {"void", T_VOID, 3},
    // New model syntax and queries.
    {"ceil", T_CEIL, 6},
    {"cos", T_COS, 6},
    {"exists", T_EXISTS, 6},
    {"exp", T_EXP, 6},
    {"fabs", T_FABS, 6},
    {"floor", T_FLOOR, 6},
    {"forall", T_FORALL, 6},
    {"ln", T_LN, 6},
    {"log", T_LOG, 6},
    {"pow", T_POW, 6},
    {"random", T_RANDOM, 6},
    {"sin", T_SIN, 6},
    {"sqrt", T_SQRT, 6},
    {"sum", T_SUM, 6},
    // New model syntax only.
    {"IO", T_IO, 2},
    {"after_update", T_AFTER, 2},
    {"assert", T_ASSERT, 2},
    {"before_update", T_BEFORE, 2},
    {"default", T_DEFAULT, 2},
    {"do", T_DO, 2},
    {"dynamic", T_DYNAMIC, 2},
    {"else", T_ELSE, 2},
    {"exit", T_EXIT, 2},
    {"for", T_FOR, 2},
    {"gantt", T_GANTT, 2},
    {"hybrid", T_HYBRID, 2},
    {"if", T_IF, 2},
    {"meta", T_META, 2},
    {"progress", T_PROGRESS, 2},
    {"return", T_RETURN, 2},
    {"select", T_SELECT, 2},
    {"spawn", T_SPAWN, 2},
    {"struct", T_STRUCT, 2},
    {"typedef", T_TYPEDEF, 2},
    {"while", T_WHILE, 2},
    {"xor", T_KW_XOR, 2},
    // Queries only.
    {"Pr", T_PROBA, 4},
    {"X", T_MITL_NEXT, 4},
    {"deadlock", T_DEADLOCK, 4},
    {"foreach", T_FOREACH, 4},
    {"inf", T_INF, 4},
    {"numOf", T_NUMOF, 4},
    {"sat", T_SCENARIO, 4},
    {"simulate", T_SIMULATE, 4},
    {"sup", T_SUP, 4},
    {"Pmax", T_PMAX, 36},
    // Never keywords: their tokens exist in the grammar only.
    {"consistency", T_CONSISTENCY, 20},
    {"control", T_CONTROL, 20},
    {"control_t", T_CONTROL_T, 20},
    {"implementation", T_IMPLEMENTATION, 20},
    {"refinement", T_REFINEMENT, 20},
    {"simulation", T_SIMULATION, 20},
    {"specification", T_SPECIFICATION, 20},
};
static_assert(std::size(kKeywords) == 80);

constexpr std::size_t kSlots = 256; // power of two, over three times the table

constexpr std::uint32_t hashWord(std::string_view word) {
  std::uint32_t h = 2166136261u;
  for (char c : word)
    h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Open addressing: each slot holds an index into kKeywords plus one, 0 when empty.
constexpr std::array<std::uint8_t, kSlots> buildSlots() {
  std::array<std::uint8_t, kSlots> slots{};
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    std::size_t s = hashWord(kKeywords[i].word) & (kSlots - 1);
    while (slots[s] != 0)
      s = (s + 1) & (kSlots - 1);
    slots[s] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}

constexpr std::array<std::uint8_t, kSlots> kSlotTable = buildSlots();

} // namespace

const Keyword *findKeyword(const char *word, std::size_t length) {
  if (length == 0 || length > 14)
    return nullptr;
  std::string_view w(word, length);
  for (std::size_t s = hashWord(w) & (kSlots - 1); kSlotTable[s] != 0; s = (s + 1) & (kSlots - 1)) {
    const Keyword &k = kKeywords[kSlotTable[s] - 1];
    if (w == k.word)
      return &k;
  }
  return nullptr;
}

} // namespace VEXA::parsing

namespace VEXA {

bool isKeyword(const char *word, std::uint32_t mask) {
  const parsing::Keyword *k = parsing::findKeyword(word, std::strlen(word));
  return k != nullptr && (static_cast<std::uint32_t>(k->mask) & mask) != 0;
}

} // namespace VEXA
