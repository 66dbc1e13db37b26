/*
 * Turns mnemonic text into bytecode, one instruction at a time: the text is split at separators,
 * each instruction into blank-separated tokens, a trailing position is taken off, and the rest
 * becomes an opcode with operand words. Malformed input raises std::invalid_argument, and
 * instructions before the bad one stay emitted.
 */
#include "mnemonic_text.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_aids {
namespace {

// Empty parts are dropped, so "a;;b" gives two. The parts are views into the text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, begin), text.size());
    if (end > begin) {
      parts.push_back(text.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return parts;
}

std::invalid_argument bad(std::string_view what, std::string_view where) {
  return std::invalid_argument(std::string(what) + " in \"" + std::string(where) + "\"");
}

std::int32_t parseWord(std::string_view token, std::string_view instruction) {
  std::int32_t value = 0;
  // from_chars reports values outside 32 bits, and the end check refuses trailing characters as in
  // "12x".
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) {
    throw bad("bad operand word '" + std::string(token) + "'", instruction);
  }
  return value;
}

double parseDouble(std::string_view token, std::string_view instruction) {
  const std::string copy(token);
  std::size_t used = 0;
  double value = 0;
  try {
    // stod also reads "nan" and "inf"; the length check below refuses leftovers.
    value = std::stod(copy, &used);
  } catch (const std::exception &) {
    throw bad("bad double '" + copy + "'", instruction);
  }
  if (used != copy.size()) {
    throw bad("bad double '" + copy + "'", instruction);
  }
  return value;
}

VEXA::position_t parsePosition(std::string_view token, std::string_view instruction) {
  const std::size_t colon = token.find(':');
  if (colon == std::string_view::npos) {
    throw bad("position without ':'", instruction);
  }
  // Skips the '@': in "@12:34" the colon is at 3, so the parts are "12" and "34".
  return {parseWord(token.substr(1, colon - 1), instruction),
          parseWord(token.substr(colon + 1), instruction)};
}

} // namespace

bytecode::Opcode opcodeNamed(std::string_view name) {
  for (std::int32_t op = 0; op < bytecode::opcodeCount; ++op) {
    if (name == bytecode::info(op).mnemonic) {
      return static_cast<bytecode::Opcode>(op);
    }
  }
  throw std::invalid_argument("unknown mnemonic '" + std::string(name) + "'");
}

std::int32_t emitText(Program &program, std::string_view text, VEXA::position_t position) {
  const std::int32_t first = program.getCodeSize();
  for (std::string_view instruction : split(text, ";\n")) {
    std::vector<std::string_view> tokens = split(instruction, " \t\r");
    if (tokens.empty()) {
      continue;
    }
    VEXA::position_t where = position;
    // Parts from split are never empty, so front() is valid.
    if (tokens.size() > 1 && tokens.back().front() == '@') {
      where = parsePosition(tokens.back(), instruction);
      tokens.pop_back();
    }
    const bytecode::Opcode opcode = opcodeNamed(tokens[0]);
    std::vector<std::int32_t> words;
    // With two operand tokens, doublePush falls through to the raw-word form.
    if (opcode == bytecode::doublePush && tokens.size() == 2) {
      const bytecode::DoubleWords split =
          bytecode::splitDouble(parseDouble(tokens[1], instruction));
      words = {split.low, split.high};
    } else {
      for (std::size_t k = 1; k < tokens.size(); ++k) {
        words.push_back(parseWord(tokens[k], instruction));
      }
    }
    // Checked before emitting, because a wrong count would shift the addresses that follow.
    if (static_cast<std::int32_t>(words.size()) != Program::getOperandCount(opcode)) {
      throw bad("wrong operand count", instruction);
    }
    program.emit(where, opcode, words);
  }
  return first;
}

} // namespace testing_aids
