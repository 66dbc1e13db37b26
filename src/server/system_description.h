#pragma once
// The description of an accepted model that the front end labels its views with.

class System;

namespace server {

class Wire;

/// Writes the description of the compiled `system`: the names of the variables whose values the
/// state texts carry (the model's integer variables, `System::getModelIntVariables`, and the
/// meta variables not beginning with "#"); the clock names without the hidden fastest-trace
/// clock; each static process with its template and its parameters (argument texts escaped),
/// closed by "." and, for `variant` 3, one more "."; a "." line; the Gantt chart rows as their
/// count and names.
void writeSystemDescription(Wire &wire, const System &system, int variant);

} // namespace server
