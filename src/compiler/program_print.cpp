#include <ostream>
#include <sstream>
#include <string>

#include "compiler/program.h"
#include "model/exceptions.h"

namespace {

// The mnemonic column starts at the fourth tab stop; a longer raw column pushes it to the next
// line.
constexpr std::size_t kRawColumnWidth = 23;

} // namespace

std::ostream &Program::print(std::ostream &out) const {
  for (std::int32_t address = 0; address < getCodeSize();) {
    printInstruction(out, address);
    address += getOperandCount(getOpcode(address)) + 1;
  }
  return out;
}

void Program::printInstruction(std::ostream &out, std::int32_t address) const {
  const Opcode opcode = getOpcode(address);
  const bytecode::OpcodeInfo &info = bytecode::info(opcode);
  if (address + info.operands >= getCodeSize()) {
    throw Bug("Instruction runs past the end of the code");
  }
  const std::int32_t *operands = code_.data() + address + 1;

  // Both columns are built apart, so the caller's stream flags (hex, precision) cannot change
  // the listing.
  std::ostringstream raw;
  raw << address << ": " << static_cast<std::int32_t>(opcode) << ' ';
  for (std::int32_t k = 0; k < info.operands; ++k) {
    raw << operands[k] << ' ';
  }
  const std::string rawColumn = raw.str();

  std::ostringstream text;
  text << info.mnemonic;
  if (opcode == doublePush) {
    text << ' ' << bytecode::joinDouble(operands[0], operands[1]);
  } else if (opcode == clockCopyN) {
    text << operands[0];
  } else if (opcode == call) {
    text << ' ';
  } else {
    for (std::int32_t k = 0; k < info.operands; ++k) {
      text << ' ' << operands[k];
    }
  }

  out << rawColumn;
  if (rawColumn.size() > kRawColumnWidth) {
    out << "\n\t\t\t";
  } else {
    out << std::string((kRawColumnWidth - rawColumn.size()) / 8 + 1, '\t');
  }
  out << text.str() << '\n';
}
