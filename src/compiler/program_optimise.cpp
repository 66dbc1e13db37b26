#include "compiler/program.h"

// The peephole rewrites of the window's end come with the optimiser; until then emitted code
// stays exactly as emitted.
void Program::optimise() {}
