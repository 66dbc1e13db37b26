/*
 * Drives a Program through long random sequences of emits, marks, rewinds, reservations and
 * patches, and compares it after each step with a simple model that went through the same changes.
 * From time to time, and at the end of a run, the printed listing is parsed back and held against
 * that model too. The model keeps no operand values, so patched operands need no entry in it. All
 * random choices of a run come from one seeded generator.
 */
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/program.h"

namespace {

using VEXA::position_t;

// What the program should hold, kept apart from it: every instruction with its address, opcode
// and position, the expected window and the saved windows of open marks.
struct Model {
  struct Instruction {
    std::int32_t address;
    std::int32_t opcode;
    position_t position;
  };
  std::vector<Instruction> instructions;
  std::int32_t size = 0;
  std::vector<std::int32_t> window;
  struct Mark {
    std::int32_t address;
    std::vector<std::int32_t> window;
  };
  std::vector<Mark> saved;

  // The instruction starts at the old size, so `size` moves only after the entry is stored: at
  // size 4, an opcode with 3 operands is recorded at 4 and the size becomes 8.
  void add(std::int32_t opcode, position_t position) {
    instructions.push_back({size, opcode, position});
    size += Program::getOperandCount(opcode) + 1;
  }
  // The address must be an instruction start or the end of the code: entries are dropped by their
  // start alone, and `size` is set without a look at what remains.
  void cut(std::int32_t address) {
    while (!instructions.empty() && instructions.back().address >= address) {
      instructions.pop_back();
    }
    size = address;
    while (!window.empty() && window.back() >= address) {
      window.pop_back();
    }
  }
};

// The addresses and opcode numbers of the listing's lines, read back from their raw column.
std::vector<std::pair<std::int32_t, std::int32_t>> listedStarts(const Program &p) {
  std::ostringstream out;
  p.print(out);
  std::istringstream in(out.str());
  std::vector<std::pair<std::int32_t, std::int32_t>> starts;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '\t') {
      continue; // the mnemonic of a long raw column
    }
    std::istringstream fields(line);
    std::int32_t address = 0;
    std::int32_t opcode = 0;
    char colon = 0;
    fields >> address >> colon >> opcode;
    starts.emplace_back(address, opcode);
  }
  return starts;
}

// A failed ASSERT only leaves this function, so the caller has to ask HasFatalFailure before it
// goes on.
void checkAgainst(const Program &p, const Model &m) {
  ASSERT_EQ(p.getCodeSize(), m.size);
  ASSERT_EQ(p.getPositions().size(), p.getCode().size());
  ASSERT_EQ(p.getInstructionStarts(), m.window);
  ASSERT_EQ(p.getMarkDepth(), m.saved.size());
  for (const Model::Instruction &i : m.instructions) {
    ASSERT_EQ(p.getOpcode(i.address), i.opcode) << "at " << i.address;
    // Operand words carry the position of their instruction, hence the bound includes the operand
    // count itself: one opcode word plus the operands.
    for (std::int32_t w = 0; w <= Program::getOperandCount(i.opcode); ++w) {
      ASSERT_EQ(p.getPositions()[static_cast<std::size_t>(i.address + w)], i.position)
          << "word " << i.address + w;
    }
  }
}

void checkListing(const Program &p, const Model &m) {
  const auto listed = listedStarts(p);
  ASSERT_EQ(listed.size(), m.instructions.size());
  for (std::size_t k = 0; k < listed.size(); ++k) {
    ASSERT_EQ(listed[k].first, m.instructions[k].address) << "line " << k;
    ASSERT_EQ(listed[k].second, m.instructions[k].opcode) << "line " << k;
  }
}

