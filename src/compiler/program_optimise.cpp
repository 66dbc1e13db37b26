// The peephole optimiser: rewrites of the last four instructions of the window at most, run after
// every emitted instruction. Each rule either rewrites kept instructions in place (and cuts the
// code after them; kept words keep their positions) or cuts the code at the first matched
// instruction and emits the replacement with that instruction's position, which runs the
// optimiser again on the new end. In-place rules that may enable another rule start over; the
// others end the pass. Every in-place rule shortens the code, so a pass always ends.

#include <cstddef>

#include "compiler/optimiser_tables.h"
#include "compiler/program.h"
#include "model/exceptions.h"
#include "model/system.h"
#include "model/variable.h"

namespace {

// Folding failures have no instruction of their own left to point at.
[[noreturn]] void failFold(const char *message, VEXA::position_t position = VEXA::position_t()) {
  throw CannotEvaluateExpression(message, position.start, position.end, std::string(), -1);
}

} // namespace

void Program::optimise() {
  namespace fold = bytecode::fold;
  // What a pass found: go on with another pass, or stop.
  enum class Next { again, stop, none };

  const auto word = [this](std::int32_t address) {
    return code_[static_cast<std::size_t>(address)];
  };
  const auto opAt = [this](std::int32_t address) {
    return static_cast<Opcode>(code_[static_cast<std::size_t>(address)]);
  };
  const auto positionAt = [this](std::int32_t address) {
    return positions_[static_cast<std::size_t>(address)];
  };
  const auto setWord = [this](std::int32_t address, std::int32_t value) {
    code_[static_cast<std::size_t>(address)] = value;
  };
  const auto pushDouble = [this](VEXA::position_t position, double value) {
    const bytecode::DoubleWords w = bytecode::splitDouble(value);
    emit(position, doublePush, w.low, w.high);
  };
  const auto pushedDouble = [&](std::int32_t address) {
    return bytecode::joinDouble(word(address + 1), word(address + 2));
  };

  // Four: push i; push j; push c; cexpr s.
  const auto tryFour = [&](std::int32_t l0, std::int32_t l1, std::int32_t l2,
                           std::int32_t l3) -> Next {
    if (opAt(l0) != push || opAt(l1) != push || opAt(l2) != push || opAt(l3) != cexpr) {
      return Next::none;
    }
    const std::int32_t i = word(l0 + 1);
    const std::int32_t j = word(l1 + 1);
    const std::int32_t r = fold::rawBound(word(l2 + 1), word(l3 + 1));
    const VEXA::position_t position = positionAt(l0);
    truncate(l0);
    emit(position, cexpri, i, j, r);
    return Next::stop;
  };

  const auto tryThree = [&](std::int32_t l1, std::int32_t l2, std::int32_t l3) -> Next {
    const Opcode a = opAt(l1);
    const Opcode b = opAt(l2);
    const Opcode c = opAt(l3);
    if (a == push && b == push) {
      if (fold::isFoldableIntBinary(c)) {
        setWord(l1 + 1, fold::intBinary(c, word(l1 + 1), word(l2 + 1)));
        truncate(l2);
        return Next::again;
      }
      if (c == rational2Double) {
        const std::int32_t divisor = word(l2 + 1);
        const VEXA::position_t position = positionAt(l1);
        if (divisor == 0) {
          failFold(fold::failure::divisionByZero, position);
        }
        const double value = static_cast<double>(word(l1 + 1)) / static_cast<double>(divisor);
        truncate(l1);
        pushDouble(position, value);
        return Next::stop;
      }
      if (c == store) {
        const std::int32_t v = word(l1 + 1);
        const std::int32_t constant = word(l2 + 1);
        const VEXA::position_t position = positionAt(l1);
        truncate(l1);
        emit(position, storeI, v, constant);
        return Next::stop;
      }
    }
    if (c == swap && (a == push || a == lid) && (b == push || b == lid)) {
      // Both take two words: exchange them, leaving the positions in their slots.
      const std::int32_t op0 = word(l1);
      const std::int32_t operand0 = word(l1 + 1);
      setWord(l1, word(l2));
      setWord(l1 + 1, word(l2 + 1));
      setWord(l2, op0);
      setWord(l2 + 1, operand0);
      truncate(l3);
      return Next::again;
    }
    if (b == opNot && c == opNot && fold::yieldsTruthValue(a)) {
      truncate(l2);
      return Next::stop;
    }
    if (a == doublePush && b == doublePush && fold::isFoldableDoubleBinary(c)) {
      const fold::DoubleResult result = fold::doubleBinary(c, pushedDouble(l1), pushedDouble(l2));
      if (result.failure != nullptr) {
        failFold(result.failure);
      }
      const VEXA::position_t position = positionAt(l1);
      truncate(l1);
      pushDouble(position, result.value);
      return Next::stop;
    }
    if (a != doublePush && b == doublePush) {
      const double constant = pushedDouble(l2);
      if (c == doublePow) {
        if (constant == 1.0) {
          truncate(l2);
          return Next::stop;
        }
        const VEXA::position_t position = positionAt(l1);
        if (constant == 0.5) {
          truncate(l2);
          emit(position, doubleSqrt);
          return Next::stop;
        }
        if (const auto n = fold::wholeExponent(constant)) {
          truncate(l2);
          emit(position, push, *n);
          emit(position, doubleInt);
          return Next::stop;
        }
        return Next::none;
      }
      if (((c == doubleMul || c == doubleDiv) && constant == 1.0) ||
          ((c == doublePlus || c == doubleMinus) && constant == 0.0)) {
        truncate(l2);
        return Next::stop;
      }
    }
    return Next::none;
  };

  const auto tryTwo = [&](std::int32_t l2, std::int32_t l3) -> Next {
    const Opcode a = opAt(l2);
    const Opcode b = opAt(l3);
    if (a == push) {
      const std::int32_t c = word(l2 + 1);
      switch (b) {
      case load:
        setWord(l2, lid);
        truncate(l3);
        return Next::again;
      case opNot:
        setWord(l2 + 1, c == 0 ? 1 : 0);
        truncate(l3);
        return Next::again;
      case uminus:
        setWord(l2 + 1, fold::intBinary(minus, 0, c));
        truncate(l3);
        return Next::again;
      case plus:
      case minus:
        if (c == 0) {
          truncate(l2);
          return Next::stop;
        }
        return Next::none;
      case mult:
        if (c == 1) {
          truncate(l2);
          return Next::stop;
        }
        return Next::none;
      case array: {
        const std::int32_t length = word(l3 + 1);
        const std::int32_t size = word(l3 + 2);
        if (c < 0 || c >= length) {
          // Left for run time, which reports the index with the instruction's position.
          return Next::none;
        }
        const VEXA::position_t position = positionAt(l2);
        truncate(l2);
        emit(position, push, fold::intBinary(mult, c, size));
        emit(position, plus);
        return Next::stop;
      }
      case copy: {
        const VEXA::position_t position = positionAt(l2);
        truncate(l2);
        emit(position, push, c);
        emit(position, push, c);
        return Next::stop;
      }
      // push c; int2Double stays: int2Double switches double evaluation on, and the doublePush
      // it would become is skipped on a symbolic state, where the value would then read 0.0.
      default:
        return Next::none;
      }
    }
    const auto replaceBoth = [&](Opcode with) {
      const VEXA::position_t position = positionAt(l2);
      truncate(l2);
      emit(position, with, 1);
      return Next::stop;
    };
    if (a == load && b == store) {
      return replaceBoth(assignN);
    }
    if (a == doubleLoad && b == doubleStore) {
      return replaceBoth(doubleAssignN);
    }
    if (a == clockLoad && b == clockStore) {
      const VEXA::position_t position = positionAt(l2);
      truncate(l2);
      emit(position, clockCopy);
      return Next::stop;
    }
    const auto mergeCounted = [&](Opcode loadOp, Opcode storeOp, Opcode with) {
      if (a != loadOp || b != storeOp || word(l2 + 1) != word(l3 + 1)) {
        return false;
      }
      setWord(l2, with);
      truncate(l3);
      return true;
    };
    if (mergeCounted(loadN, storeN, assignN) ||
        mergeCounted(doubleLoadN, doubleStoreN, doubleAssignN) ||
        mergeCounted(clockLoadN, clockStoreN, clockCopyN)) {
      return Next::stop;
    }
    if (a == storeI && b == pop) {
      setWord(l2, storeIPop);
      truncate(l3);
      return Next::stop;
    }
    if (a == doublePush && fold::isFoldableDoubleUnary(b)) {
      const fold::DoubleResult result = fold::doubleUnary(b, pushedDouble(l2));
      if (result.failure != nullptr) {
        failFold(result.failure);
      }
      const VEXA::position_t position = positionAt(l2);
      truncate(l2);
      pushDouble(position, result.value);
      return Next::stop;
    }
    return Next::none;
  };

  const auto tryOne = [&](std::int32_t l3) -> Next {
    const Opcode op = opAt(l3);
    if (op == lid) {
      const std::int32_t v = word(l3 + 1);
      if (system_ == nullptr || v < 0 ||
          static_cast<std::size_t>(v) >= system_->getVariables().size()) {
        return Next::none; // a dynamic variable, or none at all
      }
      Variable *variable = system_->getVariables()[static_cast<std::size_t>(v)].get();
      if (variable == nullptr || !variable->isConstant()) {
        return Next::none;
      }
      const std::int32_t value = variable->evaluate(nullptr);
      const VEXA::position_t position = positionAt(l3);
      truncate(l3);
      emit(position, push, value);
      return Next::stop;
    }
    // The counted forms with a count of one become the plain single forms.
    Opcode single;
    switch (op) {
    case loadN:
      single = load;
      break;
    case doubleLoadN:
      single = doubleLoad;
      break;
    case clockLoadN:
      single = clockLoad;
      break;
    case storeN:
      single = store;
      break;
    case doubleStoreN:
      single = doubleStore;
      break;
    case clockStoreN:
      single = clockStore;
      break;
    default:
      return Next::none;
    }
    if (word(l3 + 1) != 1) {
      return Next::none;
    }
    setWord(l3, single);
    truncate(l3 + 1);
    return Next::again;
  };

  for (;;) {
    const std::size_t n = instructionStarts_.size();
    if (n == 0) {
      return;
    }
    const auto start = [&](std::size_t fromEnd) { return instructionStarts_[n - fromEnd]; };
    Next next = Next::none;
    if (n >= 4) {
      next = tryFour(start(4), start(3), start(2), start(1));
    }
    if (next == Next::none && n >= 3) {
      next = tryThree(start(3), start(2), start(1));
    }
    if (next == Next::none && n >= 2) {
      next = tryTwo(start(2), start(1));
    }
    if (next == Next::none) {
      next = tryOne(start(1));
    }
    if (next != Next::again) {
      return;
    }
  }
}
