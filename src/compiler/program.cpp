#include "compiler/program.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "model/exceptions.h"

namespace {

constexpr std::int32_t kInitialIntCapacity = 1024;
constexpr std::int32_t kInitialDoubleCapacity = 512;
constexpr std::size_t kInitialCodeRoom = 4000;
// A stack holds twice its need in 32-bit counts, so a need above this cannot be served.
constexpr std::int64_t kMaxNeed = 0x3fffffff;
constexpr std::int32_t kMaxCodeSize = 0x7fffffff;

// Read during static initialisation, so the switch is taken as it was at start-up even if the
// first program is made much later.
[[maybe_unused]] const bool kOptimiserSwitchRead = Program::optimiserDisabledAtStartUp();

// Grows `v` geometrically so that `extra` more elements fit; the appends that follow cannot
// throw, which keeps the code and its positions the same length even when memory runs out.
template <typename T> void makeRoom(std::vector<T> &v, std::size_t extra) {
  if (v.size() + extra > v.capacity()) {
    v.reserve(std::max(2 * v.capacity(), v.size() + extra));
  }
}

template <typename T>
void growStack(std::unique_ptr<T[]> &stack, std::int32_t &capacity, std::int64_t need) {
  if (need <= capacity) {
    return;
  }
  if (need > kMaxNeed) {
    throw std::bad_alloc();
  }
  const auto newCapacity = static_cast<std::int32_t>(2 * need);
  auto grown = std::make_unique<T[]>(static_cast<std::size_t>(newCapacity));
  std::copy_n(stack.get(), capacity, grown.get());
  stack = std::move(grown);
  capacity = newCapacity;
}

std::int64_t positivePart(std::int32_t n) { return n > 0 ? n : 0; }

} // namespace

bool Program::optimiserDisabledAtStartUp() {
  static const bool disabled = std::getenv("KARVEL_DISABLE_OPTIMISER") != nullptr;
  return disabled;
}

Program::Program(System *system)
    : system_(system), intStack_(std::make_unique<std::int32_t[]>(kInitialIntCapacity)),
      doubleStack_(std::make_unique<double[]>(kInitialDoubleCapacity)),
      intCapacity_(kInitialIntCapacity), doubleCapacity_(kInitialDoubleCapacity),
      optimising_(!optimiserDisabledAtStartUp()) {
  code_.reserve(kInitialCodeRoom);
  positions_.reserve(kInitialCodeRoom);
}

Program::~Program() = default;

std::int32_t Program::getOperandCount(std::int32_t opcode) {
  return bytecode::info(opcode).operands;
}

void Program::emit(VEXA::position_t position, Opcode opcode) {
  emit(position, opcode, std::span<const std::int32_t>());
}

void Program::emit(VEXA::position_t position, Opcode opcode, std::int32_t a) {
  const std::int32_t words[] = {a};
  emit(position, opcode, words);
}

void Program::emit(VEXA::position_t position, Opcode opcode, std::int32_t a, std::int32_t b) {
  const std::int32_t words[] = {a, b};
  emit(position, opcode, words);
}

void Program::emit(VEXA::position_t position, Opcode opcode, std::int32_t a, std::int32_t b,
                   std::int32_t c) {
  const std::int32_t words[] = {a, b, c};
  emit(position, opcode, words);
}

void Program::emit(VEXA::position_t position, Opcode opcode,
                   std::span<const std::int32_t> operands) {
  if (static_cast<std::size_t>(getOperandCount(opcode)) != operands.size()) {
    throw Bug("Operand count does not match the operation");
  }
  countNeeds(opcode, operands);
  const std::int32_t start = getCodeSize();
  makeRoom(instructionStarts_, 1);
  append(position, opcode, operands);
  instructionStarts_.push_back(start);
  if (opcode == halt || opcode == opReturn) {
    // The expression or function is closed: nothing after it may merge with it.
    instructionStarts_.clear();
    return;
  }
  if (optimising_) {
    optimise();
  }
}

void Program::append(VEXA::position_t position, Opcode opcode,
                     std::span<const std::int32_t> operands) {
  // Addresses are 32-bit words of the code itself: code beyond them could not be jumped to.
  if (code_.size() + 1 + operands.size() > static_cast<std::size_t>(kMaxCodeSize)) {
    throw std::bad_alloc();
  }
  makeRoom(code_, 1 + operands.size());
  makeRoom(positions_, 1 + operands.size());
  code_.push_back(opcode);
  positions_.push_back(position);
  for (const std::int32_t word : operands) {
    code_.push_back(word);
    positions_.push_back(position);
  }
}