void runOnce(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&random](std::int32_t n) {
    return std::uniform_int_distribution<std::int32_t>(0, n - 1)(random);
  };
  auto anyWord = [&random] { return static_cast<std::int32_t>(random()); };

  Program p(nullptr);
  p.setOptimising(false);
  Model m;
  for (int step = 0; step < 300; ++step) {
    const position_t position(below(1000), 1000 + below(1000));
    // Half of the 20 values emit. A branch that lacks what it needs passes its values on: with no
    // mark open, 12 and 13 reserve instead of rewinding.
    const std::int32_t choice = below(20);
    if (choice < 10) {
      const auto opcode = static_cast<Program::Opcode>(below(bytecode::opcodeCount));
      std::vector<std::int32_t> operands(
          static_cast<std::size_t>(Program::getOperandCount(opcode)));
      for (std::int32_t &word : operands) {
        // Counts stay small so that the stacks do not grow without bound.
        word = bytecode::info(opcode).effect.intPushes.perOperand ||
                       bytecode::info(opcode).effect.doublePushes.perOperand
                   ? below(64) - 16
                   : anyWord();
      }
      // The start must be noted before add() moves the size past the instruction.
      m.window.push_back(m.size);
      m.add(opcode, position);
      if (opcode == Program::halt || opcode == Program::opReturn) {
        m.window.clear();
      }
      p.emit(position, opcode, operands);
    } else if (choice < 12) {
      m.saved.push_back({m.size, m.window});
      m.window.clear();
      ASSERT_EQ(p.mark(), m.size);
    } else if (choice < 14 && !m.saved.empty()) {
      // A copy, because pop_back destroys the element.
      const Model::Mark mark = m.saved.back();
      m.saved.pop_back();
      p.rewind(mark.address);
      m.cut(mark.address);
      // Replaces whatever cut() left, since the starts from before the mark were cleared when it
      // was set.
      m.window = mark.window;
    } else if (choice < 15) {
      const std::int32_t n = below(4);
      m.window.clear();
      ASSERT_EQ(p.reserve(position, n), m.size);
      for (std::int32_t k = 0; k < n; ++k) {
        m.add(Program::nop, position);
      }
    } else if (choice < 17 && !m.instructions.empty()) {
      // Patch an operand word of some instruction.
      const Model::Instruction &i = m.instructions[static_cast<std::size_t>(
          below(static_cast<std::int32_t>(m.instructions.size())))];
      const std::int32_t count = Program::getOperandCount(i.opcode);
      if (count > 0) {
        p.setOperand(i.address + 1 + below(count), anyWord());
      }
    } else if (choice < 18) {
      // Turn two consecutive nops (a reservation) into a conditional jump.
      for (std::size_t k = 0; k + 1 < m.instructions.size(); ++k) {
        Model::Instruction &first = m.instructions[k];
        const Model::Instruction &second = m.instructions[k + 1];
        if (first.opcode == Program::nop && second.opcode == Program::nop &&
            first.position == second.position) {
          p.setOpcode(first.address, Program::jmpz);
          // The range includes the size itself, so a jump to the end of the code occurs too.
          p.setOperand(first.address + 1, below(m.size + 1));
          first.opcode = Program::jmpz;
          // Two one-word nops have become one two-word jump: the second entry goes, while the size
          // and all later addresses stay.
          m.instructions.erase(m.instructions.begin() + static_cast<std::ptrdiff_t>(k) + 1);
          break;
        }
      }
    } else if (choice < 19) {
      m.window.clear();
      ASSERT_EQ(p.getAddress(), m.size);
    } else {
      checkListing(p, m);
    }
    checkAgainst(p, m);
    if (testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "after step " << step;
      return;
    }
  }
  checkListing(p, m);
}

TEST(ProgramProperty, StoreAndListingAgreeWithAModel) {
  for (std::uint32_t run = 0; run < 200; ++run) {
    // Seeds are fixed, so a failure comes back on the next run, and the traced seed alone is
    // enough to replay it with runOnce.
    const std::uint32_t seed = 0x17c0de00u + run;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    runOnce(seed);
    if (HasFatalFailure()) {
      return;
    }
  }
}

} // namespace
