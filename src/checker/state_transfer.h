#pragma once
// A state of one compilation of a model carried into another compilation of it: the model
// compiled again, or the copy a scenario check compiles with an observer, renamed processes,
// split edges and variables of its own. The front end sends its states in the terms of the
// loaded model; a check that runs on another compilation starts from the same state there.

#include <cstdint>
#include <span>

class SymbolicState;
class System;

/// A state of `target` from its pool (the caller gives it back) that stands for `source`, a
/// state of another compilation of the same model. `origin` holds, for each static process of
/// `target`, the number of the process of `source`'s System it is, or -1 for a process of the
/// target alone (it keeps its initial location). A process takes the location of the same
/// number in its template (a copy of a template keeps the order of its locations and adds new
/// ones after them). Integer variables and clocks are matched by name, a process's own taken
/// under the name of the process it is; those of the target alone, and the checker's own (named
/// with a leading "#"), keep their initial values, clocks 0. Allocates; meant for the start of
/// a check, not for a search. `Bug` when a process's location is not there.
SymbolicState *carryState(SymbolicState &source, System &target,
                          std::span<const std::int32_t> origin);
