#pragma once

namespace VEXA {

class TimedAutomataSystem;

/// Reads a model document held in memory (NUL-terminated) into `system`, a fresh model, and,
/// when the build recorded no error, type-checks it; a model with build errors keeps only
/// those. `newSyntax` selects the syntax of the label texts. Returns -1 when the document cannot
/// be opened at all (the model is left as the builder left it), otherwise 0 whether or not the
/// model has errors: the caller reads the model's error and warning lists. Structural faults of
/// the document are thrown by the reader as std::runtime_error.
int parseXMLBuffer(const char *buffer, TimedAutomataSystem *system, bool newSyntax);

} // namespace VEXA