void Program::countNeeds(Opcode opcode, std::span<const std::int32_t> operands) {
  std::int64_t intNeed = intNeed_;
  std::int64_t doubleNeed = doubleNeed_;
  switch (opcode) {
  case push:
  case lid:
  case storeI:
  case copy:
  case cexpri:
  case call:
  // The double comparisons leave their truth value on the integer stack without taking an
  // integer: they push as surely as a push does.
  case doubleEQ:
  case doubleLT:
  case doubleLE:
    intNeed += 1;
    break;
  case loadN:
    intNeed += positivePart(operands[0]);
    break;
  case clockLoad:
  case doublePush:
  case doubleLoad:
  case int2Double:
  // Takes two integers and leaves a double: a push on the double stack.
  case rational2Double:
    doubleNeed += 1;
    break;
  case clockLoadN:
  case doubleLoadN:
    doubleNeed += positivePart(operands[0]);
    break;
  default:
    return;
  }
  // Both stacks are grown before either count moves, so a failed growth leaves counts that
  // still describe the stacks (a larger stack than needed is harmless).
  growStack(intStack_, intCapacity_, intNeed);
  growStack(doubleStack_, doubleCapacity_, doubleNeed);
  intNeed_ = static_cast<std::int32_t>(intNeed);
  doubleNeed_ = static_cast<std::int32_t>(doubleNeed);
}

void Program::growIntStack(std::int64_t need) { growStack(intStack_, intCapacity_, need); }

void Program::growDoubleStack(std::int64_t need) { growStack(doubleStack_, doubleCapacity_, need); }

void Program::checkAddress(std::int32_t address) const {
  if (address < 0 || address >= getCodeSize()) {
    throw Bug("Code address out of range");
  }
}

Program::Opcode Program::getOpcode(std::int32_t address) const {
  checkAddress(address);
  const std::int32_t word = code_[static_cast<std::size_t>(address)];
  if (!bytecode::isOpcode(word)) {
    throw Bug(bytecode::failure::unsupportedOperation);
  }
  return static_cast<Opcode>(word);
}

std::int32_t Program::getAddress() {
  instructionStarts_.clear();
  return getCodeSize();
}

std::int32_t Program::reserve(VEXA::position_t position, std::int32_t n) {
  if (n < 0) {
    throw Bug("Negative number of reserved words");
  }
  if (code_.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxCodeSize)) {
    throw std::bad_alloc();
  }
  instructionStarts_.clear();
  const std::int32_t first = getCodeSize();
  makeRoom(code_, static_cast<std::size_t>(n));
  makeRoom(positions_, static_cast<std::size_t>(n));
  code_.insert(code_.end(), static_cast<std::size_t>(n), nop);
  positions_.insert(positions_.end(), static_cast<std::size_t>(n), position);
  return first;
}

void Program::setOperand(std::int32_t address, std::int32_t value) {
  checkAddress(address);
  code_[static_cast<std::size_t>(address)] = value;
}

void Program::setOpcode(std::int32_t address, Opcode opcode) {
  checkAddress(address);
  if (!bytecode::isOpcode(opcode)) {
    throw Bug(bytecode::failure::unsupportedOperation);
  }
  code_[static_cast<std::size_t>(address)] = opcode;
}

void Program::truncate(std::int32_t address) {
  if (address < 0 || address > getCodeSize()) {
    throw Bug("Code address out of range");
  }
  code_.resize(static_cast<std::size_t>(address));
  positions_.resize(static_cast<std::size_t>(address));
  // The window is ascending: everything from the first start at or above the cut goes.
  instructionStarts_.erase(
      std::lower_bound(instructionStarts_.begin(), instructionStarts_.end(), address),
      instructionStarts_.end());
}

void Program::restore(const Extent &extent) {
  if (!marks_.empty()) {
    throw Bug("Restore inside a mark");
  }
  truncate(extent.codeSize);
  intNeed_ = extent.intNeed;
  doubleNeed_ = extent.doubleNeed;
}

std::int32_t Program::mark() {
  marks_.push_back(Mark{instructionStarts_, extent()});
  instructionStarts_.clear();
  return getCodeSize();
}

void Program::rewind(std::int32_t address) {
  if (marks_.empty()) {
    throw Bug("Rewind without a matching mark");
  }
  truncate(address);
  Mark &saved = marks_.back();
  if (address <= saved.extent.codeSize) {
    intNeed_ = saved.extent.intNeed;
    doubleNeed_ = saved.extent.doubleNeed;
  }
  instructionStarts_ = std::move(saved.starts);
  marks_.pop_back();
  // A rewind below its mark's address must not leave starts pointing past the code.
  instructionStarts_.erase(
      std::lower_bound(instructionStarts_.begin(), instructionStarts_.end(), address),
      instructionStarts_.end());
}
