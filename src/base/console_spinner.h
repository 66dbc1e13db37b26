#pragma once
#include <cstdio>

namespace base {

/// Shows activity on a console: writes the next of '|', '/', '-', '\\' followed by a backspace,
/// and flushes. Silent when TERM is "dumb" (read once at start-up) or the stream is not a
/// terminal.
void spinConsole(std::FILE *stream);
/// The same with the terminal kind decided by the caller.
void spinConsole(std::FILE *stream, bool dumbTerminal);

} // namespace base
