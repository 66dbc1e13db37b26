// The expressions of the model's elements, typed in the order of the model walk: declarations,
// then each template's locations and edges, then the system-level elements.

#include "vexa/typechecker/type_checker.h"

namespace VEXA {} // namespace VEXA
