/*
 * Draws one spinner frame per call; a single step counter serves all streams, so calls on
 * different streams advance the same cycle.
 */
#include "base/console_spinner.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace base {

namespace {

bool readDumbTerminal() noexcept {
  const char *term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

const bool dumbTerminal = readDumbTerminal();
unsigned spinnerStep = 0;

} // namespace

void spinConsole(std::FILE *stream) { spinConsole(stream, dumbTerminal); }

void spinConsole(std::FILE *stream, bool dumb) {
  if (dumb || isatty(fileno(stream)) == 0) {
    return;
  }
  static const char kFaces[4] = {'|', '/', '-', '\\'};
  // Wrap-around of the counter keeps the cycle whole, since 2^32 is a multiple of 4.
  std::fprintf(stream, "%c\b", kFaces[spinnerStep++ % 4]);
  std::fflush(stream);
}

} // namespace base
