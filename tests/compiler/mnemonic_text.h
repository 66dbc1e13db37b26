#pragma once
#include <cstdint>
#include <string_view>

#include "compiler/program.h"

namespace testing_aids {

/// The operation with mnemonic `name` as the listing prints it ("push", "and", "doubleLT").
/// Throws std::invalid_argument for an unknown name.
bytecode::Opcode opcodeNamed(std::string_view name);

/// Emits the instructions written in `text` into `program` and returns the address of the first.
/// Instructions are separated by ';' or line breaks; each is a mnemonic followed by its operand
/// words in decimal, blank-separated ("push 7; push 0; div; halt"). doublePush takes one double
/// literal instead of its two words ("doublePush -1.5"). A last token "@start:end" gives the
/// instruction that source position; otherwise it gets `position`. Throws
/// std::invalid_argument for an unknown mnemonic, a bad number or a wrong operand count.
std::int32_t emitText(Program &program, std::string_view text,
                      VEXA::position_t position = VEXA::position_t());

} // namespace testing_aids
